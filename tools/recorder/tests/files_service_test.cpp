// The file list and file download: the FILELIST reply over the archive's spans (midnight halves
// too), the served bytes, and each switchable failure as a client sees it.
#include "tools/recorder/files_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using standin::FilesFault;

// Every span below is measured from this instant: camera 2's ten files start here, and camera 5's
// two files start ten hours later less one minute.
constexpr std::uint32_t kFirst = 1797141600;  // 2026-12-13 14:00:00 recorder time (UTC+8)

// Builds the archive the service reads: one 320x240 clip with a single frame, marked as key,
// shared by every recording of both cameras.
std::shared_ptr<standin::PlaybackArchive> makeArchive() {
    auto clip = std::make_shared<standin::VideoClip>();
    clip->width = 320;
    clip->height = 240;
    clip->frames.push_back({0, 0, 1, 0xb6});
    clip->key.push_back(true);
    auto archive = std::make_shared<standin::PlaybackArchive>();
    // Camera 2: ten one-minute files from 14:00; camera 5: two files around recorder midnight.
    standin::addCameraRecordings(*archive, 2, kFirst, 10, 60, 25, clip);
    // 10 * 3600 - 60 puts the first file one minute before recorder midnight (14:00 + 10 h - 60 s
    // = 23:59:00), so the second starts at 00:00:00 of the next day.
    standin::addCameraRecordings(*archive, 5, kFirst + 10 * 3600 - 60, 2, 60, 25, clip);
    return archive;
}

// One line of a FILELIST reply: the name, then the three colon-separated numbers after it.
struct Entry {
    std::string name;
    long long size = 0, start = 0, duration = 0;
};

// Skips the first line, which must start with "FILELIST#", and reads each later line as
// name:size:start:duration.
std::vector<Entry> parse(const std::string& body) {
    std::vector<Entry> out;
    auto eol = body.find('\n');
    EXPECT_EQ(body.rfind("FILELIST#", 0), 0u) << body;
    // Requiring eol + 1 < size stops at a final newline, so a reply that ends in '\n' yields no
    // empty entry; a last line with no newline has next == npos, and substr then takes the rest.
    while (eol != std::string::npos && eol + 1 < body.size()) {
        auto next = body.find('\n', eol + 1);
        std::string line = body.substr(eol + 1, next - eol - 1);
        Entry e;
        auto a = line.find(':'), b = line.find(':', a + 1), c = line.find(':', b + 1);
        e.name = line.substr(0, a);
        e.size = std::stoll(line.substr(a + 1, b - a - 1));
        e.start = std::stoll(line.substr(b + 1, c - b - 1));
        e.duration = std::stoll(line.substr(c + 1));
        out.push_back(e);
        eol = next;
    }
    return out;
}

class FilesServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service is handed the recorder before start() runs; start() returns the listening
        // port, which must be positive.
        service_ = std::make_unique<standin::FilesService>(recorder_, makeArchive());
        ASSERT_GT(recorder_.start(), 0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", recorder_.port());
        // Sixty seconds only bounds a hang.
        client_->set_read_timeout(60, 0);
        client_->set_url_encode(false);  // the recorder's clients send "+" and names as they are
    }
    void TearDown() override { recorder_.stop(); }

    // Fetches and parses the list for a '+'-joined query, also checking that lines end in a bare
    // '\n' with no '\r'; a failed request is recorded and gives an empty list.
    std::vector<Entry> list(const std::string& query) {
        auto res = client_->Get("/rmapi/qrw/listfile?" + query);
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body.find('\r'), std::string::npos);
        return parse(res->body);
    }
    // The date is fixed to the archive's day. camno defaults to the zero-padded form, and callers
    // also pass "2".
    httplib::Result download(const std::string& name, const char* camno = "002") {
        return client_->Get(std::string("/lib/php/fun_getfile.php?camno=") + camno +
                            "&year=26&mon=12&day=13&filename=" + name);
    }

    standin::StandinRecorder recorder_;
    std::unique_ptr<standin::FilesService> service_;
    std::unique_ptr<httplib::Client> client_;
};

// A file is listed when its minute overlaps the span. 13:02:30 to 14:02:30 catches the 14:02 file,
// which starts before the end. "to=24-08-00" runs past the day but finds only the last two of the
// ten files. Another day or another camera finds nothing.
TEST_F(FilesServiceTest, ListsTheFilesThatOverlapTheSpan) {
    struct Case {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"cam=002+ymd=261213+from=13-02-30+to=14-02-30",
         {"cam02-261213-140000.m4v", "cam02-261213-140100.m4v", "cam02-261213-140200.m4v"}},
        {"cam=002+ymd=261213+from=14-08-00+to=24-08-00",
         {"cam02-261213-140800.m4v", "cam02-261213-140900.m4v"}},
        {"cam=002+ymd=261212+from=13-00-00+to=15-00-00", {}},
        {"cam=009+ymd=261213+from=13-00-00+to=15-00-00", {}},
        // Around recorder midnight: the day before to 23:59:59, then the day itself from 00:00.
        {"cam=005+ymd=261213+from=23-10-05+to=23-59-59", {"cam05-261213-235900.m4v"}},
        {"cam=005+ymd=261214+from=00-00-00+to=01-10-05", {"cam05-261214-000000.m4v"}},
    };
    // Every archived file is one minute long, and each file holds the whole clip, so each is
    // larger than 1000 bytes.
    for (const auto& c : cases) {
        auto entries = list(c.query);
        std::vector<std::string> names;
        for (const auto& e : entries) {
            names.push_back(e.name);
            EXPECT_EQ(e.duration, 60);
            EXPECT_GT(e.size, 1000);
        }
        EXPECT_EQ(names, c.names) << c.query;
    }
    // A span of zero length that starts exactly at a file's start still lists that file. Its start
    // is kFirst plus the 8 h offset, 28800 s.
    auto first = list("cam=002+ymd=261213+from=14-00-00+to=14-00-00");
    ASSERT_EQ(first.size(), 1u);
    // The start is the recorder's clock written as UTC: 14:00:00, as the file's name says.
    EXPECT_EQ(first[0].start, kFirst + 8 * 3600);
}

TEST_F(FilesServiceTest, DownloadServesTheListedBytes) {
    // The 14:01 file starts at the span's end and is still listed, so there are two entries.
    auto entries = list("cam=002+ymd=261213+from=14-00-00+to=14-01-00");
    ASSERT_EQ(entries.size(), 2u);
    // The padded and unpadded camera numbers must both reach the same file, with exactly the size
    // the list gave.
    for (const char* camno : {"002", "2"}) {
        auto res = download(entries[1].name, camno);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(static_cast<long long>(res->body.size()), entries[1].size);
        EXPECT_EQ(res->body, service_->fileBytes(2, entries[1].name));
    }
    // Recordings of different files differ (their start time is in them).
    EXPECT_NE(service_->fileBytes(2, entries[0].name), service_->fileBytes(2, entries[1].name));
    // 15:00 lies past the ten files (14:00 to 14:09).
    auto missing = download("cam02-261213-150000.m4v");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // An existing name under another camera is still not found, because the camera is part of the
    // lookup.
    auto otherCamera = download(entries[0].name, "003");
    ASSERT_TRUE(otherCamera);
    EXPECT_EQ(otherCamera->status, 404);
    // A list query without ymd, from and to is refused.
    auto bad = client_->Get("/rmapi/qrw/listfile?cam=002");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(FilesServiceTest, DownloadFaults) {
    const std::string name = "cam02-261213-140300.m4v";
    const std::string whole = service_->fileBytes(2, name);
    ASSERT_FALSE(whole.empty());
    for (int status : {404, 401}) {
        // The last field is the count: the fault hits one request and is then gone.
        service_->setFault({FilesFault::Kind::Status, status, 1});
        auto res = download(name);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status);
        res = download(name);  // the fault was for one request
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    // The download goes through a streaming receiver, so the bytes that arrived before the cut are
    // kept.
    service_->setFault({FilesFault::Kind::CutShort, 0, 1});
    std::string received;
    auto cut =
        client_->Get("/lib/php/fun_getfile.php?camno=2&year=26&mon=12&day=13&filename=" + name,
                     [&](const char* data, std::size_t n) {
                         received.append(data, n);
                         return true;
                     });
    // A cut may show up as a failed request or as a short body; either way the download must not
    // look complete.
    EXPECT_FALSE(cut && cut->status == 200 && received.size() == whole.size());
    EXPECT_LT(received.size(), whole.size());

    service_->setFault({FilesFault::Kind::ShortLength, 0, 1});
    auto shortened = download(name);
    ASSERT_TRUE(shortened);
    EXPECT_EQ(shortened->status, 200);
    // The reply claims success but carries the first half, by integer division: 2001 bytes would
    // give 1000.
    EXPECT_EQ(shortened->body, whole.substr(0, whole.size() / 2));
}

TEST_F(FilesServiceTest, HostileNamesAreListedAndServed) {
    // The fault has to hold for both requests below, the list and the download.
    service_->setFault({FilesFault::Kind::HostileNames, 0, -1});
    auto entries = list("cam=002+ymd=261213+from=14-00-00+to=14-00-30");
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // The real file comes first, then the hostile names in the order hostileFileNames() gives
    // them.
    std::vector<std::string> expected{"cam02-261213-140000.m4v"};
    for (const auto& h : standin::hostileFileNames()) expected.push_back(h);
    EXPECT_EQ(names, expected);
    // URL encoding is off, so the '/' in the name is sent as it is.
    auto res = download("sub/inner.kv3");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.size(), 64u);
}

// After ':' comes the status and after '#' the count; the other kinds are bare words. A
// non-numeric status or an unknown word is refused. The same object is reused across calls.
TEST(FilesFaultText, Parses) {
    FilesFault f;
    ASSERT_TRUE(FilesFault::parse("status:401#2", f));
    EXPECT_EQ(f.kind, FilesFault::Kind::Status);
    EXPECT_EQ(f.status, 401);
    EXPECT_EQ(f.times, 2);
    ASSERT_TRUE(FilesFault::parse("cut", f));
    EXPECT_EQ(f.kind, FilesFault::Kind::CutShort);
    ASSERT_TRUE(FilesFault::parse("short-length", f));
    ASSERT_TRUE(FilesFault::parse("hostile-names", f));
    EXPECT_EQ(f.kind, FilesFault::Kind::HostileNames);
    EXPECT_FALSE(FilesFault::parse("status:abc", f));
    EXPECT_FALSE(FilesFault::parse("nonsense", f));
}

}  // namespace
