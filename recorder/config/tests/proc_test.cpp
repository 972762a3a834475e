// Resource queries: language, PTZ and RAID lists, camera count, memory and the derived limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recorder/config/kwconf_internal.h"
#include "recorder/config/kwconf_proc.h"
#include "recorder/config/tests/test_util.h"

namespace {

using kwtest::FixtureRoot;

// Builds one language element named Lang i, with code li and locale xx_i. withCharset false leaves
// out the charset attribute, which makes the reader skip the item.
std::string languageItem(int i, bool withCharset = true) {
    std::string s = "<language name=\"Lang " + std::to_string(i) + "\" code=\"l" +
                    std::to_string(i) + "\" locale=\"xx_" + std::to_string(i) + "\"";
    if (withCharset) s += " charset=\"UTF-8\"";
    return s + "/>";
}

TEST(ProcLanguageList, ReaderCases) {
    std::string dir = kwtest::scratchDir("langlist");
    std::string twenty;
    // Item 2 has no charset, so 19 of the 20 items qualify and the list keeps 16.
    for (int i = 0; i < 20; ++i) twenty += languageItem(i, i != 2);
    struct Row {
        const char* name;
        std::string text;  // empty: file missing
        int count;
        const char* firstName;
        const char* firstCode;
    } rows[] = {
        {"twenty", "<x><langlist>" + twenty + "</langlist></x>", 16, "Lang 0", "l0"},
        {"missing", "", 1, "English", "eng"},
        {"not-well-formed", "<x><langlist>", 1, "English", "eng"},
        {"nested", "<x><y><langlist>" + languageItem(1) + "</langlist></y></x>", 0, "", ""},
        {"second-list-ignored",
         "<x><langlist>" + languageItem(1) + "</langlist><langlist>" + languageItem(2) +
             languageItem(3) + "</langlist></x>",
         1, "Lang 1", "l1"},
        {"long-fields",
         "<x><langlist><language name=\"" + std::string(40, 'n') +
             "\" code=\"abcdefghij\" locale=\"de_DE.UTF8\" charset=\"" + std::string(20, 'c') +
             "\"/></langlist></x>",
         1, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "abcdefg"},
    };
    // Each row reads its own path into a list first filled with 0x33 bytes, so any field the
    // reader leaves unset shows up. A langlist nested one level deeper yields 0 entries, and a
    // second langlist is ignored.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = dir + "/" + row.name + ".xml";
        if (!row.text.empty()) kwtest::writeFile(path, row.text);
        LANGUAGE_LIST list;
        std::memset(&list, 0x33, sizeof list);
        // Every row returns 0, even a missing or malformed file, which yields the one-entry
        // English list instead.
        ASSERT_EQ(dvr_proc_language_list_get_by_name(path.data(), &list), 0);
        EXPECT_EQ(list.count, row.count);
        // In the long-fields row, the fields are cut to fit: the 10-character code keeps 7
        // characters, and the 40-character name is shortened the same way.
        if (row.count > 0) {
            EXPECT_STREQ(list.lang[0].name, row.firstName);
            EXPECT_STREQ(list.lang[0].code, row.firstCode);
        }
    }
    // Item 2 lacks its charset: it is skipped and does not count.
    std::string path = dir + "/twenty.xml";
    LANGUAGE_LIST list;
    dvr_proc_language_list_get_by_name(path.data(), &list);
    // With item 2 skipped, slot 2 holds item 3 and slot 15 holds item 16. Items 17 to 19 do not
    // fit.
    EXPECT_STREQ(list.lang[2].code, "l3");
    EXPECT_STREQ(list.lang[15].code, "l16");
    // A null path or a null list is refused with -1.
    EXPECT_EQ(dvr_proc_language_list_get_by_name(nullptr, &list), -1);
    EXPECT_EQ(dvr_proc_language_list_get_by_name(path.data(), nullptr), -1);
}

TEST(ProcNameLists, PtzAndRaid) {
    std::string dir = kwtest::scratchDir("namelists");
    std::string models;
    // Twenty models, the second one without a name. Nameless models are skipped and not counted.
    for (int i = 0; i < 20; ++i)
        models += i == 1 ? "<model/>" : "<model name=\"M" + std::to_string(i) + "\"/>";
    kwtest::writeFile(dir + "/ptz.xml", "<r><ptzlist>" + models + "</ptzlist></r>");
    // The raidlist follows another child of the root, so it is found by name, not by position.
    kwtest::writeFile(dir + "/raid.xml", "<r><other/><raidlist>" + models + "</raidlist></r>");
    PTZ_LIST ptz;
    ASSERT_EQ(dvr_proc_ptz_list_get_by_name((dir + "/ptz.xml").data(), &ptz), 0);
    // 19 models are named, and the PTZ list keeps 17 of them, while the RAID list below keeps 16.
    EXPECT_EQ(ptz.count, 17);
    EXPECT_STREQ(ptz.ptz[1].name, "M2");
    RAID_LIST raid;
    ASSERT_EQ(dvr_proc_raid_list_get_by_name((dir + "/raid.xml").data(), &raid), 0);
    EXPECT_EQ(raid.count, 16);
    EXPECT_STREQ(raid.raid[15].name, "M16");
    // Unlike the language list, a missing PTZ file returns -1 with an empty list and no fallback.
    EXPECT_EQ(dvr_proc_ptz_list_get_by_name((dir + "/none.xml").data(), &ptz), -1);
    EXPECT_EQ(ptz.count, 0);
    // A file without a raidlist still returns 0, with no entries.
    EXPECT_EQ(dvr_proc_raid_list_get_by_name((dir + "/ptz.xml").data(), &raid), 0);  // no raidlist
    EXPECT_EQ(raid.count, 0);
    EXPECT_EQ(dvr_proc_raid_list_get_by_name(nullptr, &raid), -1);
}

// Each getter reads its file once, and later calls give back the stored result even after the file
// changes.
TEST(ProcCache, ListsAndCameraCountAreReadOnce) {
    FixtureRoot root("cached");
    root.put("/env/model", "8\n");
    root.put("/opt/qm/etc/kpl2/ptz.xml", "<r><ptzlist><model name=\"Pelco-D\"/></ptzlist></r>");
    EXPECT_EQ(dvr_proc_camera_count_get(), 8);
    root.put("/env/model", "16\n");
    EXPECT_EQ(dvr_proc_camera_count_get(), 8);  // cached for the life of the process
    LANGUAGE_LIST* langs = dvr_proc_language_list_get();
    ASSERT_NE(langs, nullptr);
    EXPECT_EQ(langs->count, 3);
    // The second call returns the same pointer.
    EXPECT_EQ(dvr_proc_language_list_get(), langs);
    PTZ_LIST* ptz = dvr_proc_ptz_list_get();
    ASSERT_NE(ptz, nullptr);
    EXPECT_EQ(ptz->count, 1);
    RAID_LIST* raid = dvr_proc_raid_list_get();  // file missing: empty list
    ASSERT_NE(raid, nullptr);
    EXPECT_EQ(raid->count, 0);
}

// A missing model file answers 4, and text that is not a number answers 0. Neither answer is kept,
// so the next call reads 12.
TEST(ProcCache, CameraCountWithoutModelFile) {
    FixtureRoot root("camcount");
    root.remove("/env/model");
    EXPECT_EQ(dvr_proc_camera_count_get(), 4);
    root.put("/env/model", "none\n");
    EXPECT_EQ(dvr_proc_camera_count_get(), 0);  // not cached
    root.put("/env/model", "12\n");
    EXPECT_EQ(dvr_proc_camera_count_get(), 12);
}

// Builds meminfo text in kB, including a MemAvailable line that the reader must not take in place
// of MemFree.
std::string meminfo(int total, int freeKb) {
    return "MemTotal:       " + std::to_string(total) +
           " kB\nMemFree:        " + std::to_string(freeKb) + " kB\nMemAvailable:   1 kB\n";
}

TEST(ProcMemory, ReadsTotalAndFree) {
    FixtureRoot root("memory");
    root.put("/proc/meminfo", meminfo(1024000, 51200));
    int total = -1, freeKb = -1;
    EXPECT_EQ(dvr_proc_memory_get(&total, &freeKb), 0);
    EXPECT_EQ(total, 1024000);
    EXPECT_EQ(freeKb, 51200);
    // total may be null when only the free amount is wanted.
    EXPECT_EQ(dvr_proc_memory_get(nullptr, &freeKb), 0);
    // An unreadable MemTotal gives 0, while MemFree is still read.
    root.put("/proc/meminfo", "MemTotal: lots kB\nMemFree: 7 kB\n");
    EXPECT_EQ(dvr_proc_memory_get(&total, &freeKb), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(freeKb, 7);
    root.remove("/proc/meminfo");
    // Without the file the call returns -1.
    EXPECT_EQ(dvr_proc_memory_get(&total, &freeKb), -1);
}

// The limit depends on the playback_count file, the camera count and the total memory.
TEST(ProcLimits, PlaybackChannels) {
    struct Row {
        const char* count;  // nullptr: file missing
        int cameras;
        int memory;  // -1: no memory file
        int limit;
        bool cached;
    } rows[] = {
        {"16", 16, 599999, 4, true},     {"16", 16, 600000, 16, true}, {"8", 16, 600000, 9, true},
        {"20", 16, 600000, 16, true},    {"12", 16, 500000, 4, true},  {"11", 16, 500000, 11, true},
        {"16", 4, 100000, 4, true},      {"0", 16, 600000, 1, false},  {"-3", 16, 600000, 1, false},
        {nullptr, 16, 600000, 1, false}, {"x", 16, 600000, 1, false},  {"4", 16, -1, 1, false},
    };
    // Each row gets a fresh root. With 16 cameras and 600000 kB the file's 16 is kept and 20 is
    // cut to 16, while 599999 kB brings 16 down to 4. A count of 0, a negative, non-numeric or
    // missing count, or a missing memory file all answer 1.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.count ? row.count : "(none)") + " cams " +
                     std::to_string(row.cameras) + " mem " + std::to_string(row.memory));
        FixtureRoot root("playback");
        root.put("/env/model", std::to_string(row.cameras) + "\n");
        if (row.count) root.put("/opt/qm/etc/kpl2/playback_count", std::string(row.count) + "\n");
        if (row.memory >= 0) root.put("/proc/meminfo", meminfo(row.memory, 1000));
        EXPECT_EQ(dvr_proc_playback_max_play_count(), row.limit);
        // A kept limit survives a changed file; a fallback answer is worked out again.
        root.put("/opt/qm/etc/kpl2/playback_count", "2\n");
        root.put("/proc/meminfo", meminfo(700000, 1000));
        EXPECT_EQ(dvr_proc_playback_max_play_count(), row.cached ? row.limit : 2);
    }
}

TEST(ProcLimits, RemoteClients) {
    struct Row {
        int cameras;
        int memory;  // -1: no memory file
        int limit;
    } rows[] = {
        {4, 256000, 8},   {4, 256001, 16}, {8, 256000, 4},  {8, 256001, 16},
        {5, 100, 4},      {16, 256000, 0}, {16, 256001, 4}, {16, 512000, 4},
        {16, 512001, 16}, {9, 300000, 4},  {16, -1, 0},
    };
    // The memory limits at 256000 and 512000 kB are strict: one more kB moves 16 cameras from 0 to
    // 4 and from 4 to 16. With 4 cameras, 256000 gives 8 and 256001 gives 16. With no memory file,
    // 16 cameras get 0.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.cameras) + " cams " + std::to_string(row.memory));
        FixtureRoot root("clients");
        root.put("/env/model", std::to_string(row.cameras) + "\n");
        if (row.memory >= 0) root.put("/proc/meminfo", meminfo(row.memory, 1000));
        EXPECT_EQ(dvr_proc_remote_client_max_count_get(), row.limit);
    }
}

// Captures stdout to check the one-line format: the output starts with the User Time label and
// ends with the closing marker and a newline.
TEST(ProcCpuTime, Prints) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(dvr_proc_cpu_time_usage_display(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // rfind from position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(out.rfind("****** [User Time : ", 0), 0u) << out;
    EXPECT_NE(out.find(", Kernel Time : "), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 9), "] ******\n") << out;
}

}  // namespace
