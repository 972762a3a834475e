// Record defaults, vendor overrides and the file-sharing password setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "recorder/config/kwconf_internal.h"
#include "recorder/config/tests/test_util.h"

namespace {

using kwtest::FixtureRoot;

// Fills the record with 0x77 first, so a field the loader never sets shows up as garbage instead
// of passing by chance on zeroed memory.
TEST(KwconfDefaults, EveryModel) {
    FixtureRoot root("defaults");
    KWCONF c;
    std::memset(&c, 0x77, sizeof c);
    kwconf_load_default(&c);
    for (int i = 0; i < 16; ++i) {
        const KWCONF_CAM& cam = c.cam[i];
        // Names count from 1 while indexes count from 0: cam[0] is "Cam 1" and cam[15] is "Cam
        // 16".
        EXPECT_EQ(std::string(cam.name), "Cam " + std::to_string(i + 1));
        EXPECT_EQ(cam.enable, 1);
        EXPECT_EQ(cam.format, 1);
        EXPECT_EQ(cam.picture.constrast, 50);
        EXPECT_EQ(cam.quality, 2);
        EXPECT_EQ(cam.save_disk_space, 1);
        EXPECT_EQ(cam.frate, 8.0f);
        EXPECT_EQ(cam.event_rec.high_frate, 1.0f);
        EXPECT_EQ(cam.event_rec.low_frate, 0.2f);
        EXPECT_EQ(cam.event_rec.postrec, 3);
        EXPECT_EQ(cam.osd_time, 2);
        EXPECT_EQ(cam.ptzconfig.baudrate, 2400);
        EXPECT_EQ(cam.ptzconfig.speed, 5);
        EXPECT_EQ(cam.srate, 0);
        // Every hour of every day must be enabled by default, and every motion-grid byte must be
        // 0xFF.
        for (auto& day : cam.hour) {
            for (int h : day) EXPECT_EQ(h, 1);
        }
        for (auto& row : cam.sensorByte) {
            for (unsigned char b : row) EXPECT_EQ(b, 0xFF);
        }
    }
    // Every split row holds the camera numbers 0 to 15 in order.
    for (auto& row : c.split_setup.split) {
        for (int i = 0; i < 16; ++i) EXPECT_EQ(row[i], i);
    }
    EXPECT_EQ(c.split_setup.seqtimeout, 2);
    EXPECT_EQ(c.split_setup.sequencer_1[9].camno, 9);
    EXPECT_EQ(c.split_setup.sequencer_1[9].timeout, 2);
    EXPECT_EQ(c.screen.start_split_type, KWCONF_SPL_TYPE16);
    // Both directions of the DIO table share these defaults, so the check loops over inputs and
    // outputs alike.
    for (auto& row : c.dio) {
        for (const KWCONF_DIODEV& d : row) {
            EXPECT_EQ(d.duron, 5.0f);
            EXPECT_EQ(d.di2zoom_cam_num, -1);
            EXPECT_EQ(d.sysevent2do[15], 0);
        }
    }
    EXPECT_STREQ(c.lang, "eng");
    EXPECT_STREQ(c.net.interface, "eth0");
    EXPECT_STREQ(c.net.staticip.netmask, "255.255.255.0");
    // The defaults must hold addresses for which ip_address_check returns 0; the test does not pin
    // the exact text.
    EXPECT_EQ(ip_address_check(c.net.staticip.ip), 0);
    EXPECT_EQ(ip_address_check(c.net.staticip.gateway), 0);
    EXPECT_STREQ(c.dns.setting, "127.0.0.1");
    EXPECT_STREQ(c.ddns.hostname, "DVR");
    EXPECT_STREQ(c.ddns.service, "dyndns");
    EXPECT_STRNE(c.ddns.provider, "");
    EXPECT_STRNE(c.ddns.subdomain, "");
    EXPECT_STREQ(c.ddns.nat_outer_ip, "0.0.0.0");
    EXPECT_EQ(c.rmapi.port, 80);
    EXPECT_EQ(c.rmapi.monitor_framerate, 120);
    EXPECT_STREQ(c.samba.pcname, "DVR");
    EXPECT_STREQ(c.samba.group, "DVR-GROUP");
    EXPECT_STREQ(c.samba.passwd, "5826");
    EXPECT_STREQ(c.timezone.zone, "Asia/Taipei");
    EXPECT_STREQ(c.timesync.ntpserver[1], "0.0.0.0");
    EXPECT_STREQ(c.diskinfo.SN, "8888888888");
    EXPECT_STREQ(c.diskinfo.HDS, "hdc");
    EXPECT_STREQ(c.diskinfo.cam[15], "hdc");
    EXPECT_EQ(c.audio.audio_max_count, 1);
    EXPECT_EQ(c.audio.audio_dev[7].sound_volume, 5);
    EXPECT_EQ(c.audio.audio_dev[7].mic_volume, 5);
    EXPECT_EQ(c.voice_dialer_status, -1);
    EXPECT_EQ(c.timestamp, 0);
    EXPECT_STREQ(c.version, "");
}

// Each row either writes the language file or removes it, and then checks which code
// kwconf_load_default puts into lang.
TEST(KwconfDefaults, LanguageComesFromTheList) {
    struct Row {
        const char* name;
        const char* file;  // nullptr: no language file
        const char* lang;
    } rows[] = {
        {"first code",
         "<r><langlist><language name=\"D\" code=\"deu\" locale=\"x\" "
         "charset=\"y\"/></langlist></r>",
         "deu"},
        {"long first code is cut",
         "<r><langlist><language name=\"D\" code=\"abcdefg\" locale=\"x\" "
         "charset=\"y\"/></langlist></r>",
         "abc"},
        {"unreadable list", nullptr, "eng"},
        {"empty list", "<r><langlist/></r>", "eng"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh FixtureRoot for each row, so a file written for one row cannot reach the next.
        FixtureRoot root("defaults-lang");
        if (row.file)
            root.put("/opt/qm/etc/kpl2/language.xml", row.file);
        else
            root.remove("/opt/qm/etc/kpl2/language.xml");
        KWCONF c;
        kwconf_load_default(&c);
        EXPECT_STREQ(c.lang, row.lang);
    }
}

// The password comes from the environment variable first, then from the file, then from the
// built-in value.
TEST(KwconfDefaults, SmbPasswordSetting) {
    FixtureRoot root("defaults-smb");
    char buf[64];
    kwconf_default_smb_password(buf, sizeof buf);
    EXPECT_STREQ(buf, "5826");
    // A trailing newline in the file is not part of the password: "from-file\n" gives "from-file".
    root.put(KWCONF_SMB_PASSWORD_FILE, "from-file\n");
    kwconf_default_smb_password(buf, sizeof buf);
    EXPECT_STREQ(buf, "from-file");
    // The variable wins over the file, and kwconf_load_default uses the same source for
    // samba.passwd.
    setenv(KWCONF_SMB_PASSWORD_ENV, "from-env", 1);
    kwconf_default_smb_password(buf, sizeof buf);
    EXPECT_STREQ(buf, "from-env");
    KWCONF c;
    kwconf_load_default(&c);
    EXPECT_STREQ(c.samba.passwd, "from-env");
    // A 100-character value is cut to 63 characters, leaving the 64th byte of buf for the
    // terminator.
    setenv(KWCONF_SMB_PASSWORD_ENV, std::string(100, 'p').c_str(), 1);
    kwconf_default_smb_password(buf, sizeof buf);
    EXPECT_EQ(std::strlen(buf), 63u);
    // The variable is removed before the last check, so the result depends on the file again and
    // later tests do not see it.
    unsetenv(KWCONF_SMB_PASSWORD_ENV);
    // A file holding only a newline counts as empty and gives the built-in value, not an empty
    // password.
    root.put(KWCONF_SMB_PASSWORD_FILE, "\n");
    kwconf_default_smb_password(buf, sizeof buf);
    EXPECT_STREQ(buf, "5826");
}

// The table shows which vendor strings each rule accepts: the first vendor must match exactly and
// case-sensitively, since a longer, a shorter or a lower-case spelling changes nothing, while
// "Z71-EU" takes the same rule as "Z71" but "Z7" does not.
TEST(KwconfDefaults, VendorOverrides) {
    FixtureRoot root("vendor");
    struct Row {
        const char* vendor;
        int product;
        // The values a rule is expected to leave in these fields; 7 means that the rule left the
        // marked field alone.
        int saveDiskSpace, audioCount, fullScreen, cam3Enable, deinterlace;
    } rows[] = {
        {"QUELLMARK", 11, 0, 5, 0, 1, 0}, {"QUELLMARK", 4, 0, 5, 0, 1, 0},
        {"QUELLMARK", 10, 0, 5, 0, 1, 0}, {"QUELLMARK", 0, 1, 1, 0, 1, 0},
        {"QUELLMARK", 12, 1, 1, 0, 1, 0}, {"QUELLMARKS", 11, 7, 7, 0, 1, 0},
        {"QUELLMAR", 11, 7, 7, 0, 1, 0},  {"quellmark", 11, 7, 7, 0, 1, 0},
        {"Z71", 0, 7, 7, 1, 2, 0},        {"Z71-EU", 11, 7, 7, 1, 2, 0},
        {"Z7", 11, 7, 7, 0, 1, 0},        {"Z93", 12, 7, 7, 0, 1, 0},
        {"Z93", 10, 7, 7, 0, 1, 1},       {"Z93X", 4, 7, 7, 0, 1, 1},
        {"", 11, 7, 7, 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.vendor) + " " + std::to_string(row.product));
        KWCONF c;
        kwconf_load_default(&c);
        // Mark the fields a rule may set, so that "no change" is visible.
        for (KWCONF_CAM& cam : c.cam) cam.save_disk_space = 7;
        c.audio.audio_max_count = 7;
        // The product number is cast straight to the enum, so the rows can use plain numbers such
        // as 0 and 12.
        kwconf_load_default_by_vendor(&c, row.vendor, static_cast<KW_PRODUCT_TYPES>(row.product));
        for (const KWCONF_CAM& cam : c.cam) EXPECT_EQ(cam.save_disk_space, row.saveDiskSpace);
        EXPECT_EQ(c.audio.audio_max_count, row.audioCount);
        EXPECT_EQ(c.screen.start_is_full_screen, row.fullScreen);
        EXPECT_EQ(c.cam[3].enable, row.cam3Enable);
        // cam[2] must stay enabled in every row, which shows that the rule raising cam[3] to 2
        // touches no other camera.
        EXPECT_EQ(c.cam[2].enable, 1);
        EXPECT_EQ(c.screen.deinterlace, row.deinterlace);
    }
    // A null vendor must leave every byte of the record as it was, checked against a copy taken
    // before the call.
    KWCONF c;
    kwconf_load_default(&c);
    KWCONF copy = c;
    kwconf_load_default_by_vendor(&c, nullptr, KWP_KW3240);
    EXPECT_EQ(std::memcmp(&c, &copy, sizeof c), 0);
}

}  // namespace
