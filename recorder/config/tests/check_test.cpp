// The configuration check: one row per repair rule, then the helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "recorder/config/kwconf_internal.h"
#include "recorder/config/tests/test_util.h"

namespace {

using kwtest::FixtureRoot;

// A defaulted record that the check accepts as it is.
KWCONF validRecord() {
    // The defaults are accepted only after every camera's srate is set to 60, as
    // DefaultsNeedOnlyTheSensitivity shows.
    KWCONF c;
    kwconf_load_default(&c);
    for (KWCONF_CAM& cam : c.cam) cam.srate = 60;
    return c;
}

// The rows are aggregate-initialised by position. A row that expects no repair gives 0 as its
// fourth value, and a fifth value changes the camera count passed to the check.
struct Row {
    const char* name;
    std::function<void(KWCONF&)> mutate;
    std::function<void(const KWCONF&)> verify;
    int result = 108;
    int cameras = 16;
};

// Each row starts from a fresh valid record, so no row's change can affect another.
void runRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KWCONF c = validRecord();
        row.mutate(c);
        // The error code is preset to a value that the check never returns. The equality below
        // therefore proves that the check wrote the code, 0 included.
        conf_seterrno(-7);
        EXPECT_EQ(kwconf_check(&c, row.cameras), row.result);
        EXPECT_EQ(conf_geterrno(), row.result);
        row.verify(c);
    }
}

TEST(KwconfCheck, DefaultsNeedOnlyTheSensitivity) {
    FixtureRoot root("check-defaults");
    KWCONF c;
    kwconf_load_default(&c);
    // The first check repairs only the sensitivity and reports 108. The second finds nothing left
    // to repair.
    EXPECT_EQ(kwconf_check(&c, 16), 108);
    for (const KWCONF_CAM& cam : c.cam) EXPECT_EQ(cam.srate, 60);
    EXPECT_EQ(kwconf_check(&c, 16), 0);
    KWCONF v = validRecord();
    // The repaired defaults and validRecord are compared byte by byte, so the sensitivity was the
    // only difference.
    EXPECT_EQ(std::memcmp(&v, &c, sizeof c), 0);
}

TEST(KwconfCheck, CameraRules) {
    FixtureRoot root("check-cam");
    std::vector<Row> rows = {
        {"name of 31 characters is cut to 30",
         [](KWCONF& c) { std::memset(c.cam[2].name, 'n', 31); },
         [](const KWCONF& c) { EXPECT_EQ(std::string(c.cam[2].name), std::string(30, 'n')); }},
        {"enable 3", [](KWCONF& c) { c.cam[0].enable = 3; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].enable, 0); }},
        {"enable -1", [](KWCONF& c) { c.cam[1].enable = -1; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[1].enable, 0); }},
        {"format 3 on every camera",
         [](KWCONF& c) {
             // Every camera's format must agree with camera 0's. The next row shows that a valid
             // format which differs from camera 0's is replaced by camera 0's value.
             for (auto& cam : c.cam) cam.format = 3;
         },
         [](const KWCONF& c) {
             for (auto& cam : c.cam) EXPECT_EQ(cam.format, 1);
         }},
        {"format differing from camera 0",
         [](KWCONF& c) {
             for (auto& cam : c.cam) cam.format = 0;
             c.cam[3].format = 2;
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[3].format, 0); }},
        {"resxy 3", [](KWCONF& c) { c.cam[0].resxy = 3; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].resxy, 0); }},
        {"picture value above 100 resets all four",
         [](KWCONF& c) {
             // One value out of range resets all four picture values. The reset values sum to 200,
             // and the next row shows that bright resets to 50.
             c.cam[0].picture = {10, 20, 101, 30};
         },
         [](const KWCONF& c) {
             const KWCONF_PICTURE& p = c.cam[0].picture;
             EXPECT_EQ(p.bright + p.constrast + p.hue + p.saturation, 200);
         }},
        {"picture value below 0", [](KWCONF& c) { c.cam[4].picture.bright = -1; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[4].picture.bright, 50); }},
        {"quality 5", [](KWCONF& c) { c.cam[0].quality = 5; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].quality, 2); }},
        {"save_disk_space 2", [](KWCONF& c) { c.cam[0].save_disk_space = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].save_disk_space, 1); }},
        {"frate 0.3 (exact comparison)", [](KWCONF& c) { c.cam[0].frate = 0.3f; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].frate, 1.0f); }},
        {"frate NaN", [](KWCONF& c) { c.cam[0].frate = std::nanf(""); },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].frate, 1.0f); }},
        {"frate 0 is the maximum rate", [](KWCONF& c) { c.cam[0].frate = 0; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].frate, 0.0f); }, 0},
        {"motion 2", [](KWCONF& c) { c.cam[0].event_rec.motion = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].event_rec.motion, 1); }},
        {"di -1", [](KWCONF& c) { c.cam[0].event_rec.di = -1; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].event_rec.di, 1); }},
        {"mode 2", [](KWCONF& c) { c.cam[0].event_rec.mode = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].event_rec.mode, 0); }},
        {"high_frate 9", [](KWCONF& c) { c.cam[0].event_rec.high_frate = 9; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].event_rec.high_frate, 1.0f); }},
        {"low_frate 9 (then not above high 25)",
         [](KWCONF& c) {
             // high 25 is valid, and low 9 is replaced by 0.2, which does not exceed 25.
             c.cam[0].event_rec.high_frate = 25;
             c.cam[0].event_rec.low_frate = 9;
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].event_rec.low_frate, 0.2f); }},
        {"low 0 counts as 1000 against high 25",
         [](KWCONF& c) {
             // A low rate of 0 means the maximum, which is above 25, so the low rate is clamped to
             // the high rate.
             c.cam[0].event_rec.high_frate = 25;
             c.cam[0].event_rec.low_frate = 0;
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].event_rec.low_frate, 25.0f); }},
        {"low 5 under high 0 stays",
         [](KWCONF& c) {
             // A high rate of 0 is the maximum, so the valid low rate 5 is not above it and stays.
             c.cam[0].event_rec.high_frate = 0;
             c.cam[0].event_rec.low_frate = 5;
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].event_rec.low_frate, 5.0f); }, 0},
        {"osd_name 4", [](KWCONF& c) { c.cam[0].osd_name = 4; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].osd_name, 0); }},
        {"osd_time 4", [](KWCONF& c) { c.cam[0].osd_time = 4; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].osd_time, 3); }},
        {"prerec 11", [](KWCONF& c) { c.cam[0].event_rec.prerec = 11; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].event_rec.prerec, 0); }},
        {"postrec 6", [](KWCONF& c) { c.cam[0].event_rec.postrec = 6; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].event_rec.postrec, 0); }},
        {"sign 2", [](KWCONF& c) { c.cam[0].sign = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].sign, 0); }},
        {"ptzstatus 2", [](KWCONF& c) { c.cam[0].ptzstatus = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzstatus, 0); }},
        {"ptz id 0", [](KWCONF& c) { c.cam[0].ptzconfig.id = 0; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.id, 1); }},
        {"ptz id 256", [](KWCONF& c) { c.cam[0].ptzconfig.id = 256; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.id, 1); }},
        {"baudrate 2401", [](KWCONF& c) { c.cam[0].ptzconfig.baudrate = 2401; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.baudrate, 2400); }},
        {"baudrate 921600 is valid", [](KWCONF& c) { c.cam[0].ptzconfig.baudrate = 921600; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.baudrate, 921600); }, 0},
        {"speed 11", [](KWCONF& c) { c.cam[0].ptzconfig.speed = 11; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.speed, 5); }},
        {"ap_group 9 on model 7 stays",
         [](KWCONF& c) {
             // The fields are filled in declaration order: model, id, baudrate, speed, ap_group.
             // The allowed groups depend on the model: model 7 keeps 9 and rejects 16, model 16
             // replaces 9 and 0 by 1, and model 3 is not checked.
             c.cam[0].ptzconfig = {7, 1, 2400, 5, 9};
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.ap_group, 9); }, 0},
        {"ap_group 16 on model 7",
         [](KWCONF& c) {
             c.cam[0].ptzconfig = {7, 1, 2400, 5, 16};
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.ap_group, 0); }},
        {"ap_group 9 on model 16 becomes the valid 1",
         [](KWCONF& c) {
             c.cam[0].ptzconfig = {16, 1, 2400, 5, 9};
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.ap_group, 1); }},
        {"ap_group 0 on model 16 becomes the valid 1",
         [](KWCONF& c) {
             c.cam[0].ptzconfig = {16, 1, 2400, 5, 0};
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.ap_group, 1); }},
        {"ap_group 99 on another model stays",
         [](KWCONF& c) {
             c.cam[0].ptzconfig = {3, 1, 2400, 5, 99};
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzconfig.ap_group, 99); }, 0},
        {"ptzquick 129", [](KWCONF& c) { c.cam[0].ptzquick[5] = 129; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].ptzquick[5], 0); }},
        {"week hour 7 is repaired silently", [](KWCONF& c) { c.cam[9].hour[6][23] = 7; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[9].hour[6][23], 2); }, 0},
        {"srate 0", [](KWCONF& c) { c.cam[15].srate = 0; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[15].srate, 60); }},
        {"srate 65", [](KWCONF& c) { c.cam[0].srate = 65; },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].srate, 60); }},
        {"bw, audio_no and the motion grid are not checked",
         [](KWCONF& c) {
             // These values are out of any plausible range, yet the check returns 0 and leaves
             // them as they are.
             c.cam[0].bw = 9;
             c.cam[0].audio_no = 99;
             c.cam[0].sensorByte[0][0] = 0x12;
         },
         [](const KWCONF& c) { EXPECT_EQ(c.cam[0].bw, 9); }, 0},
    };
    runRows(rows);
}

TEST(KwconfCheck, InputOutputRules) {
    FixtureRoot root("check-dio");
    // The two rows of dio are checked by different rules. The last row shows that an output-only
    // field on the input row is ignored.
    const int I = KWCONF_DIO_INPUT, O = KWCONF_DIO_OUTPUT;
    std::vector<Row> rows = {
        {"input stat 3", [&](KWCONF& c) { c.dio[I][4].stat = 3; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[I][4].stat, 0); }},
        {"input di2zoom 16", [&](KWCONF& c) { c.dio[I][0].di2zoom_cam_num = 16; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[I][0].di2zoom_cam_num, -1); }},
        {"input di2zoom -2", [&](KWCONF& c) { c.dio[I][0].di2zoom_cam_num = -2; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[I][0].di2zoom_cam_num, -1); }},
        {"input di2rec 2", [&](KWCONF& c) { c.dio[I][1].di2rec[3] = 2; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[I][1].di2rec[3], 0); }},
        {"input di2do -1", [&](KWCONF& c) { c.dio[I][15].di2do[15] = -1; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[I][15].di2do[15], 0); }},
        {"output stat 2", [&](KWCONF& c) { c.dio[O][2].stat = 2; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[O][2].stat, 0); }},
        {"output duron 7", [&](KWCONF& c) { c.dio[O][2].duron = 7; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[O][2].duron, 5.0f); }},
        {"output duron 3600 is valid", [&](KWCONF& c) { c.dio[O][2].duron = 3600; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[O][2].duron, 3600.0f); }, 0},
        {"output motion2do 2", [&](KWCONF& c) { c.dio[O][3].motion2do[0] = 2; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[O][3].motion2do[0], 0); }},
        {"output vloss2do 5", [&](KWCONF& c) { c.dio[O][3].vloss2do[7] = 5; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[O][3].vloss2do[7], 0); }},
        {"output sysevent2do -4", [&](KWCONF& c) { c.dio[O][3].sysevent2do[9] = -4; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[O][3].sysevent2do[9], 0); }},
        {"output fields of the input row are not checked",
         [&](KWCONF& c) { c.dio[I][3].vloss2do[9] = 4; },
         [&](const KWCONF& c) { EXPECT_EQ(c.dio[I][3].vloss2do[9], 4); }, 0},
    };
    runRows(rows);
}

TEST(KwconfCheck, AudioRulesFollowTheProduct) {
    {
        // The second argument of FixtureRoot selects the product. The product decides how many
        // audio devices the check allows, and on this one the count is clamped to 1.
        FixtureRoot root("check-audio", "rx-5850");
        std::vector<Row> rows = {
            {"count 5 on a one-device model", [](KWCONF& c) { c.audio.audio_max_count = 5; },
             [](const KWCONF& c) { EXPECT_EQ(c.audio.audio_max_count, 1); }},
            {"cam_no 17", [](KWCONF& c) { c.audio.audio_dev[0].cam_no = 17; },
             [](const KWCONF& c) { EXPECT_EQ(c.audio.audio_dev[0].cam_no, 0); }},
            {"cam_no 16 is valid", [](KWCONF& c) { c.audio.audio_dev[0].cam_no = 16; },
             [](const KWCONF& c) { EXPECT_EQ(c.audio.audio_dev[0].cam_no, 16); }, 0},
            {"live 2", [](KWCONF& c) { c.audio.audio_dev[1].live = 2; },
             [](const KWCONF& c) { EXPECT_EQ(c.audio.audio_dev[1].live, 0); }},
            {"sound 10", [](KWCONF& c) { c.audio.audio_dev[2].sound_volume = 10; },
             [](const KWCONF& c) { EXPECT_EQ(c.audio.audio_dev[2].sound_volume, 5); }},
            {"mic -1", [](KWCONF& c) { c.audio.audio_dev[15].mic_volume = -1; },
             [](const KWCONF& c) { EXPECT_EQ(c.audio.audio_dev[15].mic_volume, 5); }},
            {"live device is not checked", [](KWCONF& c) { c.audio.live_audio_device = 99; },
             [](const KWCONF& c) { EXPECT_EQ(c.audio.live_audio_device, 99); }, 0},
        };
        runRows(rows);
    }
    // On each of these products the default record is repaired with 108, and the count becomes 5.
    for (const char* model : {"kw-3240", "rx-5256", "rx-5420"}) {
        FixtureRoot root("check-audio5", model);
        KWCONF c = validRecord();
        EXPECT_EQ(kwconf_check(&c, 16), 108) << model;
        EXPECT_EQ(c.audio.audio_max_count, 5);
    }
    {
        FixtureRoot root("check-audio-none");
        root.remove("/opt/qm/etc/kpl2/product");  // unreadable product counts as 0: one device
        KWCONF c = validRecord();
        c.audio.audio_max_count = 5;
        EXPECT_EQ(kwconf_check(&c, 16), 108);
        EXPECT_EQ(c.audio.audio_max_count, 1);
    }
}

TEST(KwconfCheck, SystemRules) {
    FixtureRoot root("check-system");
    // This lambda differs from rmapi_conf's setText. It zeroes the whole field and copies at most
    // size - 1 bytes, so the text is always terminated.
    auto setText = [](char* field, std::size_t size, const char* text) {
        std::memset(field, 0, size);
        std::memcpy(field, text, std::min(size - 1, std::strlen(text)));
    };
    std::vector<Row> rows = {
        {"lang not in the list", [&](KWCONF& c) { setText(c.lang, 4, "xyz"); },
         [](const KWCONF& c) { EXPECT_STREQ(c.lang, "eng"); }},
        {"lang in the list stays", [&](KWCONF& c) { setText(c.lang, 4, "fra"); },
         [](const KWCONF& c) { EXPECT_STREQ(c.lang, "fra"); }, 0},
        {"tvout 10", [](KWCONF& c) { c.tvout = 10; },
         [](const KWCONF& c) { EXPECT_EQ(c.tvout, 0); }},
        {"comport 7", [](KWCONF& c) { c.comport[1] = 7; },
         [](const KWCONF& c) { EXPECT_EQ(c.comport[1], 0); }},
        {"interface not eth", [&](KWCONF& c) { setText(c.net.interface, 10, "wlan0"); },
         [](const KWCONF& c) { EXPECT_STREQ(c.net.interface, "eth0"); }},
        {"interface eth7 stays", [&](KWCONF& c) { setText(c.net.interface, 10, "eth7"); },
         [](const KWCONF& c) { EXPECT_STREQ(c.net.interface, "eth7"); }, 0},
        {"net.enable 3 (PPPoE)", [](KWCONF& c) { c.net.enable = 3; },
         [](const KWCONF& c) { EXPECT_EQ(c.net.enable, 0); }},
        {"static ip 256.1.1.1", [&](KWCONF& c) { setText(c.net.staticip.ip, 21, "256.1.1.1"); },
         [](const KWCONF& c) { EXPECT_STREQ(c.net.staticip.ip, "0.0.0.0"); }},
        {"netmask empty", [&](KWCONF& c) { setText(c.net.staticip.netmask, 21, ""); },
         [](const KWCONF& c) { EXPECT_STREQ(c.net.staticip.netmask, "0.0.0.0"); }},
        {"gateway of three numbers",
         [&](KWCONF& c) { setText(c.net.staticip.gateway, 21, "10.0.0."); },
         [](const KWCONF& c) { EXPECT_STREQ(c.net.staticip.gateway, "0.0.0.0"); }},
        {"dhcp dns_enable 2", [](KWCONF& c) { c.net.dhcp.dns_enable = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.net.dhcp.dns_enable, 0); }},
        {"pppoe enable 2", [](KWCONF& c) { c.net.pppoe.enable = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.net.pppoe.enable, 0); }},
        {"pppoe dns_enable -1", [](KWCONF& c) { c.net.pppoe.dns_enable = -1; },
         [](const KWCONF& c) { EXPECT_EQ(c.net.pppoe.dns_enable, 0); }},
        {"dns first number 256", [&](KWCONF& c) { setText(c.dns.setting, 21, "256.0.0.1"); },
         [](const KWCONF& c) { EXPECT_STREQ(c.dns.setting, "127.0.0.1"); }},
        {"dns followed by a blank and text stays",
         [&](KWCONF& c) { setText(c.dns.setting, 21, "10.0.0.1 primary"); },
         [](const KWCONF& c) { EXPECT_STREQ(c.dns.setting, "10.0.0.1 primary"); }, 0},
        {"ddns enable 2", [](KWCONF& c) { c.ddns.enable = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.ddns.enable, 0); }},
        {"port 65536", [](KWCONF& c) { c.rmapi.port = 65536; },
         [](const KWCONF& c) { EXPECT_EQ(c.rmapi.port, 80); }},
        {"port -1", [](KWCONF& c) { c.rmapi.port = -1; },
         [](const KWCONF& c) { EXPECT_EQ(c.rmapi.port, 80); }},
        {"setup 2", [](KWCONF& c) { c.rmapi.setup_service = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.rmapi.setup_service, 0); }},
        {"monitor 3", [](KWCONF& c) { c.rmapi.monitor_service = 3; },
         [](const KWCONF& c) { EXPECT_EQ(c.rmapi.monitor_service, 0); }},
        {"playback 2", [](KWCONF& c) { c.rmapi.playback_service = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.rmapi.playback_service, 0); }},
        {"monitor framerate 45", [](KWCONF& c) { c.rmapi.monitor_framerate = 45; },
         [](const KWCONF& c) { EXPECT_EQ(c.rmapi.monitor_framerate, 120); }},
        {"samba enable 2", [](KWCONF& c) { c.samba.enable = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.samba.enable, 0); }},
        {"samba export flag '1' (a character, not a flag)",
         [](KWCONF& c) { c.samba.exports[3] = '1'; },
         [](const KWCONF& c) { EXPECT_EQ(c.samba.exports[3], 0); }},
        {"watchdog 16", [](KWCONF& c) { c.watchdog = 16; },
         [](const KWCONF& c) { EXPECT_EQ(c.watchdog, 0); }},
        {"watchdog 60 is valid", [](KWCONF& c) { c.watchdog = 60; },
         [](const KWCONF& c) { EXPECT_EQ(c.watchdog, 60); }, 0},
        {"daylight 2", [](KWCONF& c) { c.timezone.daylight = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.timezone.daylight, 0); }},
        {"security enable 2", [](KWCONF& c) { c.security.enable = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.security.enable, 0); }},
        {"playback_pwd 2", [](KWCONF& c) { c.security.playback_pwd = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.security.playback_pwd, 0); }},
        {"color_adjust 2", [](KWCONF& c) { c.security.color_adjust = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.security.color_adjust, 0); }},
        {"unchecked fields stay",
         [](KWCONF& c) {
             // The check ignores these fields, even with out-of-range values.
             c.timesync.status = 9;
             c.ddns.nat = 7;
             c.n_di = -4;
             c.voice_dialer_status = 42;
         },
         [](const KWCONF& c) { EXPECT_EQ(c.timesync.status, 9); }, 0},
    };
    runRows(rows);
}

TEST(KwconfCheck, SplitSequencerAndScreenRules) {
    FixtureRoot root("check-split");
    auto setRow = [](KWCONF& c, int row, std::initializer_list<int> values) {
        int i = 0;
        for (int v : values) c.split_setup.split[row][i++] = v;
    };
    auto isPaneOrder = [](const KWCONF& c, int row) {
        for (int i = 0; i < 16; ++i) {
            if (c.split_setup.split[row][i] != i) return false;
        }
        return true;
    };
    // With fewer than 16 cameras the layouts with more panes than cameras are reset by every check,
    // so those rows report 108 whatever they test; the verification shows what was kept.
    std::vector<Row> rows = {
        {"9 panes with the empty pane on 8 cameras",
         [&](KWCONF& c) {
             // setRow writes only the leading entries of a row, and the rest keep the default
             // order. With 8 cameras, pane index 8 may appear once as the empty pane in the 9-pane
             // row. On 16 cameras it is a real camera, and the row is a plain permutation.
             setRow(c, 4, {7, 6, 5, 4, 3, 2, 1, 0, 8});
         },
         [&](const KWCONF& c) { EXPECT_EQ(c.split_setup.split[4][0], 7); }, 108, 8},
        {"the same row on 16 cameras",
         [&](KWCONF& c) {
             setRow(c, 4, {7, 6, 5, 4, 3, 2, 1, 0, 8});
         },
         [&](const KWCONF& c) { EXPECT_EQ(c.split_setup.split[4][0], 7); }, 0, 16},
        {"13 panes with the empty pane on 12 cameras",
         [&](KWCONF& c) {
             setRow(c, 6, {12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
         },
         [&](const KWCONF& c) { EXPECT_EQ(c.split_setup.split[6][0], 12); }, 108, 12},
        {"two empty panes are one too many",
         [&](KWCONF& c) {
             // The pane index equal to the camera count may appear only once. Any invalid row is
             // reset to the order 0, 1, 2, and so on.
             setRow(c, 4, {8, 8, 0, 1, 2, 3, 4, 5, 6});
         },
         [&](const KWCONF& c) { EXPECT_TRUE(isPaneOrder(c, 4)); }, 108, 8},
        {"a camera twice",
         [&](KWCONF& c) {
             setRow(c, 4, {0, 1, 2, 3, 4, 5, 6, 7, 7});
         },
         [&](const KWCONF& c) { EXPECT_TRUE(isPaneOrder(c, 4)); }},
        {"a camera beyond the count",
         [&](KWCONF& c) {
             // Row 1 has four panes, and camera 16 does not exist when there are 16 cameras (0 to
             // 15).
             setRow(c, 1, {0, 1, 2, 16});
         },
         [&](const KWCONF& c) { EXPECT_TRUE(isPaneOrder(c, 1)); }},
        {"a negative camera", [&](KWCONF& c) { setRow(c, 7, {-1}); },
         [&](const KWCONF& c) { EXPECT_TRUE(isPaneOrder(c, 7)); }},
        {"entries past the panes are not looked at",
         [&](KWCONF& c) { c.split_setup.split[1][4] = 99; },
         [&](const KWCONF& c) { EXPECT_EQ(c.split_setup.split[1][4], 99); }, 0},
        {"rows outside the file are not checked", [&](KWCONF& c) { setRow(c, 0, {99}); },
         [&](const KWCONF& c) { EXPECT_EQ(c.split_setup.split[0][0], 99); }, 0},
        {"sequencer camera 40", [](KWCONF& c) { c.split_setup.sequencer_1[3].camno = 40; },
         [](const KWCONF& c) {
             for (int j = 0; j < 16; ++j) EXPECT_EQ(c.split_setup.sequencer_1[j].camno, j);
         }},
        {"sequencer camera twice", [](KWCONF& c) { c.split_setup.sequencer_1[3].camno = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.split_setup.sequencer_1[3].camno, 3); }},
        {"sequencer on 8 cameras: steps past 8 follow without a repair",
         [](KWCONF& c) {
             // The first 8 steps are a valid permutation and are kept. Steps 8 to 15 are refilled
             // in order (step 12 becomes camera 12) without counting as a repair. The 108 comes
             // from the multi-pane rows noted above, and the start layout is set to 8 panes so
             // that it needs no repair.
             for (int j = 0; j < 8; ++j) c.split_setup.sequencer_1[j].camno = 7 - j;
             for (int j = 8; j < 16; ++j) c.split_setup.sequencer_1[j].camno = 0;
             c.screen.start_split_type = KWCONF_SPL_TYPE8;
         },
         [](const KWCONF& c) {
             EXPECT_EQ(c.split_setup.sequencer_1[0].camno, 7);
             EXPECT_EQ(c.split_setup.sequencer_1[12].camno, 12);
         },
         108, 8},
        {"sequencer time-out 301", [](KWCONF& c) { c.split_setup.sequencer_1[15].timeout = 301; },
         [](const KWCONF& c) { EXPECT_EQ(c.split_setup.sequencer_1[15].timeout, 2); }},
        {"four-pane dwell 301", [](KWCONF& c) { c.split_setup.seqtimeout = 301; },
         [](const KWCONF& c) { EXPECT_EQ(c.split_setup.seqtimeout, 2); }},
        {"time-out 300 is valid", [](KWCONF& c) { c.split_setup.seqtimeout = 300; },
         [](const KWCONF& c) { EXPECT_EQ(c.split_setup.seqtimeout, 300); }, 0},
        {"start layout of 16 panes on 8 cameras", [](KWCONF&) {},
         [](const KWCONF& c) { EXPECT_EQ(c.screen.start_split_type, KWCONF_SPL_TYPE8); }, 108, 8},
        {"start layout on 12 cameras",
         [](KWCONF& c) {
             for (int j = 0; j < 16; ++j) c.split_setup.sequencer_1[j].camno = j;
         },
         [](const KWCONF& c) { EXPECT_EQ(c.screen.start_split_type, KWCONF_SPL_TYPE13_1); }, 108,
         12},
        {"start layout on 4 cameras", [](KWCONF&) {},
         [](const KWCONF& c) { EXPECT_EQ(c.screen.start_split_type, KWCONF_SPL_TYPE4); }, 108, 4},
        {"start layout 14",
         [](KWCONF& c) { c.screen.start_split_type = static_cast<KWCONF_SPL_TYPES>(14); },
         [](const KWCONF& c) { EXPECT_EQ(c.screen.start_split_type, KWCONF_SPL_TYPE16); }},
        {"start layout -1",
         [](KWCONF& c) { c.screen.start_split_type = static_cast<KWCONF_SPL_TYPES>(-1); },
         [](const KWCONF& c) { EXPECT_EQ(c.screen.start_split_type, KWCONF_SPL_TYPE16); }},
        {"start layout 13 (16 panes) is valid on 16",
         [](KWCONF& c) { c.screen.start_split_type = KWCONF_SPL_TYPE_ALARM_TO_ZOOM_16; },
         [](const KWCONF& c) {
             EXPECT_EQ(c.screen.start_split_type, KWCONF_SPL_TYPE_ALARM_TO_ZOOM_16);
         },
         0},
        {"full screen 2", [](KWCONF& c) { c.screen.start_is_full_screen = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.screen.start_is_full_screen, 0); }},
        {"deinterlace 2", [](KWCONF& c) { c.screen.deinterlace = 2; },
         [](const KWCONF& c) { EXPECT_EQ(c.screen.deinterlace, 0); }},
    };
    runRows(rows);
}

// Whatever the check writes passes the next check: records of random bytes are checked, then
// checked again (nothing to repair, nothing changed), then saved and loaded (the load's check
// repairs nothing either).
TEST(KwconfCheck, SettlesOnItsOwnOutput) {
    FixtureRoot root("check-settles");
    std::string out = kwtest::scratchDir("check-settles-out") + "/k.xml";
    // The fixed seed makes the 60 records the same in every run.
    std::mt19937 random(20261213);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto c = std::make_unique<KWCONF>();
        auto* bytes = reinterpret_cast<unsigned char*>(c.get());
        for (std::size_t i = 0; i < sizeof(KWCONF); ++i)
            bytes[i] = static_cast<unsigned char>(random());
        // Half the rounds keep small numbers, which reach the rules' valid values more often.
        if (round % 2) {
            // Masking every byte to 0 to 7 makes flags and small enums hit valid values, while
            // text fields get short control bytes.
            for (std::size_t i = 0; i < sizeof(KWCONF); ++i) bytes[i] &= 0x07;
        }
        // Rules that depend on another value: PTZ groups by model.
        for (int i = 0; i < KWCONF_CAM_MAX; ++i) {
            // Cameras with index i % 3 == 0 get model 16 and those with 1 get model 7, so that
            // both ap_group rules run. The remaining cameras keep a random model, which is not
            // checked.
            if (i % 3 != 2) c->cam[i].ptzconfig.model = i % 3 == 0 ? 16 : 7;
        }
        // The first result is ignored because a random record almost always needs repairs.
        kwconf_check(c.get(), 16);
        auto once = std::make_unique<KWCONF>(*c);
        EXPECT_EQ(kwconf_check(c.get(), 16), 0);
        // A second check must change no byte at all, not just report 0.
        EXPECT_EQ(std::memcmp(once.get(), c.get(), sizeof(KWCONF)), 0);
        // ASSERT ends the round when the save fails, so the load below never reads a file from an
        // earlier round.
        ASSERT_EQ(kwconf_save(c.get(), out.c_str()), 0);
        auto back = std::make_unique<KWCONF>();
        // The load runs the check, and its 0 shows that the saved text brought back a record the
        // check accepts as it is.
        EXPECT_EQ(kwconf_load(back.get(), nullptr, out.c_str()), 0);
    }
}

TEST(KwconfCheckHelpers, IpAddress) {
    struct Row {
        const char* text;
        int result;
    } rows[] = {
        {"0.0.0.0", 0},        {"255.255.255.255", 0}, {"  10.1.2.3", 0},
        {"10.1.2.3 extra", 0}, {"10.1.2.3x", 0},       {"256.1.1.1", -1},
        {"1.2.3", -1},         {"1.2.3.", -1},         {"", -1},
        {"1..2.3", -1},        {"1.2.3.4444", -1},     {"a.b.c.d", -1},
        {"-1.2.3.4", -1},      {"1. 2.3.4", -1},       {"99999999999.1.1.1", -1},
    };
    for (const Row& row : rows) EXPECT_EQ(ip_address_check(row.text), row.result) << row.text;
    EXPECT_EQ(ip_address_check(nullptr), -1);
}

TEST(KwconfCheckHelpers, ParameterValueCheck) {
    int ints[] = {3, 5, 7};
    float floats[] = {0.2f, 0.5f, 0.0f};
    int seven = 7, four = 4;
    float half = 0.5f, zero = 0.0f, nearHalf = 0.5000001f, nan = std::nanf("");
    EXPECT_EQ(parameter_value_check(ints, 3, &seven, equal_by_int), 1);
    EXPECT_EQ(parameter_value_check(ints, 3, &four, equal_by_int), 0);
    // The count limits the search to the first entries, so count 2 does not reach the 7 at index
    // 2. Counts of 0 or less find nothing.
    EXPECT_EQ(parameter_value_check(ints, 2, &seven, equal_by_int), 0);
    EXPECT_EQ(parameter_value_check(ints, 0, &seven, equal_by_int), 0);
    EXPECT_EQ(parameter_value_check(ints, -1, &seven, equal_by_int), 0);
    EXPECT_EQ(parameter_value_check(floats, 3, &half, equal_by_float), 1);
    EXPECT_EQ(parameter_value_check(floats, 3, &zero, equal_by_float), 1);
    // The float comparison is exact: a value one step above 0.5 is not found, and NaN equals no
    // entry.
    EXPECT_EQ(parameter_value_check(floats, 3, &nearHalf, equal_by_float), 0);
    EXPECT_EQ(parameter_value_check(floats, 3, &nan, equal_by_float), 0);
}

}  // namespace
