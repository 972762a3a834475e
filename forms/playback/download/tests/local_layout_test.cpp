// Where downloads go, which names are refused, and the download requests.
#include "forms/playback/download/local_layout.h"

#include <gtest/gtest.h>

namespace {

using nvr::download::FileListEntry;

// Entries below start at this moment or ten hours after it, so every folder and query date
// expected in this file is 05-03-12.
constexpr std::int64_t kMarch12 = 1110585600;  // 2005-03-12 00:00:00 UTC

// The cases fix the name rule: empty, "." and ".." are refused while other all-dot names pass; any
// '/' or '\\' is refused, which also rules out absolute and drive paths; bytes below 0x20 and 0x7f
// are refused while spaces pass; 255 bytes is the longest accepted length.
TEST(LocalLayout, PlainNames) {
    struct Case {
        std::string name;
        bool plain;
    } cases[] = {
        {"cam02-050312-101500.kv3", true},
        {"a..b", true},
        {"...", true},
        {"Lobby cam", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/tmp/x", false},
        {"a\\b", false},
        {"C:\\x", false},
        {std::string("a\x01") + "b", false},
        {"tab\there", false},
        {"del\x7f", false},
        {"nl\n", false},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
    };
    // Streaming the name marks which case failed.
    for (const auto& c : cases) EXPECT_EQ(nvr::download::isPlainName(c.name), c.plain) << c.name;
}

TEST(LocalLayout, TargetOfAnEntry) {
    FileListEntry entry{"cam02-050312-101500.kv3", 1, kMarch12 + 36000, 60};
    auto t = nvr::download::localTarget("/picked", "http://10.1.2.3:8080", "Lobby", entry);
    ASSERT_TRUE(t);
    // The host folder drops the scheme and the port, and the camera folder joins the bracketed
    // camera name to the entry's yy-mm-dd date.
    EXPECT_EQ(t->hostFolder, "/picked/10.1.2.3");
    EXPECT_EQ(t->cameraFolder, "/picked/10.1.2.3/[Lobby]05-03-12");
    EXPECT_EQ(t->file, "/picked/10.1.2.3/[Lobby]05-03-12/cam02-050312-101500.kv3");
    EXPECT_EQ(nvr::download::hostOf("http://recorder"), "recorder");
    // With no "//" after the scheme there is no host, and an empty host is among the refused cases
    // below.
    EXPECT_EQ(nvr::download::hostOf("http:/"), "");

    // Each row breaks one part of the path, either the file name, the camera name or the host
    // (".." or empty), and all of them end in the same refusal.
    struct Refused {
        const char* base;
        std::string camera, file;
    } refused[] = {
        {"http://10.1.2.3:8080", "Lobby", "../escape.kv3"},
        {"http://10.1.2.3:8080", "Lobby", "/etc/passwd"},
        {"http://10.1.2.3:8080", "Lobby", ".."},
        {"http://10.1.2.3:8080", "Lobby", "ctl\x01.kv3"},
        {"http://10.1.2.3:8080", "Lob/by", "a.kv3"},
        {"http://10.1.2.3:8080", "Lob\\by", "a.kv3"},
        {"http://10.1.2.3:8080", "Lob\x1b[31mby", "a.kv3"},
        {"http://../:80", "Lobby", "a.kv3"},
        {"http://", "Lobby", "a.kv3"},
    };
    for (const auto& r : refused) {
        FileListEntry e{r.file, 1, kMarch12, 60};
        std::string why;
        EXPECT_FALSE(nvr::download::localTarget("/picked", r.base, r.camera, e, &why)) << r.file;
        // A refusal fills the optional reason, and its text names the refusal; the dialog shows it
        // to the user.
        EXPECT_NE(why.find("refused"), std::string::npos);
    }
}

// Camera 3 is sent as camno 2; the last argument pads it to three digits ("002") when true and
// leaves it bare when false.
TEST(LocalLayout, DownloadRequests) {
    FileListEntry entry{"cam02-050312-101500.kv3", 1, kMarch12 + 36000, 60};
    EXPECT_EQ(nvr::download::downloadUrl("http://h:1", 3, entry, true),
              "http://h:1/lib/php/fun_getfile.php?camno=002&year=05&mon=03&day=12&filename="
              "cam02-050312-101500.kv3");
    EXPECT_EQ(nvr::download::downloadUrl("http://h:1", 3, entry, false),
              "http://h:1/lib/php/fun_getfile.php?camno=2&year=05&mon=03&day=12&filename="
              "cam02-050312-101500.kv3");
}

TEST(LocalLayout, FileNamesAreSentAsQueryValues) {
    // Unescaped, the first four would ask for "a", "c", "e f" and "gAh.kv3".
    struct Case {
        // Only A-Z, a-z, 0-9 and -_.~ pass as they are; every other byte becomes %XX in upper-case
        // hex, a space as %20, each UTF-8 byte on its own, and '%' itself too, so "%41" reaches
        // the recorder literally.
        std::string name, sent;
    } cases[] = {
        {"a&b.kv3", "a%26b.kv3"},
        {"c#d.kv3", "c%23d.kv3"},
        {"e+f.kv3", "e%2Bf.kv3"},
        {"g%41h.kv3", "g%2541h.kv3"},
        {"x=y;z.kv3", "x%3Dy%3Bz.kv3"},
        {"Lobby cam.kv3", "Lobby%20cam.kv3"},
        {"caf\xc3\xa9.kv3", "caf%C3%A9.kv3"},
        {"cam02-050312-101500.kv3", "cam02-050312-101500.kv3"},
        {"A-Z_a.z~09", "A-Z_a.z~09"},
    };
    for (const auto& c : cases) {
        FileListEntry entry{c.name, 1, kMarch12 + 36000, 60};
        EXPECT_EQ(
            nvr::download::downloadUrl("http://h:1", 3, entry, false),
            "http://h:1/lib/php/fun_getfile.php?camno=2&year=05&mon=03&day=12&filename=" + c.sent)
            << c.name;
    }
}

}  // namespace

// printableName is for showing a name, not for checking it: control bytes become \xHH in
// lower-case hex, while dots and slashes stay as they are.
TEST(LocalLayout, PrintableNamesShowControlCharactersEscaped) {
    EXPECT_EQ(nvr::download::printableName("plain name.kv3"), "plain name.kv3");
    // The literal is split after \x01 so the following 'b' is not read into the hex escape, and
    // the explicit length keeps all six bytes.
    EXPECT_EQ(nvr::download::printableName(std::string("a\x01"
                                                       "b\tc\x7f",
                                                       6)),
              "a\\x01b\\x09c\\x7f");
    EXPECT_EQ(nvr::download::printableName("../up"), "../up");
}
