// The information control against the stand-in recorder's information API: the calendar read
// through the control matches, minute by minute, the recordings the stand-in's playback archive
// holds (a month change, a clock change with its repeated hour, a camera without recordings), in
// both recorder generations; the event log reads back; a failing minute map reports code 1.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "controls/link/tests/infolink_fixture.h"
#include "platform/base/utc_seconds.h"
#include "tools/recorder/info_service.h"
#include "tools/recorder/playback/tests/archive_scenes.h"

namespace {

using infotest::Info;

// A recorded minute: camera, local year, month, day, hour, minute, daylight tag.
using Minute = std::tuple<int, int, int, int, int, int, std::string>;

class InfoEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        auto clip = std::make_shared<standin::VideoClip>();
        clip->frames = {{0, 0, 1, 0xB6}};
        clip->key = {true};
        archive_ = std::make_shared<standin::PlaybackArchive>();
        // Camera 0 across a month change (local time UTC+8), files of 90 s.
        standin::addCameraRecordings(*archive_, 0, nvr::utcSeconds(2026, 11, 30, 15, 57, 30), 4, 90,
                                     1, clip);
        // Camera 1 through the end of daylight saving: 02:10-02:30 with the clock an hour ahead,
        // then 01:30-02:15 again on standard time.
        standin::addRecordingsAcrossTheClockChange(*archive_, 1, clip);
        // Camera 2 has no recordings.
        service_ = std::make_shared<standin::InfoService>(archive_, 3);
        service_->mount(recorder_, service_);
        recorder_.addRoute("GET", "/rmapi/info/productinfo.php",
                           [this](const httplib::Request&, httplib::Response& r) {
                               r.set_content(infotest::productInfo(version_), "text/xml");
                           });
        ASSERT_GT(recorder_.start(), 0);
    }
    void TearDown() override { recorder_.stop(); }

    // The minutes the archive's files cover, in recorder local time; tags kept or all "out".
    std::set<Minute> recorded(bool withTags) const {
        std::set<Minute> out;
        for (int c = 0; c < 3; ++c) {
            const auto* files = archive_->files(c);
            if (!files) continue;
            for (const auto& f : *files) {
                const std::int64_t offset = 8 * 3600 + (f.daylight == "out" ? 0 : 3600);
                for (std::int64_t s = f.startSeconds; s < f.endTime(); ++s) {
                    std::time_t local = static_cast<std::time_t>(s + offset);
                    std::tm tm{};
                    gmtime_r(&local, &tm);
                    out.insert({c, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                tm.tm_min, withTags ? f.daylight : "out"});
                }
            }
        }
        return out;
    }

    // The minutes the control's calendar marks, read through its accessors.
    std::set<Minute> calendar(bool newGeneration) {
        std::set<Minute> out;
        for (LONG c = 0; c < 3; ++c) {
            LONG dates = -1;
            EXPECT_EQ(info_->GetAvailableDateCount(c, &dates), S_OK);
            for (LONG d = 0; d < dates; ++d) {
                LONG y, m, day, hours = -1;
                EXPECT_EQ(info_->GetAvailableDate(c, d, &y, &m, &day), S_OK);
                EXPECT_EQ(info_->GetAvailableTimeCount(c, d, &hours), S_OK);
                for (LONG t = 0; t < hours; ++t) {
                    LONG hour, minute;
                    BSTR daylight = nullptr, map = nullptr;
                    EXPECT_EQ(info_->GetAvailableTime(c, d, t, &hour, &minute, &daylight), S_OK);
                    EXPECT_EQ(info_->GetAvailableMinute(c, d, t, &map), S_OK);
                    const std::string tag = Info::text(daylight);
                    const std::string minutes = Info::text(map);
                    EXPECT_EQ(minutes.size(), 60u);
                    // The form reads minute m as character 59 - m in both generations.
                    for (int mm = 0; mm < 60 && minutes.size() == 60; ++mm)
                        if (minutes[59 - mm] == '1')
                            out.insert({c, y, m, day, hour, mm, newGeneration ? tag : "out"});
                }
            }
        }
        return out;
    }

    std::shared_ptr<standin::PlaybackArchive> archive_;
    std::shared_ptr<standin::InfoService> service_;
    standin::StandinRecorder recorder_;
    std::string version_ = "1.31";
    Info info_;
};

TEST_F(InfoEndToEnd, CalendarMatchesTheRecordingsInBothGenerations) {
    for (const char* version : {"1.31", "1.32"}) {
        const bool newGeneration = std::string(version) == "1.32";
        version_ = version;
        info_.connect(recorder_.port());
        ASSERT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateProductDone})) << version;
        ASSERT_EQ(info_->GetInfo(InfoMinutes), S_OK);
        ASSERT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateMinutesDone})) << version;
        const std::set<Minute> expected = recorded(newGeneration);
        EXPECT_EQ(calendar(newGeneration), expected) << version;
        // The archive really has both months and the repeated hour.
        LONG dates = 0, hours = 0;
        EXPECT_EQ(info_->GetAvailableDateCount(0, &dates), S_OK);
        EXPECT_EQ(dates, 2) << version;
        EXPECT_EQ(info_->GetAvailableTimeCount(1, 0, &hours), S_OK);
        EXPECT_EQ(hours, newGeneration ? 3 : 2) << version;
        EXPECT_EQ(info_->GetAvailableDateCount(2, &dates), S_OK);
        EXPECT_EQ(dates, 0) << version;
    }
}

TEST_F(InfoEndToEnd, EventLogReadsBack) {
    version_ = "1.32";
    info_.connect(recorder_.port());
    info_.takeCodes();
    service_->setLog({"2026-12-13 14:02:11 motion <cam 1>", "2026-12-13 14:03:00 \"video loss\""});
    std::array<BYTE, kLogRecordSize> record{};
    BSTR log = nullptr;
    ASSERT_EQ(info_->GetLog(record.data(), nvr::Bstr("english").get(), &log), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateLogDone}));
    EXPECT_EQ(Info::text(log),
              "2026-12-13 14:02:11 motion <cam 1>\n2026-12-13 14:03:00 \"video loss\"\n");
}

TEST_F(InfoEndToEnd, FaultKnobsReachTheControl) {
    info_.connect(recorder_.port());
    info_.takeCodes();
    standin::Fault fault;
    fault.kind = standin::Fault::Kind::Status;
    fault.status = 500;
    fault.pathPrefix = "/lib/php/fun_scanmap.php";
    fault.times = 1;
    recorder_.setFault(fault);
    ASSERT_EQ(info_->GetInfo(InfoMinutes), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateMinutesMissing}));
    fault.kind = standin::Fault::Kind::Status;
    fault.status = 401;
    fault.pathPrefix = "/class/fun_camname.php";
    recorder_.setFault(fault);
    ASSERT_EQ(info_->GetInfo(InfoCameras), S_OK);
    EXPECT_EQ(info_.takeCodes(), (std::vector<LONG>{UpdateUnauthorized}));
}

}  // namespace
