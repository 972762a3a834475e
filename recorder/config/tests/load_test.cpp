// Loading the configuration file: the full hand-written file, each reader's rules, and broken
// files.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recorder/config/kwconf_internal.h"
#include "recorder/config/tests/test_util.h"

namespace {

using kwtest::fixtureFile;
using kwtest::FixtureRoot;

// Loads the shared fixture file with a version file from the fixture root and samples fields from
// every section, so a reader that drops or misplaces a field shows up here. A clean load must
// return 0 and leave conf_geterrno at 0.
TEST(KwconfLoad, FullHandWrittenFile) {
    FixtureRoot root("load-full", "rx-5420");
    KWCONF c;
    // The version string is read from this file. VersionBuildAndEntryPoints shows that it keeps at
    // most nine characters of the first line.
    std::string version = root.path() + "/opt/qm/etc/kpl2/version";
    // ASSERT rather than EXPECT: after a failed load, the field checks below would only pile up
    // unrelated failures.
    ASSERT_EQ(kwconf_load(&c, version.c_str(), fixtureFile().c_str()), 0);
    EXPECT_EQ(conf_geterrno(), 0);
    EXPECT_STREQ(c.version, "3020B1000");
    // The build string comes from the fixture root, not from either path passed in, so
    // ResultsForBrokenFiles still sees it when the configuration file fails.
    EXPECT_STREQ(c.build, "b1234");

    const KWCONF_CAM& c0 = c.cam[0];
    EXPECT_STREQ(c0.name, "Front Door");
    EXPECT_EQ(c0.enable, 1);
    EXPECT_EQ(c0.format, 0);
    EXPECT_EQ(c0.picture.bright, 40);
    EXPECT_EQ(c0.picture.constrast, 55);
    EXPECT_EQ(c0.picture.hue, 60);
    EXPECT_EQ(c0.picture.saturation, 45);
    EXPECT_EQ(c0.save_disk_space, 0);
    // Floats are compared exactly, so the stored value must be the float nearest to the decimal
    // written, which is the same value the 0.2f literal gives.
    EXPECT_EQ(c0.frate, 0.2f);
    EXPECT_EQ(c0.event_rec.motion, 1);
    EXPECT_EQ(c0.event_rec.di, 0);
    EXPECT_EQ(c0.event_rec.mode, 1);
    EXPECT_EQ(c0.event_rec.high_frate, 12.0f);
    EXPECT_EQ(c0.event_rec.low_frate, 0.5f);
    EXPECT_EQ(c0.srate, 10);
    EXPECT_EQ(c0.ptzstatus, 1);
    EXPECT_EQ(c0.ptzconfig.model, 7);
    EXPECT_EQ(c0.ptzconfig.baudrate, 9600);
    EXPECT_EQ(c0.ptzconfig.ap_group, 9);
    // ptzquick is indexed from 0, so these are its second and sixteenth entries.
    EXPECT_EQ(c0.ptzquick[1], 8);
    EXPECT_EQ(c0.ptzquick[15], 120);
    EXPECT_EQ(c0.osd_time, 0);
    EXPECT_EQ(c0.osd_name, 1);
    EXPECT_EQ(c0.hour[0][0], 0);
    EXPECT_EQ(c0.hour[0][1], 1);
    EXPECT_EQ(c0.hour[0][2], 2);
    // The fixture's week pattern runs 0, 1, 2 over the 168 hours in order, so hour h of day d
    // expects (d*24+h) % 3. For day 6, hour 23 that is 167 % 3 = 2.
    EXPECT_EQ(c0.hour[6][23], (6 * 24 + 23) % 3 == 0 ? 0 : (6 * 24 + 23) % 3 == 1 ? 1 : 2);
    EXPECT_EQ(c0.sensorByte[0][1], 7);
    EXPECT_EQ(c0.sensorByte[29][4], 0x13);
    // The record must hold the plain characters &, < and >, and the two raw UTF-8 bytes of the
    // last name, not any escaped form.
    EXPECT_STREQ(c.cam[1].name, "Lobby & Hall");
    EXPECT_EQ(c.cam[1].enable, 2);
    EXPECT_EQ(c.cam[1].event_rec.mode, 0);
    EXPECT_EQ(c.cam[1].ptzconfig.id, 102);
    EXPECT_STREQ(c.cam[2].name, "Car Park <East>");
    EXPECT_STREQ(c.cam[15].name, "Entrance H\xc3\xb6he");
    EXPECT_EQ(c.cam[14].frate, 0.0f);

    // split[1] is the four-pane layout. The split_4 row of ReaderRules gets the same 3 and 0 from
    // cam="3210", with digit i going to pane i.
    EXPECT_EQ(c.split_setup.split[1][0], 3);
    EXPECT_EQ(c.split_setup.split[1][3], 0);
    EXPECT_EQ(c.split_setup.split[1][4], 4);  // beyond the layout's panes: default
    EXPECT_EQ(c.split_setup.split[6][12], 12);
    EXPECT_EQ(c.split_setup.split[7][0], 15);
    // sequencer_1 steps are indexed from 0. Step 15 is the last one the readers accept, since
    // steps outside 0..15 are skipped.
    EXPECT_EQ(c.split_setup.sequencer_1[0].camno, 15);
    EXPECT_EQ(c.split_setup.sequencer_1[15].timeout, 18);
    EXPECT_EQ(c.split_setup.seqtimeout, 7);
    EXPECT_EQ(c.screen.start_split_type, KWCONF_SPL_TYPE13_1);
    EXPECT_EQ(c.screen.start_is_full_screen, 1);
    EXPECT_EQ(c.screen.deinterlace, 1);

    EXPECT_EQ(c.n_di, 4);
    EXPECT_EQ(c.n_do, 2);
    // dio is indexed by direction first, then by the 0-based input or output number taken from the
    // no attribute.
    const KWCONF_DIODEV& in5 = c.dio[KWCONF_DIO_INPUT][5];
    EXPECT_EQ(in5.stat, 2);
    EXPECT_EQ(in5.di2zoom_cam_num, 4);
    // di2rec holds one flag per camera, read from a string of characters, where character i gives
    // entry i.
    EXPECT_EQ(in5.di2rec[3], 1);
    EXPECT_EQ(in5.di2rec[4], 0);
    EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][0].di2zoom_cam_num, -1);
    const KWCONF_DIODEV& out4 = c.dio[KWCONF_DIO_OUTPUT][4];
    EXPECT_EQ(out4.duron, 120.0f);
    EXPECT_EQ(out4.vloss2do[4], 1);
    EXPECT_EQ(out4.vloss2do[5], 0);

    EXPECT_EQ(c.audio.audio_max_count, 5);
    EXPECT_EQ(c.audio.audio_dev[0].cam_no, 1);
    EXPECT_EQ(c.audio.audio_dev[3].cam_no, 0);
    EXPECT_EQ(c.audio.audio_dev[2].live, 1);
    EXPECT_EQ(c.audio.audio_dev[2].mic_volume, 7);
    // Stays 0 although device 2 is live. As the audio row of ReaderRules shows, a live device
    // resets live_audio_device.
    EXPECT_EQ(c.audio.live_audio_device, 0);
    EXPECT_EQ(c.cam[0].audio_no, 1);  // device 1 carries camera 1
    EXPECT_EQ(c.cam[3].audio_no, 2);  // device 2 carries camera 4

    EXPECT_STREQ(c.lang, "deu");
    EXPECT_EQ(c.tvout, 3);
    EXPECT_EQ(c.comport[0], 1);
    EXPECT_EQ(c.comport[1], 3);
    EXPECT_STREQ(c.net.interface, "eth1");
    EXPECT_EQ(c.net.enable, 1);
    EXPECT_STREQ(c.net.staticip.gateway, "10.1.0.1");
    EXPECT_EQ(c.net.dhcp.dns_enable, 1);
    // The password keeps its & as a plain character.
    EXPECT_STREQ(c.net.pppoe.password, "ppp&secret");
    EXPECT_EQ(c.net.pppoe.enable, 1);
    EXPECT_STREQ(c.dns.setting, "10.1.0.53");
    EXPECT_EQ(c.ddns.enable, 1);
    EXPECT_STREQ(c.ddns.subdomain, "homeip.net");
    EXPECT_STREQ(c.ddns.nat_outer_ip, "203.0.113.7");
    EXPECT_EQ(c.rmapi.port, 8080);
    EXPECT_EQ(c.rmapi.setup_service, 1);
    EXPECT_EQ(c.rmapi.monitor_service, 2);
    EXPECT_EQ(c.rmapi.monitor_framerate, 60);
    EXPECT_EQ(c.samba.enable, 1);
    EXPECT_STREQ(c.samba.passwd, "share pw");
    EXPECT_EQ(c.samba.exports[0], 1);
    EXPECT_EQ(c.samba.exports[1], 0);
    EXPECT_EQ(c.samba.exports[15], 1);
    EXPECT_EQ(c.timesync.status, 1);
    EXPECT_STREQ(c.timesync.ntpserver[1], "time.example.net");
    EXPECT_EQ(c.watchdog, 30);
    EXPECT_STREQ(c.timezone.zone, "Europe/Berlin");
    EXPECT_EQ(c.timezone.daylight, 1);
    EXPECT_EQ(c.security.enable, 1);
    EXPECT_EQ(c.security.playback_pwd, 1);
    EXPECT_EQ(c.security.color_adjust, 0);
    EXPECT_EQ(c.timestamp, 1700000000L);
    EXPECT_STREQ(c.diskinfo.SN, "WD-12345");
    // HDS keeps the whole space-separated text rather than stopping at the first word.
    EXPECT_STREQ(c.diskinfo.HDS, "sda sdb");
    EXPECT_STREQ(c.diskinfo.cam[15], "sdb");
}

// Loads a small document (the root's content given) over the defaults and returns the record.
struct Loaded {
    // Zero-initialised by loadSnippet, then filled by kwconf_load from the defaults and the
    // snippet.
    KWCONF conf;
    // The return value of kwconf_load. ReaderRules accepts either 0 or 108 here.
    int result;
};

Loaded loadSnippet(const std::string& dir, const std::string& content) {
    std::string path = dir + "/snippet.xml";
    kwtest::writeFile(path,
                      "<?xml version=\"1.0\"?>\n<kestrelwing>" + content + "</kestrelwing>\n");
    Loaded l{};
    // A null version path leaves version empty, as VersionBuildAndEntryPoints checks.
    l.result = kwconf_load(&l.conf, nullptr, path.c_str());
    return l;
}

// Each row loads one snippet over the defaults and checks what a single reader rule leaves in the
// record, after the check that every load ends with.
TEST(KwconfLoad, ReaderRules) {
    FixtureRoot root("load-rules");
    std::string dir = kwtest::scratchDir("load-rules-files");
    KWCONF defaults;
    // Built the same way a snippet load builds its record, defaults first and the check after, so
    // rows that expect no change can compare raw bytes with memcmp.
    kwconf_load(&defaults, nullptr, nullptr);
    kwconf_check(&defaults, 16);  // a load ends with the check
    struct Row {
        const char* name;
        std::string content;
        std::function<void(const KWCONF&)> verify;
    };
    // Rows compared against the defaults use memcmp over whole arrays, so any changed byte in cam
    // or dio fails them. In the long-name row, 29 'a' plus two 2-byte characters make 33 bytes. A
    // 30-byte cut would split the first é after its lead byte, so the name keeps only the 29 'a'.
    std::vector<Row> rows = {
        {"cam without no changes nothing", "<cam name=\"X\"/>",
         [&](const KWCONF& c) { EXPECT_EQ(std::memcmp(c.cam, defaults.cam, sizeof c.cam), 0); }},
        {"cam numbers outside 1..16 are skipped",
         "<cam no=\"0\" name=\"A\"/><cam no=\"17\" name=\"B\"/><cam no=\"-1\" name=\"C\"/><cam "
         "no=\"x\" name=\"D\"/><cam no=\"4294967297\" name=\"E\"/>",
         [&](const KWCONF& c) { EXPECT_EQ(std::memcmp(c.cam, defaults.cam, sizeof c.cam), 0); }},
        {"cam 1 and 16", "<cam no=\"1\" name=\"first\"/><cam no=\"16\" name=\"last\"/>",
         [](const KWCONF& c) {
             // Camera numbers are 1-based in the file and 0-based in cam[], so 1 and 16 are the
             // first and last slots.
             EXPECT_STREQ(c.cam[0].name, "first");
             EXPECT_STREQ(c.cam[15].name, "last");
         }},
        {"later elements override earlier ones",
         "<cam no=\"2\" name=\"a\" quality=\"4\"/><cam no=\"2\" name=\"b\"/>",
         [](const KWCONF& c) {
             // The second element replaces the name but leaves quality alone: attributes that a
             // later element lacks are not reset.
             EXPECT_STREQ(c.cam[1].name, "b");
             EXPECT_EQ(c.cam[1].quality, 4);
         }},
        {"long name is cut to 30 on a character boundary",
         "<cam no=\"1\" name=\"" + std::string(29, 'a') + "\xc3\xa9\xc3\xa9\"/>",
         [](const KWCONF& c) { EXPECT_EQ(std::string(c.cam[0].name), std::string(29, 'a')); }},
        {"event mode words",
         "<cam no=\"1\" event_rec_mode=\"frate_no_event\"/><cam no=\"2\" "
         "event_rec_mode=\"FRATE_NO_EVENT\"/>",
         [](const KWCONF& c) {
             // The match is case-sensitive: the lower-case word gives mode 1, and the upper-case
             // one leaves 0.
             EXPECT_EQ(c.cam[0].event_rec.mode, 1);
             EXPECT_EQ(c.cam[1].event_rec.mode, 0);
         }},
        {"enable words are exact", "<cam no=\"1\" motion=\"Enable\" save_disk_space=\"enable\"/>",
         [](const KWCONF& c) {
             // Capital Enable is not the accepted word, so motion reads 0 while save_disk_space
             // reads 1.
             EXPECT_EQ(c.cam[0].event_rec.motion, 0);
             EXPECT_EQ(c.cam[0].save_disk_space, 1);
         }},
        {"integer lists stop at the first non-number",
         "<cam no=\"1\" picture=\"10 20 x 40\" ptzquick=\"1 2 3\"/>",
         [](const KWCONF& c) {
             EXPECT_EQ(c.cam[0].picture.bright, 10);
             EXPECT_EQ(c.cam[0].picture.constrast, 20);
             // Reading stopped at x, so hue keeps its default 50 and the 40 never reaches
             // saturation.
             EXPECT_EQ(c.cam[0].picture.hue, 50);
             EXPECT_EQ(c.cam[0].ptzquick[2], 3);
             // ptzquick got only three numbers, so entry 3 stays 0.
             EXPECT_EQ(c.cam[0].ptzquick[3], 0);
         }},
        {"week hours: short text sets what it has", "<cam no=\"1\" week_hour=\"X*O?\"/>",
         [](const KWCONF& c) {
             EXPECT_EQ(c.cam[0].hour[0][0], 0);
             EXPECT_EQ(c.cam[0].hour[0][1], 1);
             EXPECT_EQ(c.cam[0].hour[0][2], 2);
             // ? is none of X, * and O, and still reads as 2, like O.
             EXPECT_EQ(c.cam[0].hour[0][3], 2);
             // Hour 4 lies beyond the four-character text, so it keeps its default 1.
             EXPECT_EQ(c.cam[0].hour[0][4], 1);
         }},
        {"sensor: an invalid digit repeats the previous pair's",
         "<cam no=\"1\" sensor=\"FZ1Ax9\"/>",
         [](const KWCONF& c) {
             // The pairs are FZ, 1A and x9. Z has no earlier pair to copy from, so its digit
             // becomes 0 and the byte is 0xF0.
             EXPECT_EQ(c.cam[0].sensorByte[0][0], 0xF0);
             EXPECT_EQ(c.cam[0].sensorByte[0][1], 0x1A);
             // x copies the high digit 1 of the previous pair 1A, so together with the 9 the byte
             // is 0x19.
             EXPECT_EQ(c.cam[0].sensorByte[0][2], 0x19);
             // Byte 3 lies beyond the six characters and keeps 0xFF.
             EXPECT_EQ(c.cam[0].sensorByte[0][3], 0xFF);
         }},
        {"di 0 and a do without stat",
         "<di no=\"0\" stat=\"1\" di2zoom=\"3\" di2rec=\"1100\"/><do no=\"3\" di2rec=\"0011\" "
         "duron=\"60\"/>",
         [](const KWCONF& c) {
             // no="0" is accepted for inputs, whose numbers run 0..15, unlike the 1..16 used for
             // cameras.
             EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][0].stat, 1);
             EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][0].di2zoom_cam_num, 3);
             EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][0].di2rec[1], 1);
             EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][3].di2rec[2], 1);  // input 3 takes the routing
             // Output 3 got none of the element's values: its duron reads 5.0, not the 60 written.
             EXPECT_EQ(c.dio[KWCONF_DIO_OUTPUT][3].duron, 5.0f);
         }},
        {"input and output numbers outside 0..15 are skipped",
         "<di no=\"16\" stat=\"2\"/><do no=\"-1\" stat=\"1\"/>",
         [&](const KWCONF& c) { EXPECT_EQ(std::memcmp(c.dio, defaults.dio, sizeof c.dio), 0); }},
        {"split_4 with 3210", "<split_setup><split_4 totalcam=\"4\" cam=\"3210\"/></split_setup>",
         [](const KWCONF& c) {
             EXPECT_EQ(c.split_setup.split[1][0], 3);
             EXPECT_EQ(c.split_setup.split[1][3], 0);
             // Only four digits were given, so pane 4 keeps its default 4.
             EXPECT_EQ(c.split_setup.split[1][4], 4);
         }},
        {"comport: a later function overwrites the port",
         "<system><comport ptz=\"1\" gsm=\"1\" modem=\"3\"/></system>",
         [](const KWCONF& c) {
             EXPECT_EQ(c.comport[0], 3);
             EXPECT_EQ(c.comport[1], 0);
         }},
        {"rmapi and watchdog ranges",
         "<system><network><rmapi port=\"70000\" monitor=\"3\" monitor_framerate=\"45\" "
         "setup=\"1\"/></network>"
         "<watchdog timeout=\"-5\"/></system>",
         [](const KWCONF& c) {
             // Out-of-range values are replaced: port 70000 becomes 80, monitor 3 becomes 0, frame
             // rate 45 becomes 120 and watchdog timeout -5 becomes 0, while setup 1 is kept.
             EXPECT_EQ(c.rmapi.port, 80);
             EXPECT_EQ(c.rmapi.monitor_service, 0);
             EXPECT_EQ(c.rmapi.monitor_framerate, 120);
             EXPECT_EQ(c.rmapi.setup_service, 1);
             EXPECT_EQ(c.watchdog, 0);
         }},
        {"huge numbers do not wrap",
         "<system><network><rmapi port=\"4294967376\"/></network></system><cam no=\"1\" "
         "quality=\"4294967298\"/>",
         [](const KWCONF& c) {
             EXPECT_EQ(c.rmapi.port, 80);
             EXPECT_EQ(c.cam[0].quality, 2);  // saturated, then repaired
         }},
        {"samba without passwd is off",
         "<system><network><samba enable=\"1\" exports=\"11\"/></network></system>",
         [](const KWCONF& c) {
             // Without a passwd, samba is switched off even though enable is 1, and the password
             // stays empty.
             EXPECT_EQ(c.samba.enable, 0);
             EXPECT_STREQ(c.samba.passwd, "");
             EXPECT_STREQ(c.samba.pcname, "DVR");
             // exports[1] takes the second character of "11". Entry 2 lies beyond the text and
             // reads 0.
             EXPECT_EQ(c.samba.exports[1], 1);
             EXPECT_EQ(c.samba.exports[2], 0);
         }},
        {"tvout words", "<system><tvout format=\"PAL-B\"/></system>",
         [](const KWCONF& c) { EXPECT_EQ(c.tvout, 0); }},
        {"network words",
         "<system><network><net enable=\"pppoe\"/><timesync status=\"rtc\"/></network></system>",
         [](const KWCONF& c) {
             EXPECT_EQ(c.net.enable, 0);  // read as 3, turned off by the check
             // The word rtc is read as timesync status 3 and survives the check.
             EXPECT_EQ(c.timesync.status, 3);
         }},
        {"audio: live resets the live device, numbers are checked",
         "<audio count=\"1\"><device no=\"5\" cam_no=\"3\" live=\"enable\"/><device no=\"17\" "
         "cam_no=\"2\"/>"
         "<device no=\"6\" cam_no=\"17\"/></audio>",
         [](const KWCONF& c) {
             // Device numbers are 1-based, so no="5" lands in audio_dev[4], and its live flag
             // clears live_audio_device.
             EXPECT_EQ(c.audio.audio_dev[4].live, 1);
             EXPECT_EQ(c.audio.live_audio_device, 0);
             // cam_no="3" on device 5 gives camera 3, stored in cam[2], the audio number 5.
             EXPECT_EQ(c.cam[2].audio_no, 5);
             // Device 17 is out of range, so camera 2 gets no audio number.
             EXPECT_EQ(c.cam[1].audio_no, 0);
             // Device 6 names camera 17, which does not exist, so its cam_no is set to 0.
             EXPECT_EQ(c.audio.audio_dev[5].cam_no, 0);
         }},
        {"timestamp and unknown elements",
         "<!-- note --><timestamp timestamp=\"1234567890\"/>text<unknown "
         "no=\"1\"/><system><unknown/></system>",
         [](const KWCONF& c) { EXPECT_EQ(c.timestamp, 1234567890L); }},
        {"deeper sections are not seen", "<dvrinfo><cam no=\"1\" name=\"deep\"/></dvrinfo>",
         [](const KWCONF& c) { EXPECT_STREQ(c.cam[0].name, "Cam 1"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loaded l = loadSnippet(dir, row.content);
        // A snippet load ends in 0 or 108. Even an empty root gives 108, because the check repairs
        // a default value, as ResultsForBrokenFiles shows.
        EXPECT_TRUE(l.result == 0 || l.result == 108) << l.result;
        row.verify(l.conf);
    }
}

// The section readers alone, without the check that a load runs afterwards.
TEST(KwconfLoad, SectionReadersWithoutTheCheck) {
    FixtureRoot root("load-sections");
    struct Row {
        const char* name;
        const char* element;
        // Each reader takes the record and the section's own element, such as <split_setup> or
        // <cam>, given as the root of the parsed document.
        void (*reader)(KWCONF*, xmlNodePtr);
        std::function<void(const KWCONF&)> verify;
    };
    std::vector<Row> rows = {
        {"split: too many panes skipped, short text read as far as it goes, bad digits and lower "
         "case kept",
         "<split_setup><split_16 totalcam=\"17\" cam=\"FEDCBA9876543210F\"/><split_9 "
         "totalcam=\"9\" cam=\"8a7\"/>"
         "<split_6 cam=\"54\"/><split_8 totalcam=\"-2\" cam=\"77\"/></split_setup>",
         kwconf_parse_split,
         [](const KWCONF& c) {
             // totalcam 17 is more panes than split_16 has, so the element is skipped and pane 0
             // keeps 0.
             EXPECT_EQ(c.split_setup.split[7][0], 0);
             EXPECT_EQ(c.split_setup.split[4][0], 8);
             // a is not taken as a digit, so pane 1 keeps 1, and reading goes on to put 7 in pane
             // 2.
             EXPECT_EQ(c.split_setup.split[4][1], 1);
             EXPECT_EQ(c.split_setup.split[4][2], 7);
             // Pane 3 lies beyond the three-character text and keeps 3.
             EXPECT_EQ(c.split_setup.split[4][3], 3);
             // split_6 has no totalcam and split_8 has a negative one, so neither changes its pane
             // 0.
             EXPECT_EQ(c.split_setup.split[2][0], 0);
             EXPECT_EQ(c.split_setup.split[3][0], 0);
         }},
        {"sequencer stops at an order without camno",
         "<split_setup><sequencer1><order no=\"0\" camno=\"5\" timeout=\"9\"/><order no=\"1\" "
         "camno=\"6\" timeout=\"9\"/>"
         "<order no=\"2\" timeout=\"9\"/><order no=\"3\" camno=\"7\" "
         "timeout=\"9\"/></sequencer1></split_setup>",
         kwconf_parse_split,
         [](const KWCONF& c) {
             // Steps 0 and 1 are read in full. Step 2 lacks camno, so reading stops there.
             EXPECT_EQ(c.split_setup.sequencer_1[0].camno, 5);
             EXPECT_EQ(c.split_setup.sequencer_1[1].camno, 6);
             EXPECT_EQ(c.split_setup.sequencer_1[1].timeout, 9);
             // Step 3 is never reached and keeps 3, not the 7 written.
             EXPECT_EQ(c.split_setup.sequencer_1[3].camno, 3);
         }},
        {"an order without timeout keeps its camera and ends; steps outside 0..15 are skipped",
         "<split_setup><sequencer1><order no=\"20\" camno=\"1\" timeout=\"4\"/><order no=\"0\" "
         "camno=\"4\"/>"
         "<order no=\"1\" camno=\"7\" timeout=\"9\"/></sequencer1><sequencer4 no=\"9\" "
         "timeout=\"11\"/></split_setup>",
         kwconf_parse_split,
         [](const KWCONF& c) {
             // Step 20 is skipped. Step 0 takes camera 4 although it has no timeout, keeps timeout
             // 2 and ends the list.
             EXPECT_EQ(c.split_setup.sequencer_1[0].camno, 4);
             EXPECT_EQ(c.split_setup.sequencer_1[0].timeout, 2);
             // Step 1 comes after the end of the list, so it keeps 1 rather than the 7 written.
             EXPECT_EQ(c.split_setup.sequencer_1[1].camno, 1);
             // sequencer4 is still read after sequencer1 ended, and it sets the shared timeout to
             // 11.
             EXPECT_EQ(c.split_setup.seqtimeout, 11);
         }},
        {"routing characters other than 0 and 1 are stored for the check",
         "<di no=\"2\" stat=\"7\" di2rec=\"1927\" di2do=\"\"/>", kwconf_parse_dido,
         [](const KWCONF& c) {
             // No check runs here, so stat 7 and the routing digits 9 and 7 stay exactly as
             // written.
             EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][2].stat, 7);
             EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][2].di2rec[1], 9);
             EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][2].di2rec[3], 7);
             // Entry 4 lies beyond the four characters and stays 0.
             EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][2].di2rec[4], 0);
         }},
        {"do with stat",
         "<do no=\"15\" stat=\"1\" duron=\"30.0\" sysevent2do=\"0001\" di2rec=\"1\"/>",
         kwconf_parse_dido,
         [](const KWCONF& c) {
             // With stat present, the element fills output 15: its duron, and sysevent2do with
             // character i going to entry i.
             EXPECT_EQ(c.dio[KWCONF_DIO_OUTPUT][15].stat, 1);
             EXPECT_EQ(c.dio[KWCONF_DIO_OUTPUT][15].duron, 30.0f);
             EXPECT_EQ(c.dio[KWCONF_DIO_OUTPUT][15].sysevent2do[3], 1);
             // The di2rec of a do with stat does not reach input 15, unlike the do without stat in
             // ReaderRules.
             EXPECT_EQ(c.dio[KWCONF_DIO_INPUT][15].di2rec[0], 0);
         }},
        {"screen",
         "<screen_setup><start split_type=\"99\" full_screen=\"enable\"/><deinterlace "
         "stat=\"1\"/></screen_setup>",
         kwconf_parse_screen,
         [](const KWCONF& c) {
             // Without the check, split type 99 is stored unchanged.
             EXPECT_EQ(c.screen.start_split_type, 99);
             EXPECT_EQ(c.screen.start_is_full_screen, 1);
             EXPECT_EQ(c.screen.deinterlace, 0);
         }},
        {"numbers in the C locale",
         "<cam no=\"3\" frate=\"12.5e0\" event_low_frate=\"1,5\" event_high_frate=\"1e40\"/>",
         kwconf_parse_cam,
         [](const KWCONF& c) {
             // 12.5e0 is read as 12.5 in the C locale.
             EXPECT_EQ(c.cam[2].frate, 12.5f);
             // The comma ends the number, so 1,5 gives 1, not 1.5.
             EXPECT_EQ(c.cam[2].event_rec.low_frate, 1.0f);
             // 1e40 is beyond the float range and becomes infinity.
             EXPECT_TRUE(std::isinf(c.cam[2].event_rec.high_frate));
         }},
    };
    // Every row starts from kwconf_load_default alone, parses its element as a separate document
    // and hands the root element straight to the reader, so only that reader changes the record.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KWCONF c;
        kwconf_load_default(&c);
        xmlDocPtr doc = xmlReadMemory(row.element, static_cast<int>(std::strlen(row.element)),
                                      nullptr, nullptr, 0);
        ASSERT_NE(doc, nullptr);
        row.reader(&c, xmlDocGetRootElement(doc));
        // The document is freed before verify runs, so the reader must have copied every value
        // into the record.
        xmlFreeDoc(doc);
        row.verify(c);
    }
}

// Missing files give 100, files that fail to parse or have the wrong root give 102, and files that
// load but need repairs give 108. conf_geterrno must report the same value.
TEST(KwconfLoad, ResultsForBrokenFiles) {
    FixtureRoot root("load-broken");
    std::string dir = kwtest::scratchDir("load-broken-files");
    // 100000 characters, far longer than the fields, so long texts must be cut to fit.
    std::string huge(100000, 'z');
    struct Row {
        const char* name;
        std::string text;  // empty: no file
        int result;
    } rows[] = {
        {"missing", "", 100},
        {"truncated", "<?xml version=\"1.0\"?><kestrelwing><cam no=\"1\" name=\"x\"/><cam", 102},
        {"wrong root", "<kestrelWing><cam no=\"1\"/></kestrelWing>", 102},
        {"garbage", "\x01\x02 not xml", 102},
        {"empty root", "<kestrelwing/>", 108},  // defaults only: the sensitivity is repaired
        {"out of range values",
         "<kestrelwing><cam no=\"1\" srate=\"60\" enable=\"9\"/></kestrelwing>", 108},
        {"huge texts",
         "<kestrelwing><cam no=\"1\" name=\"" + huge + "\" week_hour=\"" + huge + "\" sensor=\"" +
             huge + "\"/><di no=\"1\" stat=\"1\" di2rec=\"" + huge +
             "\"/><system><network><ddns domain=\"" + huge +
             "\"/></network></system></kestrelwing>",
         108},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = dir + "/" + row.name + ".xml";
        // The missing row writes nothing, and no other row uses its name-based path, so that file
        // does not exist.
        if (!row.text.empty()) kwtest::writeFile(path, row.text);
        KWCONF c;
        EXPECT_EQ(kwconf_load(&c, nullptr, path.c_str()), row.result);
        EXPECT_EQ(conf_geterrno(), row.result);
        // build is filled even when the file fails, since it comes from the fixture root.
        EXPECT_STREQ(c.build, "b1234");
    }
}

// The version comes from the first line of the version file, cut to nine characters. An empty
// first line, an empty file or no file all give ?.?.
TEST(KwconfLoad, VersionBuildAndEntryPoints) {
    FixtureRoot root("load-entry");
    std::string dir = kwtest::scratchDir("load-entry-files");
    struct Row {
        const char* text;  // nullptr: no file
        const char* version;
    } rows[] = {
        {"3020B1000\n", "3020B1000"},
        {"3020B10001234\n", "3020B1000"},
        {"1.2\nmore\n", "1.2"},
        {"\nsecond\n", "?.?"},
        {"", "?.?"},
        {nullptr, "?.?"},
    };
    for (const Row& row : rows) {
        std::string path = dir + "/ver";
        // All rows share one path, so the previous row's file is deleted first. Otherwise the
        // no-file row would read it.
        std::remove(path.c_str());
        if (row.text) kwtest::writeFile(path, row.text);
        KWCONF c;
        // A load with no configuration file still returns 0.
        EXPECT_EQ(kwconf_load(&c, path.c_str(), nullptr), 0);
        EXPECT_STREQ(c.version, row.version) << (row.text ? row.text : "(none)");
    }
    // Without the build file, build reads ?.?.
    root.remove("/opt/qm/etc/kpl2/build");
    KWCONF c;
    EXPECT_EQ(kwconf_load(&c, nullptr, nullptr), 0);
    EXPECT_STREQ(c.build, "?.?");
    // With no version path, version stays empty rather than ?.?.
    EXPECT_STREQ(c.version, "");
    // Both entry points refuse a null record with -1.
    EXPECT_EQ(kwconf_load(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(kwconf_real_load(nullptr, nullptr, nullptr), -1);

    // A missing file keeps the defaults (with vendor overrides) or the caller's values.
    EXPECT_EQ(kwconf_load_by_product(&c, nullptr, (dir + "/none.xml").c_str(), KWP_RX5420, "Z71"),
              100);
    // The missing file returns 100 and leaves the defaults for that product and string, such as
    // five audio devices.
    EXPECT_EQ(c.audio.audio_max_count, 5);
    EXPECT_EQ(c.cam[3].enable, 2);
    EXPECT_EQ(c.cam[0].save_disk_space, 0);
    // Puts in a value of the caller's own, to see which load keeps it.
    std::strcpy(c.cam[0].name, "mine");
    // Without defaults, a missing file leaves the caller's record untouched.
    EXPECT_EQ(kwconf_load_without_default(&c, nullptr, (dir + "/none.xml").c_str()), 100);
    EXPECT_STREQ(c.cam[0].name, "mine");
    kwtest::writeFile(dir + "/one.xml",
                      "<kestrelwing><cam no=\"2\" name=\"two\" srate=\"60\"/></kestrelwing>");
    // The file names only camera 2, so camera 1 keeps the caller's name.
    kwconf_load_without_default(&c, nullptr, (dir + "/one.xml").c_str());
    EXPECT_STREQ(c.cam[0].name, "mine");
    EXPECT_STREQ(c.cam[1].name, "two");
}

// kwconf_get_device_node looks for the port whose comport entry equals the wanted value and writes
// /dev/ttyS followed by that port's index. These cases cover a match, a miss, and matches that
// give no name.
TEST(KwconfLoad, DeviceNode) {
    KWCONF c{};
    // Starts non-empty so the calls can be seen to clear it.
    char node[16] = "x";
    c.comport[0] = 0;
    c.comport[1] = 1;
    // comport[1] holds 1, so value 1 maps to /dev/ttyS1.
    EXPECT_EQ(kwconf_get_device_node(&c, 1, node), 0);
    EXPECT_STREQ(node, "/dev/ttyS1");
    // No entry holds 2, so the call fails and empties node.
    EXPECT_EQ(kwconf_get_device_node(&c, 2, node), -1);
    EXPECT_STREQ(node, "");
    c.comport[0] = 6;
    // comport[0] now holds 6, which gives /dev/ttyS0.
    EXPECT_EQ(kwconf_get_device_node(&c, 6, node), 0);
    EXPECT_STREQ(node, "/dev/ttyS0");
    c.comport[0] = c.comport[1] = 0;
    std::strcpy(node, "x");
    // Value 0 matches both entries, yet the call returns 0 with an empty name.
    EXPECT_EQ(kwconf_get_device_node(&c, 0, node), 0);
    EXPECT_STREQ(node, "");
    c.comport[1] = 9;
    // comport[1] matches 9, but the call again returns 0 with an empty name.
    EXPECT_EQ(kwconf_get_device_node(&c, 9, node), 0);
    EXPECT_STREQ(node, "");
}

}  // namespace
