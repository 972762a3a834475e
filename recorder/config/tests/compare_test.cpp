// The configuration comparison: one case per camera bit and per section, the fields that are not
// compared, and the text, block and NaN rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorder/config/kwconf_compare.h"
#include "recorder/config/tests/test_util.h"

namespace {

using Change = std::function<void(KWCONF&)>;

// One table row: a change applied to the second of two equal default records, the value
// kwconf_compare must return for it, and the bits kwconf_compare_camera must report for camera
// kCam; every other camera must report 0.
struct Case {
    std::string label;
    Change change;
    // Expected from kwconf_compare in both operand orders, so a case here also checks that the
    // comparison is symmetric.
    int recordBits;
    int cameraBits;  // of camera 5 (index 5)
};

// A realistic pair of equal records: the defaults.
struct Pair {
    // Each Pair copies the shared defaults into two separate heap records, so a case can edit one
    // without touching the other or the cached original.
    Pair() : a(std::make_unique<KWCONF>(defaults())), b(std::make_unique<KWCONF>(defaults())) {}
    static const KWCONF& defaults() {
        // The defaults are built once, on the first call, as a function-local static; the
        // FixtureRoot exists only while kwconf_load_default runs, and every later Pair reuses the
        // loaded record.
        static const std::unique_ptr<KWCONF> record = [] {
            kwtest::FixtureRoot root("compare");
            auto r = std::make_unique<KWCONF>();
            kwconf_load_default(r.get());
            return r;
        }();
        return *record;
    }
    std::unique_ptr<KWCONF> a, b;
};

// Every camera case edits this index, and runCases requires the other fifteen camera results to
// stay 0; that catches bits reported against the wrong camera.
const int kCam = 5;

std::vector<Case> cameraCases() {
    // Turns a change to one KWCONF_CAM into a change to the whole record by applying it to
    // cam[kCam], which keeps the table rows short.
    auto cam = [](std::function<void(KWCONF_CAM&)> f) {
        return [f](KWCONF& k) { f(k.cam[kCam]); };
    };
    // A field changed with ^= 1 differs from the default whatever that default is; a field given a
    // fixed value must not already hold it by default, or the case would expect bits for no
    // change.
    return {
        {"name", cam([](KWCONF_CAM& c) { std::strcpy(c.name, "Gate"); }), 0x1, 0x04},
        {"enable", cam([](KWCONF_CAM& c) { c.enable = 2; }), 0x1, 0x04},
        {"bw", cam([](KWCONF_CAM& c) { c.bw = 1; }), 0x1, 0x04},
        {"format", cam([](KWCONF_CAM& c) { c.format ^= 1; }), 0x1, 0x04},
        {"resxy", cam([](KWCONF_CAM& c) { c.resxy = 2; }), 0x1, 0x04},
        {"quality", cam([](KWCONF_CAM& c) { c.quality = 4; }), 0x1, 0x04},
        {"save_disk_space", cam([](KWCONF_CAM& c) { c.save_disk_space ^= 1; }), 0x1, 0x04},
        {"srate", cam([](KWCONF_CAM& c) { c.srate = 90; }), 0x1, 0x04},
        {"sign", cam([](KWCONF_CAM& c) { c.sign ^= 1; }), 0x1, 0x04},
        {"week hour", cam([](KWCONF_CAM& c) { c.hour[6][23] = 0; }), 0x1, 0x08},
        {"motion grid", cam([](KWCONF_CAM& c) { c.sensorByte[29][4] = 0x0E; }), 0x1, 0x10},
        {"osd_time", cam([](KWCONF_CAM& c) { c.osd_time = 1; }), 0x1, 0x20},
        {"osd_name", cam([](KWCONF_CAM& c) { c.osd_name = 2; }), 0x1, 0x20},
        {"frate", cam([](KWCONF_CAM& c) { c.frate = 7; }), 0x1, 0x40},
        {"event motion", cam([](KWCONF_CAM& c) { c.event_rec.motion ^= 1; }), 0x1, 0x40},
        {"event di", cam([](KWCONF_CAM& c) { c.event_rec.di ^= 1; }), 0x1, 0x40},
        {"event mode", cam([](KWCONF_CAM& c) { c.event_rec.mode ^= 1; }), 0x1, 0x40},
        {"high frate", cam([](KWCONF_CAM& c) { c.event_rec.high_frate = 3; }), 0x1, 0x40},
        {"low frate", cam([](KWCONF_CAM& c) { c.event_rec.low_frate = 0.5f; }), 0x1, 0x40},
        {"prerec", cam([](KWCONF_CAM& c) { c.event_rec.prerec = 9; }), 0x1, 0x40},
        {"postrec", cam([](KWCONF_CAM& c) { c.event_rec.postrec = 20; }), 0x1, 0x40},
        {"ptzstatus", cam([](KWCONF_CAM& c) { c.ptzstatus ^= 1; }), 0x1, 0x80},
        {"ptz model", cam([](KWCONF_CAM& c) { c.ptzconfig.model = 7; }), 0x1, 0x80},
        {"ptz id", cam([](KWCONF_CAM& c) { c.ptzconfig.id = 200; }), 0x1, 0x80},
        {"ptz baudrate", cam([](KWCONF_CAM& c) { c.ptzconfig.baudrate = 115200; }), 0x1, 0x80},
        {"ptz speed", cam([](KWCONF_CAM& c) { c.ptzconfig.speed = 9; }), 0x1, 0x80},
        {"ptz ap_group", cam([](KWCONF_CAM& c) { c.ptzconfig.ap_group = 3; }), 0x1, 0x80},
        {"ptz quick 15", cam([](KWCONF_CAM& c) { c.ptzquick[15] = 128; }), 0x1, 0x80},
        {"two groups", cam([](KWCONF_CAM& c) {
             // Two fields from different groups are changed together, so the camera result must be
             // their union: 0x20 for the OSD field plus 0x80 for the PTZ field gives 0xA0.
             c.osd_time = 1;
             c.ptzquick[0] = 1;
         }),
         0x1, 0xA0},
    };
}

// Sections outside the cameras set record bits only, so cameraBits is 0 in every row; the rmapi
// port row expects 0x1800000, which is 0x800000 in addition to the 0x1000000 the other rmapi
// fields set.
std::vector<Case> sectionCases() {
    return {
        {"split row 13", [](KWCONF& k) { k.split_setup.split[13][15] = 0; }, 0x100, 0},
        {"split row 0", [](KWCONF& k) { k.split_setup.split[0][0] = 3; }, 0x100, 0},
        {"seqtimeout", [](KWCONF& k) { k.split_setup.seqtimeout = 9; }, 0x100, 0},
        {"sequencer camera", [](KWCONF& k) { k.split_setup.sequencer_1[15].camno = 0; }, 0x100, 0},
        {"sequencer timeout", [](KWCONF& k) { k.split_setup.sequencer_1[3].timeout = 30; }, 0x100,
         0},
        {"start layout", [](KWCONF& k) { k.screen.start_split_type = KWCONF_SPL_TYPE4; }, 0x100, 0},
        {"full screen", [](KWCONF& k) { k.screen.start_is_full_screen ^= 1; }, 0x100, 0},
        {"deinterlace", [](KWCONF& k) { k.screen.deinterlace ^= 1; }, 0x100, 0},
        {"n_di", [](KWCONF& k) { k.n_di = 4; }, 0x200, 0},
        {"n_do", [](KWCONF& k) { k.n_do = 4; }, 0x200, 0},
        {"input stat", [](KWCONF& k) { k.dio[KWCONF_DIO_INPUT][15].stat = 2; }, 0x200, 0},
        {"di2rec", [](KWCONF& k) { k.dio[KWCONF_DIO_INPUT][3].di2rec[15] = 1; }, 0x200, 0},
        {"di2do", [](KWCONF& k) { k.dio[KWCONF_DIO_INPUT][3].di2do[0] = 1; }, 0x200, 0},
        {"di2zoom", [](KWCONF& k) { k.dio[KWCONF_DIO_INPUT][0].di2zoom_cam_num = 4; }, 0x200, 0},
        {"output stat", [](KWCONF& k) { k.dio[KWCONF_DIO_OUTPUT][7].stat = 1; }, 0x200, 0},
        {"duron", [](KWCONF& k) { k.dio[KWCONF_DIO_OUTPUT][7].duron = 60; }, 0x200, 0},
        {"motion2do", [](KWCONF& k) { k.dio[KWCONF_DIO_OUTPUT][2].motion2do[9] = 1; }, 0x200, 0},
        {"vloss2do", [](KWCONF& k) { k.dio[KWCONF_DIO_OUTPUT][2].vloss2do[9] = 1; }, 0x200, 0},
        {"sysevent2do", [](KWCONF& k) { k.dio[KWCONF_DIO_OUTPUT][2].sysevent2do[9] = 1; }, 0x200,
         0},
        {"timesync status", [](KWCONF& k) { k.timesync.status = 1; }, 0x4000, 0},
        {"ntp server 2", [](KWCONF& k) { std::strcpy(k.timesync.ntpserver[1], "127.0.0.1"); },
         0x4000, 0},
        {"daylight", [](KWCONF& k) { k.timezone.daylight ^= 1; }, 0x8000, 0},
        {"zone", [](KWCONF& k) { std::strcpy(k.timezone.zone, "Europe/Berlin"); }, 0x8000, 0},
        {"comport 2", [](KWCONF& k) { k.comport[1] = 3; }, 0x10000, 0},
        {"tvout", [](KWCONF& k) { k.tvout = 3; }, 0x20000, 0},
        {"watchdog", [](KWCONF& k) { k.watchdog = 30; }, 0x40000, 0},
        {"security enable", [](KWCONF& k) { k.security.enable ^= 1; }, 0x80000, 0},
        {"playback password", [](KWCONF& k) { k.security.playback_pwd ^= 1; }, 0x80000, 0},
        {"colour adjust", [](KWCONF& k) { k.security.color_adjust ^= 1; }, 0x80000, 0},
        {"interface", [](KWCONF& k) { std::strcpy(k.net.interface, "eth1"); }, 0x100000, 0},
        {"network mode", [](KWCONF& k) { k.net.enable = 2; }, 0x100000, 0},
        {"static ip", [](KWCONF& k) { std::strcpy(k.net.staticip.ip, "10.0.0.9"); }, 0x100000, 0},
        {"netmask", [](KWCONF& k) { std::strcpy(k.net.staticip.netmask, "255.0.0.0"); }, 0x100000,
         0},
        {"gateway", [](KWCONF& k) { std::strcpy(k.net.staticip.gateway, "10.0.0.1"); }, 0x100000,
         0},
        {"dhcp dns", [](KWCONF& k) { k.net.dhcp.dns_enable ^= 1; }, 0x100000, 0},
        {"dns", [](KWCONF& k) { std::strcpy(k.dns.setting, "10.0.0.2"); }, 0x200000, 0},
        {"ddns enable", [](KWCONF& k) { k.ddns.enable ^= 1; }, 0x400000, 0},
        {"ddns account", [](KWCONF& k) { std::strcpy(k.ddns.account, "me"); }, 0x400000, 0},
        {"ddns password", [](KWCONF& k) { std::strcpy(k.ddns.password, "pw"); }, 0x400000, 0},
        {"ddns hostname", [](KWCONF& k) { std::strcpy(k.ddns.hostname, "h"); }, 0x400000, 0},
        {"ddns provider", [](KWCONF& k) { std::strcpy(k.ddns.provider, "p"); }, 0x400000, 0},
        {"ddns service", [](KWCONF& k) { std::strcpy(k.ddns.service, "s"); }, 0x400000, 0},
        {"ddns domain", [](KWCONF& k) { std::strcpy(k.ddns.subdomain, "d"); }, 0x400000, 0},
        {"ddns nat", [](KWCONF& k) { k.ddns.nat ^= 1; }, 0x400000, 0},
        {"ddns outer ip", [](KWCONF& k) { std::strcpy(k.ddns.nat_outer_ip, "1.2.3.4"); }, 0x400000,
         0},
        {"rmapi port", [](KWCONF& k) { k.rmapi.port = 8080; }, 0x1800000, 0},
        {"rmapi setup", [](KWCONF& k) { k.rmapi.setup_service ^= 1; }, 0x1000000, 0},
        {"rmapi monitor", [](KWCONF& k) { k.rmapi.monitor_service = 2; }, 0x1000000, 0},
        {"rmapi playback", [](KWCONF& k) { k.rmapi.playback_service ^= 1; }, 0x1000000, 0},
        {"rmapi frame rate", [](KWCONF& k) { k.rmapi.monitor_framerate = 30; }, 0x1000000, 0},
        {"samba enable", [](KWCONF& k) { k.samba.enable ^= 1; }, 0x2000000, 0},
        {"samba pcname", [](KWCONF& k) { std::strcpy(k.samba.pcname, "NVR"); }, 0x2000000, 0},
        {"samba group", [](KWCONF& k) { std::strcpy(k.samba.group, "G"); }, 0x2000000, 0},
        {"samba passwd", [](KWCONF& k) { std::strcpy(k.samba.passwd, "other"); }, 0x2000000, 0},
        {"samba export 15", [](KWCONF& k) { k.samba.exports[15] ^= 1; }, 0x2000000, 0},
        {"pppoe account", [](KWCONF& k) { std::strcpy(k.net.pppoe.account, "a"); }, 0x4000000, 0},
        {"pppoe password", [](KWCONF& k) { std::strcpy(k.net.pppoe.password, "p"); }, 0x4000000, 0},
        {"pppoe enable", [](KWCONF& k) { k.net.pppoe.enable ^= 1; }, 0x4000000, 0},
        {"pppoe dns", [](KWCONF& k) { k.net.pppoe.dns_enable ^= 1; }, 0x4000000, 0},
        {"audio count", [](KWCONF& k) { k.audio.audio_max_count = 5; }, 0x8000000, 0},
        {"audio camera", [](KWCONF& k) { k.audio.audio_dev[15].cam_no = 3; }, 0x8000000, 0},
        {"audio live", [](KWCONF& k) { k.audio.audio_dev[15].live ^= 1; }, 0x8000000, 0},
        {"audio sound", [](KWCONF& k) { k.audio.audio_dev[15].sound_volume = 9; }, 0x8000000, 0},
        {"audio mic", [](KWCONF& k) { k.audio.audio_dev[15].mic_volume = 9; }, 0x8000000, 0},
        {"voice dialer", [](KWCONF& k) { k.voice_dialer_status = 1; }, 0x10000000, 0},
    };
}

// Fields that the comparison does not look at, and text bytes after the terminator.
std::vector<Case> unchangedCases() {
    // Every row except the last expects 0 from both comparisons, so these fields, the picture
    // settings included, may differ freely without being reported.
    return {
        {"lang", [](KWCONF& k) { std::strcpy(k.lang, "deu"); }, 0, 0},
        {"timestamp", [](KWCONF& k) { k.timestamp += 100; }, 0, 0},
        {"version", [](KWCONF& k) { std::strcpy(k.version, "9.9"); }, 0, 0},
        {"build", [](KWCONF& k) { std::strcpy(k.build, "b9"); }, 0, 0},
        {"copyright", [](KWCONF& k) { k.copyright = 7; }, 0, 0},
        {"n_cam and n_card",
         [](KWCONF& k) {
             k.n_cam = 8;
             k.n_card = 2;
         },
         0, 0},
        {"distat and dostat",
         [](KWCONF& k) {
             k.distat[3] = 1;
             k.dostat[4] = 1;
         },
         0, 0},
        {"diskinfo",
         [](KWCONF& k) {
             std::strcpy(k.diskinfo.SN, "1");
             std::strcpy(k.diskinfo.cam[2], "hdd");
         },
         0, 0},
        {"live audio device", [](KWCONF& k) { k.audio.live_audio_device = 4; }, 0, 0},
        {"brightness", [](KWCONF& k) { k.cam[kCam].picture.bright = 10; }, 0, 0},
        {"picture",
         [](KWCONF& k) {
             // Replaces all four picture members at once, so no picture member alone can make the
             // comparison report a change.
             k.cam[kCam].picture = {1, 2, 3, 4};
         },
         0, 0},
        {"audio_no", [](KWCONF& k) { k.cam[kCam].audio_no = 2; }, 0, 0},
        {"stale name bytes", [](KWCONF& k) { k.cam[kCam].name[25] = 'x'; }, 0, 0},
        {"stale zone bytes", [](KWCONF& k) { k.timezone.zone[60] = 'x'; }, 0, 0},
        {"stale pcname bytes", [](KWCONF& k) { k.samba.pcname[60] = 'x'; }, 0, 0},
        // The NTP servers compare as one block, so stale bytes there are a change.
        {"stale ntp bytes", [](KWCONF& k) { k.timesync.ntpserver[0][200] = 'x'; }, 0x4000, 0},
    };
}

// Each case starts from a fresh Pair, so an edit made by one case cannot leak into the next.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pair p;
        c.change(*p.b);
        EXPECT_EQ(kwconf_compare(p.a.get(), p.b.get()), c.recordBits);
        // The same pair with the operands swapped must give the same bits.
        EXPECT_EQ(kwconf_compare(p.b.get(), p.a.get()), c.recordBits) << "operand order";
        int cams[16];
        // Fills the result array with a nonzero byte pattern first, so an entry the function
        // leaves unwritten fails the check for 0 instead of passing by chance.
        std::memset(cams, 0x55, sizeof cams);
        kwconf_compare_camera(p.a.get(), p.b.get(), cams, 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(cams[i], i == kCam ? c.cameraBits : 0) << "camera " << i;
    }
}

// An empty change leaves both records equal, so both comparisons must report nothing at all.
TEST(KwconfCompare, IdenticalRecordsGiveZero) {
    runCases({{"identical", [](KWCONF&) {}, 0, 0}});
}
TEST(KwconfCompare, EachCameraBit) { runCases(cameraCases()); }
TEST(KwconfCompare, EachSection) { runCases(sectionCases()); }
TEST(KwconfCompare, FieldsNotCompared) { runCases(unchangedCases()); }

// IEEE NaN never compares equal to itself, so a NaN rate counts as a change even when both records
// hold NaN in the same field.
TEST(KwconfCompare, NaNRateCountsAsChangedEvenOnBothSides) {
    Pair p;
    p.a->cam[kCam].frate = std::nanf("");
    p.b->cam[kCam].frate = std::nanf("");
    EXPECT_EQ(kwconf_compare(p.a.get(), p.b.get()), 0x1);
    int cams[16] = {};
    kwconf_compare_camera(p.a.get(), p.b.get(), cams, 16);
    EXPECT_EQ(cams[kCam], 0x40);
    // a still holds NaN, so camera kCam stays changed and 0x1 remains set; the NaN duration then
    // adds the DIO bit, 0x1 | 0x200.
    p.b->cam[kCam].frate = 1;
    p.a->dio[KWCONF_DIO_OUTPUT][0].duron = std::nanf("");
    p.b->dio[KWCONF_DIO_OUTPUT][0].duron = std::nanf("");
    EXPECT_EQ(kwconf_compare(p.a.get(), p.b.get()), 0x1 | 0x200);
}

// Cameras 0 and 15 both differ in bw, so each written entry is either 0x04 or untouched, and the
// -7 fill shows exactly how far the function wrote.
TEST(KwconfCompare, CameraResultSizeIsBounded) {
    Pair p;
    p.b->cam[0].bw = 1;
    p.b->cam[15].bw = 1;
    int cams[20];
    std::fill(std::begin(cams), std::end(cams), -7);
    // A size of 0 must write no entry at all.
    kwconf_compare_camera(p.a.get(), p.b.get(), cams, 0);
    EXPECT_EQ(cams[0], -7) << "size 0 writes nothing";
    // A size of 1 writes only the first entry, the 0x04 of camera 0, and leaves cams[1] at -7.
    kwconf_compare_camera(p.a.get(), p.b.get(), cams, 1);
    EXPECT_EQ(cams[0], 0x04);
    EXPECT_EQ(cams[1], -7);
    // A size above the camera count stops after index 15, so cams[16] and later keep the -7 fill.
    kwconf_compare_camera(p.a.get(), p.b.get(), cams, 20);  // more than the record holds
    EXPECT_EQ(cams[15], 0x04);
    EXPECT_EQ(cams[16], -7);
}

}  // namespace
