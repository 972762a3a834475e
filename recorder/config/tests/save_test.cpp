// Writing the configuration file: the full round trip, the writer's words and formats, and the
// safety of the replacement (locks, interrupted saves, concurrent writers and readers).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/xpath.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "recorder/config/kwconf_internal.h"
#include "recorder/config/tests/test_util.h"

// Declared for posix_spawn, which passes this process's environment on to flock.
extern char** environ;

namespace {

using kwtest::fixtureFile;
using kwtest::FixtureRoot;

bool xmllintAccepts(const std::string& path) {
    // The path is quoted for the shell. --noout suppresses the echo, so only the exit status, zero
    // for a well-formed file, is used.
    std::string cmd = "xmllint --noout '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}

mode_t fileMode(const std::string& path) {
    struct stat st {};
    // The result of stat is not checked; if it fails, st stays zeroed and the mode reads as 0.
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Compares two element trees: names, attributes in order and children, ignoring everything that
// is not an element. `skip` names one element whose attributes are not compared.
void expectSameTree(xmlNodePtr a, xmlNodePtr b, const std::string& where, const char* skip) {
    // A failing ASSERT here returns from this call only, so the caller keeps comparing the
    // remaining siblings.
    ASSERT_NE(a, nullptr) << where;
    ASSERT_NE(b, nullptr) << where;
    ASSERT_STREQ(reinterpret_cast<const char*>(a->name), reinterpret_cast<const char*>(b->name))
        << where;
    std::string here = where + "/" + reinterpret_cast<const char*>(a->name);
    // The skipped element's attributes go uncompared, but its children are still walked below.
    if (std::strcmp(reinterpret_cast<const char*>(a->name), skip) != 0) {
        xmlAttrPtr pa = a->properties, pb = b->properties;
        // Both attribute lists are walked in step, so the same attributes in a different order
        // count as a difference. The check after the loop catches one list being longer.
        for (; pa && pb; pa = pa->next, pb = pb->next) {
            ASSERT_STREQ(reinterpret_cast<const char*>(pa->name),
                         reinterpret_cast<const char*>(pb->name))
                << here;
            // The attribute value comes back as one string with entities substituted; each copy
            // must be freed with xmlFree.
            xmlChar* va = xmlNodeListGetString(a->doc, pa->children, 1);
            xmlChar* vb = xmlNodeListGetString(b->doc, pb->children, 1);
            EXPECT_STREQ(reinterpret_cast<const char*>(va), reinterpret_cast<const char*>(vb))
                << here << "@" << reinterpret_cast<const char*>(pa->name);
            xmlFree(va);
            xmlFree(vb);
        }
        EXPECT_TRUE(pa == nullptr && pb == nullptr) << here << ": attribute count differs";
    }
    // Text, comment and other non-element nodes are skipped, so whitespace and layout differences
    // between the two files do not matter.
    auto nextElement = [](xmlNodePtr n) {
        while (n && n->type != XML_ELEMENT_NODE) n = n->next;
        return n;
    };
    xmlNodePtr ca = nextElement(a->children), cb = nextElement(b->children);
    while (ca && cb) {
        expectSameTree(ca, cb, here, skip);
        ca = nextElement(ca->next);
        cb = nextElement(cb->next);
    }
    EXPECT_TRUE(ca == nullptr && cb == nullptr) << here << ": child count differs";
}

// One attribute of a saved file by XPath ("/kestrelwing/cam[@no='1']/@frate").
class SavedFile {
public:
    // doc_ is null when parsing fails; ok() reports that, and the tests assert it before querying.
    explicit SavedFile(const std::string& path) : doc_(xmlReadFile(path.c_str(), nullptr, 0)) {}
    ~SavedFile() {
        if (doc_) xmlFreeDoc(doc_);
    }
    bool ok() const { return doc_ != nullptr; }
    // The expression is wrapped in string(), so a path to an attribute and a function such as
    // substring() or string-length() both come back as text. A failed evaluation gives "".
    std::string value(const std::string& xpath) const {
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        std::string expr = "string(" + xpath + ")";
        xmlXPathObjectPtr obj =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx);
        std::string out =
            obj && obj->stringval ? reinterpret_cast<const char*>(obj->stringval) : "";
        xmlXPathFreeObject(obj);
        xmlXPathFreeContext(ctx);
        return out;
    }
    int count(const std::string& xpath) const {
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        std::string expr = "count(" + xpath + ")";
        xmlXPathObjectPtr obj =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx);
        // count() returns a number; -1 marks a failed evaluation so it cannot be mistaken for zero
        // matches.
        int n = obj ? static_cast<int>(obj->floatval) : -1;
        xmlXPathFreeObject(obj);
        xmlXPathFreeContext(ctx);
        return n;
    }

private:
    xmlDocPtr doc_;
};

TEST(KwconfSave, FullFileRoundTrip) {
    FixtureRoot root("save-full", "rx-5420");
    std::string dir = kwtest::scratchDir("save-full-out");
    std::string out = dir + "/kestrelwing.xml";
    KWCONF loaded;
    ASSERT_EQ(kwconf_load(&loaded, nullptr, fixtureFile().c_str()), 0);
    // Taken before the save, in seconds, so a timestamp at or above it shows the save stamped the
    // current time.
    long before = static_cast<long>(time(nullptr));
    ASSERT_EQ(kwconf_save(&loaded, out.c_str()), 0);
    EXPECT_EQ(conf_geterrno(), 0);
    EXPECT_GE(loaded.timestamp, before);
    EXPECT_EQ(loaded.audio.live_audio_device, 6);  // devices 3 and 7 are live: the last wins
    EXPECT_EQ(fileMode(out), 0600u);
    EXPECT_TRUE(xmllintAccepts(out));

    // The written tree is the hand-written one, except the save time.
    std::string text = kwtest::readFile(out);
    // rfind starting at position 0 can only match at the start, so this checks that the file
    // begins with the declaration, a newline and the first camera, with no whitespace in between.
    EXPECT_EQ(
        text.rfind("<?xml version=\"1.0\"?>\n<kestrelwing><cam no=\"1\" name=\"Front Door\"", 0),
        0u)
        << text.substr(0, 80);
    xmlDocPtr written = xmlReadFile(out.c_str(), nullptr, 0);
    xmlDocPtr fixture = xmlReadFile(fixtureFile().c_str(), nullptr, 0);
    ASSERT_NE(written, nullptr);
    ASSERT_NE(fixture, nullptr);
    // The save time is the only attribute allowed to differ; its value is checked separately just
    // below against the record.
    expectSameTree(xmlDocGetRootElement(fixture), xmlDocGetRootElement(written), "", "timestamp");
    xmlFreeDoc(written);
    xmlFreeDoc(fixture);
    SavedFile saved(out);
    EXPECT_EQ(saved.value("/kestrelwing/timestamp/@timestamp"), std::to_string(loaded.timestamp));

    // Loading it again gives the same record, except the live device that every load resets.
    KWCONF again;
    ASSERT_EQ(kwconf_load(&again, nullptr, out.c_str()), 0);
    EXPECT_EQ(again.audio.live_audio_device, 0);
    // Once the one reset field is copied over, the whole reloaded record must match the saved one
    // byte for byte.
    again.audio.live_audio_device = loaded.audio.live_audio_device;
    EXPECT_EQ(std::memcmp(&again, &loaded, sizeof again), 0);
}

TEST(KwconfSave, RoundTripExceptions) {
    FixtureRoot root("save-exceptions");
    std::string out = kwtest::scratchDir("save-exceptions-out") + "/k.xml";
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    // Whenever a camera is PAL, a frame rate of 25 is written as the maximum marker.
    for (KWCONF_CAM& cam : c.cam) cam.format = 0;  // PAL
    c.cam[0].frate = 25;
    c.cam[1].event_rec.high_frate = 25;
    c.cam[1].event_rec.low_frate = 20;
    c.comport[0] = c.comport[1] = KWCONF_COM_PTZ;
    // audio_dev[4] is device number 5 and camera 2 is cam[1], so the reload should give
    // cam[1].audio_no of 5. The record that was saved keeps 0, because saving does not rebuild it.
    c.audio.audio_dev[4].cam_no = 2;
    c.timestamp = 5;
    ASSERT_EQ(kwconf_save(&c, out.c_str()), 0);
    EXPECT_TRUE(xmllintAccepts(out));
    KWCONF back;
    ASSERT_EQ(kwconf_load(&back, nullptr, out.c_str()), 0);
    EXPECT_EQ(back.cam[0].frate, 0.0f);  // 25 on PAL is written as the maximum rate
    // The event high rate follows the same rule and comes back as 0, while the low rate of 20 is
    // below 25 and is kept.
    EXPECT_EQ(back.cam[1].event_rec.high_frate, 0.0f);
    EXPECT_EQ(back.cam[1].event_rec.low_frate, 20.0f);
    EXPECT_EQ(back.comport[0], 0);  // only port 2 keeps a shared function
    EXPECT_EQ(back.comport[1], KWCONF_COM_PTZ);
    EXPECT_EQ(back.cam[1].audio_no, 5);  // rebuilt from the audio devices
    EXPECT_EQ(c.cam[1].audio_no, 0);
    // The save replaced the 5 with the current time in both the record and the file.
    EXPECT_EQ(back.timestamp, c.timestamp);
    EXPECT_NE(back.timestamp, 5);
}

TEST(KwconfSave, WriterWordsAndFormats) {
    FixtureRoot root("save-words");
    std::string out = kwtest::scratchDir("save-words-out") + "/k.xml";
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    // Format 1 is not PAL, so the 25 on camera 1 below is written as a real rate, "25.0".
    c.cam[0].format = 1;
    for (int i = 1; i < 16; ++i) c.cam[i].format = 1;
    c.cam[0].frate = 25;
    c.cam[1].frate = 0.2f;
    c.cam[2].frate = 0;
    // Each of the 168 hours of the week is one character: 0, 1 and 2 become X, * and O. The fourth
    // character, an hour left as loaded, also reads *.
    c.cam[0].hour[0][0] = 0;
    c.cam[0].hour[0][1] = 1;
    c.cam[0].hour[0][2] = 2;
    // Sensor bytes are written as two hex digits each: 0x0E gives "0E" followed by "FF". Camera
    // 2's 300 F characters are 150 bytes of 0xFF.
    c.cam[0].sensorByte[0][0] = 0x0E;
    // Mode 1 is written as "frate_no_event"; camera 2, left as loaded, reads "pre-post_rec".
    c.cam[0].event_rec.mode = 1;
    c.cam[0].ptzquick[1] = 128;
    c.comport[0] = c.comport[1] = KWCONF_COM_PTZ;
    c.net.enable = 2;
    c.tvout = 0;
    // The di and do expectations match index for index with their no attribute: index 2 shows
    // under di no='2', and output index 1 shows under do no='1'.
    c.dio[KWCONF_DIO_INPUT][2].di2zoom_cam_num = 7;
    c.dio[KWCONF_DIO_OUTPUT][1].duron = 1800;
    // vloss2do index 2 becomes the third character of the 16-character string.
    c.dio[KWCONF_DIO_OUTPUT][1].vloss2do[2] = 1;
    c.audio.audio_dev[2].live = 1;
    // Devices 2 and 6 are both live; the later one wins, so live_audio_device becomes 6. The
    // 1-based device numbers put its camera 16 under device no='7'.
    c.audio.audio_dev[6].live = 1;
    c.audio.audio_dev[6].cam_no = 16;
    c.samba.exports[2] = 1;
    // A timesync status of 2 is written as the word "rfclock".
    c.timesync.status = 2;
    ASSERT_EQ(kwconf_save(&c, out.c_str()), 0);
    EXPECT_TRUE(xmllintAccepts(out));
    SavedFile f(out);
    ASSERT_TRUE(f.ok());
    struct Row {
        const char* xpath;
        std::string value;
    } rows[] = {
        {"/kestrelwing/cam[@no='1']/@frate", "25.0"},
        {"/kestrelwing/cam[@no='2']/@frate", "0.2"},
        {"/kestrelwing/cam[@no='3']/@frate", "0.0"},
        {"/kestrelwing/cam[@no='4']/@frate", "8.0"},
        {"/kestrelwing/cam[@no='1']/@event_rec_mode", "frate_no_event"},
        {"/kestrelwing/cam[@no='2']/@event_rec_mode", "pre-post_rec"},
        {"/kestrelwing/cam[@no='1']/@save_disk_space", "enable"},
        {"/kestrelwing/cam[@no='1']/@picture", "50 50 50 50"},
        {"/kestrelwing/cam[@no='1']/@ptzconfig", "0 1 2400 5 0"},
        {"/kestrelwing/cam[@no='1']/@ptzquick", "0 128 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"/kestrelwing/cam[@no='1']/@srate", "60"},
        {"substring(/kestrelwing/cam[@no='1']/@week_hour, 1, 4)", "X*O*"},
        {"string-length(/kestrelwing/cam[@no='1']/@week_hour)", "168"},
        {"substring(/kestrelwing/cam[@no='1']/@sensor, 1, 4)", "0EFF"},
        {"/kestrelwing/cam[@no='2']/@sensor", std::string(300, 'F')},
        {"/kestrelwing/split_setup/split_16/@cam", "0123456789ABCDEF"},
        {"/kestrelwing/split_setup/split_16/@totalcam", "16"},
        {"/kestrelwing/split_setup/split_4/@cam", "0123"},
        {"/kestrelwing/split_setup/split_13/@cam", "0123456789ABC"},
        {"/kestrelwing/split_setup/sequencer1/order[@no='5']/@camno", "5"},
        {"/kestrelwing/split_setup/sequencer4/@no", "1"},
        {"/kestrelwing/screen_setup/start/@split_type", "7"},
        {"/kestrelwing/screen_setup/start/@full_screen", "disable"},
        {"/kestrelwing/dido/@di", "0"},
        {"/kestrelwing/di[@no='2']/@di2zoom", "7"},
        {"/kestrelwing/di[@no='3']/@di2zoom", "-1"},
        {"/kestrelwing/di[@no='3']/@di2rec", "0000000000000000"},
        {"/kestrelwing/do[@no='1']/@duron", "1800.0"},
        {"/kestrelwing/do[@no='1']/@vloss2do", "0010000000000000"},
        {"/kestrelwing/audio/@count", "1"},
        {"/kestrelwing/audio/device[@no='7']/@cam_no", "16"},
        {"/kestrelwing/audio/device[@no='1']/@cam_no", "disable"},
        {"/kestrelwing/audio/device[@no='3']/@live", "enable"},
        {"/kestrelwing/system/language/@lang", "eng"},
        {"/kestrelwing/system/tvout/@format", "disable"},
        {"/kestrelwing/system/comport/@ptz", "2"},
        {"/kestrelwing/system/comport/@modem", "0"},
        {"/kestrelwing/system/comport/@raidbox", "0"},
        {"/kestrelwing/system/network/net/@enable", "dhcp"},
        {"/kestrelwing/system/network/net/@if", "eth0"},
        {"/kestrelwing/system/network/net/dhcp/@dns_enable", "0"},
        {"/kestrelwing/system/network/ddns/@domain", c.ddns.subdomain},
        {"/kestrelwing/system/network/rmapi/@setup", "0"},
        {"/kestrelwing/system/network/samba/@exports", "0010000000000000"},
        {"/kestrelwing/system/network/samba/@passwd", "5826"},
        {"/kestrelwing/system/network/timesync/@status", "rfclock"},
        {"/kestrelwing/system/watchdog/@timeout", "0"},
        {"/kestrelwing/system/timezone/@daylight", "0"},
        {"/kestrelwing/security/@enable", "0"},
        {"/kestrelwing/security/playback/@passwd", "disable"},
        {"/kestrelwing/diskinfo/@cam15", "hdc"},
    };
    // Each row goes through value(), so rows that are already function calls, such as substring,
    // are also wrapped in string().
    for (const Row& row : rows) EXPECT_EQ(f.value(row.xpath), row.value) << row.xpath;
    EXPECT_EQ(f.count("/kestrelwing/cam"), 16);
    EXPECT_EQ(f.count("/kestrelwing/di"), 16);
    EXPECT_EQ(f.count("/kestrelwing/do"), 16);
    EXPECT_EQ(f.count("/kestrelwing/split_setup/sequencer1/order"), 16);
    // The save writes the live device back into the caller's record.
    EXPECT_EQ(c.audio.live_audio_device, 6);
    // A PAL camera at 25 is written as the maximum rate.
    for (KWCONF_CAM& cam : c.cam) cam.format = 0;
    c.cam[0].frate = 25;
    ASSERT_EQ(kwconf_save(&c, out.c_str()), 0);
    EXPECT_EQ(SavedFile(out).value("/kestrelwing/cam[@no='1']/@frate"), "0.0");
}

TEST(KwconfSave, ElementWritersForTheRemoteDocument) {
    FixtureRoot root("save-elements");
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    // An unchecked record: the writers must not index their tables out of range.
    c.cam[0].event_rec.mode = 7;
    c.tvout = 99;
    c.dio[KWCONF_DIO_INPUT][0].di2rec[0] = 5;
    // Any non-zero live value counts as live, and index 9 becomes the live device.
    c.audio.audio_dev[9].live = 3;
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNodePtr node =
        xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("dvrinfo"), nullptr);
    xmlDocSetRootElement(doc, node);
    EXPECT_EQ(kwconf_save_cam(node, &c), 1);
    EXPECT_EQ(kwconf_save_audio(node, &c), 1);
    // A third argument of 0 leaves out di2zoom, which the file writer includes.
    EXPECT_EQ(kwconf_save_dio(node, &c, 0), 1);
    EXPECT_EQ(c.audio.live_audio_device, 9);
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &text, &size);
    std::string s(reinterpret_cast<char*>(text), static_cast<std::size_t>(size));
    xmlFree(text);
    xmlFreeDoc(doc);
    EXPECT_EQ(s.find("di2zoom"), std::string::npos);
    EXPECT_NE(s.find("event_rec_mode=\"pre-post_rec\""), std::string::npos);
    EXPECT_NE(s.find("di2rec=\"0000000000000000\""), std::string::npos);
    char str[17];
    // Only entries equal to 1 become '1'. The 2, the -1 and the zeros all give '0', and the 16
    // characters plus a terminator fill the 17-byte buffer.
    int item[16] = {1, 0, 2, -1, 1};
    kwconf_dioitem2string(str, item);
    EXPECT_STREQ(str, "1000100000000000");
}

TEST(KwconfSave, UnsafeTextsStillGiveWellFormedFiles) {
    FixtureRoot root("save-texts");
    std::string out = kwtest::scratchDir("save-texts-out") + "/k.xml";
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    // The literal is split so each hex escape ends where intended; "\x01b" would otherwise read b
    // as a hex digit.
    std::strcpy(c.cam[0].name,
                "a\x01"
                "b\xff\xfe"
                "c<&>\"'");
    std::memset(c.samba.pcname, 'p', sizeof c.samba.pcname);  // no terminator
    std::strcpy(c.timezone.zone, "\xc3");                     // cut sequence
    ASSERT_EQ(kwconf_save(&c, out.c_str()), 0);
    EXPECT_TRUE(xmllintAccepts(out));
    KWCONF back;
    EXPECT_EQ(kwconf_load(&back, nullptr, out.c_str()), 0);
    // The control byte and each invalid byte come back as '?', while the markup characters survive
    // the escaping on save.
    EXPECT_STREQ(back.cam[0].name, "a?b??c<&>\"'");
    // The unterminated field is read only within its bounds and loads back as 63 characters.
    EXPECT_EQ(std::string(back.samba.pcname), std::string(63, 'p'));
}

TEST(KwconfSave, FailureKeepsTheRepairsAndReports101) {
    FixtureRoot root("save-fail");
    std::string dir = kwtest::scratchDir("save-fail-out");
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    c.cam[0].quality = 9;
    // The containing folder does not exist, so the write fails with 101. The checks on the record
    // below show it was already repaired and stamped before the failure.
    EXPECT_EQ(kwconf_save(&c, (dir + "/missing/k.xml").c_str()), 101);
    EXPECT_EQ(conf_geterrno(), 101);
    EXPECT_EQ(c.cam[0].quality, 2);
    EXPECT_EQ(c.cam[0].srate, 60);
    EXPECT_GT(c.timestamp, 0);
    EXPECT_EQ(kwconf_save(&c, nullptr), 101);
    EXPECT_EQ(kwconf_save(&c, dir.c_str()), 101);  // a folder is not a file
    // A failed save creates no folders on the way.
    EXPECT_FALSE(kwtest::fileExists(dir + "/missing"));
}

// Sorting makes the result comparable with a literal vector; the tests use it to show that no
// temporary file is left next to the target.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A new file is 0600 (it holds passwords); an existing one keeps its mode and, where the process
// may give it away, its owner and group.
TEST(KwconfSave, KeepsTheModeAndOwnerOfAnExistingFile) {
    FixtureRoot root("save-mode");
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    struct Row {
        const char* name;
        bool exists;
        mode_t mode;
        mode_t expected;
    } rows[] = {
        {"new file", false, 0, 0600},
        {"0644 stays", true, 0644, 0644},
        {"0640 stays", true, 0640, 0640},
        {"0600 stays", true, 0600, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string dir = kwtest::scratchDir("save-mode-out");
        std::string out = dir + "/k.xml";
        if (row.exists) {
            kwtest::writeFile(out, "old");
            chmod(out.c_str(), row.mode);
        }
        ASSERT_EQ(kwconf_save(&c, out.c_str()), 0);
        EXPECT_EQ(fileMode(out), row.expected);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"k.xml"});  // no temporary file left
    }
    // The mode rows above have already run before this skip.
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    std::string out = kwtest::scratchDir("save-owner-out") + "/k.xml";
    kwtest::writeFile(out, "old");
    // Arbitrary user and group numbers, different from root, so a save that created a new
    // root-owned file would be noticed.
    ASSERT_EQ(chown(out.c_str(), 4321, 4322), 0);
    chmod(out.c_str(), 0660);
    ASSERT_EQ(kwconf_save(&c, out.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// Saving to a symbolic link writes the file it points to and keeps the link, so whoever reads
// through the link sees the change: absolute and relative links, a chain, and a link whose target
// does not exist yet (created 0600).
TEST(KwconfSave, WritesThroughASymbolicLinkAndKeepsIt) {
    FixtureRoot root("save-link");
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link name -> what it holds
        std::string target;                                      // file that must be written
        bool targetExists;
    } rows[] = {
        {"absolute link", {{"k.xml", "@/real/kestrelwing.xml"}}, "real/kestrelwing.xml", true},
        {"relative link", {{"k.xml", "real/kestrelwing.xml"}}, "real/kestrelwing.xml", true},
        {"chain",
         {{"k.xml", "mid.xml"}, {"mid.xml", "real/kestrelwing.xml"}},
         "real/kestrelwing.xml",
         true},
        {"dangling link", {{"k.xml", "real/new.xml"}}, "real/new.xml", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string dir = kwtest::scratchDir("save-link-out");
        std::filesystem::create_directories(dir + "/real");
        if (row.targetExists) {
            kwtest::writeFile(dir + "/" + row.target, "old");
            chmod((dir + "/" + row.target).c_str(), 0640);
        }
        for (auto& [link, to] : row.links) {
            // A leading '@' marks an absolute link, which is built by putting the scratch folder
            // in front of the rest.
            std::string holds = to[0] == '@' ? dir + to.substr(1) : to;
            ASSERT_EQ(symlink(holds.c_str(), (dir + "/" + link).c_str()), 0);
        }
        KWCONF c;
        kwconf_load(&c, nullptr, nullptr);
        std::strcpy(c.cam[0].name, "through the link");
        ASSERT_EQ(kwconf_save(&c, (dir + "/k.xml").c_str()), 0);
        for (auto& [link, to] : row.links) {
            // The links themselves must still be links after the save, not replaced by regular
            // files.
            EXPECT_TRUE(std::filesystem::is_symlink(dir + "/" + link)) << link;
        }
        KWCONF back;
        EXPECT_EQ(kwconf_load(&back, nullptr, (dir + "/" + row.target).c_str()), 0);
        EXPECT_STREQ(back.cam[0].name, "through the link");
        EXPECT_EQ(fileMode(dir + "/" + row.target), row.targetExists ? 0640u : 0600u);
        // Only the target sits in real/, so any temporary file, which would be made next to it, is
        // gone.
        EXPECT_EQ(namesIn(dir + "/real").size(), 1u);  // no temporary file left
    }
    // A loop of links is refused, and nothing is created.
    std::string dir = kwtest::scratchDir("save-link-loop");
    ASSERT_EQ(symlink("b.xml", (dir + "/a.xml").c_str()), 0);
    ASSERT_EQ(symlink("a.xml", (dir + "/b.xml").c_str()), 0);
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    // The loop fails with 101 and leaves only the two links.
    EXPECT_EQ(kwconf_save(&c, (dir + "/a.xml").c_str()), 101);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"a.xml", "b.xml"}));
}

// Exiting with 3 shows that the save reached the hook, which runs just before the rename.
void crashBeforeRename(const char*) { _exit(3); }

TEST(KwconfSave, InterruptedBeforeTheRenameLeavesTheOldFile) {
    FixtureRoot root("save-crash", "rx-5420");
    std::string out = kwtest::scratchDir("save-crash-out") + "/kestrelwing.xml";
    std::filesystem::copy_file(fixtureFile(), out);
    std::string original = kwtest::readFile(out);
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    std::strcpy(c.cam[0].name, "never written");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The hook is set only in the child, so this process's global stays untouched.
        kwconf_save_before_rename_hook = crashBeforeRename;
        kwconf_save(&c, out.c_str());
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // The old file is byte-identical even though the child died after writing its temporary file.
    EXPECT_EQ(kwtest::readFile(out), original);
    KWCONF back;
    EXPECT_EQ(kwconf_load(&back, nullptr, out.c_str()), 0);
    EXPECT_STREQ(back.cam[0].name, "Front Door");
}

pid_t spawnFlock(const char* mode, const std::string& path) {
    pid_t pid = 0;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of 0 puts flock in a new group named after its pid, so kill(-pid) later
    // reaches both flock and its sleep child.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"flock", mode, path.c_str(), "sleep", "30", nullptr};
    // posix_spawn reports failure through its return value; -1 then tells the caller nothing was
    // started.
    if (posix_spawn(&pid, "/usr/bin/flock", nullptr, &attr, const_cast<char**>(argv), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attr);
    return pid;
}

bool waitUntilLocked(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    bool held = false;
    // The loop polls up to 500 times, 10 ms apart. A failed non-blocking exclusive attempt means
    // another holder, shared or exclusive, has the lock; a successful attempt is undone at once
    // before retrying.
    for (int i = 0; i < 500 && !held; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            held = true;
        } else {
            flock(fd, LOCK_UN);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    close(fd);
    return held;
}

TEST(KwconfSave, WaitsWhileAReaderHoldsTheSharedLock) {
    if (access("/usr/bin/flock", X_OK) != 0) GTEST_SKIP() << "util-linux flock missing";
    FixtureRoot root("save-lock");
    std::string out = kwtest::scratchDir("save-lock-out") + "/k.xml";
    kwtest::writeFile(out, "<kestrelwing/>");
    pid_t pid = spawnFlock("-s", out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilLocked(out));
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    std::atomic<int> result{-1};
    // result starts at -1, a value the save is not expected to return, so it shows whether the
    // save has finished.
    std::thread writer([&] { result = kwconf_save(&c, out.c_str()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(result.load(), -1) << "the save did not wait for the reader";
    EXPECT_EQ(kwtest::readFile(out), "<kestrelwing/>");
    // The negative pid signals the whole group, which ends the sleep and releases the shared lock
    // so the save can go on.
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    writer.join();
    EXPECT_EQ(result.load(), 0);
}

// Two writer processes save in turn while this process loads: every load sees a whole file.
TEST(KwconfSave, ConcurrentWritersNeverExposeAPartialFile) {
    FixtureRoot root("save-concurrent");
    std::string out = kwtest::scratchDir("save-concurrent-out") + "/k.xml";
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    ASSERT_EQ(kwconf_save(&c, out.c_str()), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child works on its own copy and writes a distinct name per save, from "save 0"
            // to "save 39".
            KWCONF mine = c;
            for (int i = 0; i < 40; ++i) {
                std::snprintf(mine.cam[0].name, sizeof mine.cam[0].name, "writer %d save %d", w, i);
                if (kwconf_save(&mine, out.c_str()) != 0) _exit(1);
            }
            _exit(0);
        }
        writers.push_back(pid);
    }
    int loads = 0, bad = 0;
    for (;;) {
        bool running = false;
        // running is decided before the load, so the final pass loads after both writers have
        // exited. A writer already reaped makes waitpid return -1, which counts as not running.
        for (pid_t pid : writers) running |= waitpid(pid, nullptr, WNOHANG) == 0;
        KWCONF back;
        int r = kwconf_load(&back, nullptr, out.c_str());
        ++loads;
        if (r != 0) ++bad;
        if (!running) break;
    }
    EXPECT_EQ(bad, 0) << "of " << loads << " loads";
    int status = 0;
    for (pid_t pid : writers) waitpid(pid, &status, 0);
    KWCONF last;
    EXPECT_EQ(kwconf_load(&last, nullptr, out.c_str()), 0);
    // Whichever writer finished last, its final save is number 39.
    EXPECT_NE(std::strstr(last.cam[0].name, "save 39"), nullptr) << last.cam[0].name;
}

std::atomic<bool> g_renamePending{false};

// The flag is raised before sleeping, so the main thread can start its load while the temporary
// file exists but has not been renamed.
void pauseBeforeRename(const char*) {
    g_renamePending = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The writer's lock: a reader that arrives while a save has written its temporary file but not
// yet renamed it waits, and then reads the new configuration (without the lock it would read the
// old one).
TEST(KwconfSave, AReaderArrivingDuringASaveReadsTheNewFile) {
    FixtureRoot root("save-reader-waits");
    std::string out = kwtest::scratchDir("save-reader-waits-out") + "/k.xml";
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    ASSERT_EQ(kwconf_save(&c, out.c_str()), 0);
    std::strcpy(c.cam[0].name, "the new one");
    g_renamePending = false;
    kwconf_save_before_rename_hook = pauseBeforeRename;
    std::thread writer([&] { kwconf_save(&c, out.c_str()); });
    while (!g_renamePending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KWCONF back;
    int result = kwconf_load(&back, nullptr, out.c_str());
    writer.join();
    // The global hook is cleared so later saves in this process do not pause.
    kwconf_save_before_rename_hook = nullptr;
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(back.cam[0].name, "the new one");
}

// The reader's lock: a writer of the recorder that rewrites the file in place under the
// exclusive lock (first half, a pause, the rest) is never seen half-way: the load waits for it.
// Without the reader's shared lock the load would parse half a document.
TEST(KwconfSave, ALoadWaitsForAnInPlaceWriterHoldingTheLock) {
    FixtureRoot root("save-inplace");
    std::string out = kwtest::scratchDir("save-inplace-out") + "/k.xml";
    KWCONF c;
    kwconf_load(&c, nullptr, nullptr);
    std::strcpy(c.cam[0].name, "written in place");
    // The full text is produced by a normal save elsewhere, so the in-place writer below has a
    // complete document to write in two halves.
    std::string whole = kwtest::scratchDir("save-inplace-whole") + "/k.xml";
    ASSERT_EQ(kwconf_save(&c, whole.c_str()), 0);
    std::string text = kwtest::readFile(whole);
    // The file starts as the fixture, whose first camera has a different name, so reading the old
    // content would also fail the final check.
    kwtest::writeFile(out, kwtest::readFile(kwtest::fixtureDir() + "/kestrelwing.xml"));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(out.c_str(), O_RDWR);
        // The child truncates only after it holds the exclusive lock, so a reader taking the
        // shared lock never sees the empty or half-written file.
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || ftruncate(fd, 0) != 0) _exit(1);
        std::size_t half = text.size() / 2;
        if (write(fd, text.data(), half) != static_cast<ssize_t>(half)) _exit(1);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (write(fd, text.data() + half, text.size() - half) !=
            static_cast<ssize_t>(text.size() - half))
            _exit(1);
        _exit(0);  // closing the descriptor releases the lock
    }
    // The parent closes its write end, so if the child dies without signalling, the read returns 0
    // and the assert fails instead of blocking forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    KWCONF back;
    // The half written so far is on disk when this load starts, so it succeeds with the new name
    // only if it waits for the child's lock.
    int result = kwconf_load(&back, nullptr, out.c_str());
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(back.cam[0].name, "written in place");
}

}  // namespace
