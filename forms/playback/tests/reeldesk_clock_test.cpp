// One clock from the stand-in recorder to the playback form: a camera recorded at 14:00 on the
// recorder's clock is listed at 14:00 in the calendar, and while it plays the form shows the very
// time that the recorder drew into the picture of the frame with that time. The recording is one
// file whose clip covers it all, so every frame's picture shows its own time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "forms/playback/reeldesk_itf.h"
#include "forms/playback/tests/reeldesk_fixture.h"
#include "tools/samplemaker/include/samplevideo/sample_video.h"

using namespace reeldesk::testing;

namespace {

constexpr int kFps = 25;
constexpr int kSeconds = 12;

// Camera 1 (archive camera 0): one file from 14:00:00 at the recorder, kSeconds long.
std::shared_ptr<standin::PlaybackArchive> clockArchive() {
    nvr::samplevideo::Options o;
    o.camera = 1;
    o.width = 320;
    o.height = 240;
    o.fps = kFps;
    o.gop = kFps;
    // The picture shows the recorder's clock.
    o.startTime = kDayStart + standin::recorderClockOffset("out");
    nvr::samplevideo::SampleEncoder encoder(o);
    auto clip = std::make_shared<standin::VideoClip>();
    clip->width = o.width;
    clip->height = o.height;
    nvr::samplevideo::EncodedFrame frame;
    for (int i = 0; i < kSeconds * kFps && encoder.next(&frame); ++i) {
        clip->frames.push_back(frame.data);
        clip->key.push_back(frame.key);
        clip->drawnTimes.push_back(nvr::samplevideo::overlayText(o, i).back());
    }
    auto archive = std::make_shared<standin::PlaybackArchive>();
    standin::addCameraRecordings(*archive, 0, kDayStart, 1, kSeconds, kFps, clip);
    return archive;
}

}  // namespace

TEST(ReeldeskClock, TheFormShowsTheTimeDrawnIntoThePictureAndTheCalendarHour) {
    // The servers from the build's library folder (the test launcher names it), each failure
    // with its reason.
    const char* libDir = std::getenv("SUITE_LIB_DIR");
    ASSERT_NE(libDir, nullptr);
    for (const char* name : {"blitpane", "tapedeck5", "infolink", "reeldesk"}) {
        std::string error;
        const std::string path = std::string(libDir) + "/" + name + ".so";
        ASSERT_EQ(nvr::registerServerLibrary(path, false, &error), S_OK) << name << ": " << error;
    }
    auto archive = clockArchive();
    const standin::RecordingFile& file = archive->files(0)->front();
    ASSERT_EQ(file.clip->size(), static_cast<std::size_t>(kSeconds * kFps));
    EXPECT_EQ(file.name, "cam00-261213-140000.m4v");
    EXPECT_EQ(file.drawnTime(0), "14:00:00.00");

    Recorder recorder(archive, 1);
    ASSERT_GT(recorder.port(), 0);
    FormPage form(recorder.port());
    ASSERT_TRUE(form.opened());
    ASSERT_TRUE(form.waitFor([&] { return !form.read("dates").empty(); }));
    EXPECT_EQ(form.read("dates"), "2026-12-13");
    ASSERT_EQ(form.click("date", "261213"), S_OK);
    // The calendar's hour is the hour of the picture.
    ASSERT_TRUE(form.waitFor([&] { return form.read("hours") == "14:00"; })) << form.read("hours");

    const std::string before = form.read("time");  // the label's text before any frame
    ASSERT_EQ(form.click("hour", "14"), S_OK);
    std::string minute0(60, '0');
    minute0[59] = '1';
    EXPECT_EQ(form.read("minuteMap:1"), minute0);
    ASSERT_TRUE(form.waitFor([&] { return form.read("time") != before; }))
        << "no play time shown; status " << form.read("status");
    // Sample the shown time while the recording plays to its end.
    int samples = 0;
    int lastFrame = -1;
    const bool ended = form.waitFor(
        [&] {
            const std::string shown = form.read("time");
            int h = 0, m = 0, s = 0, ms = 0;
            if (std::sscanf(shown.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4) return false;
            // The frame of the recording that has this time, and what its picture shows.
            const int n = ((h * 3600 + m * 60 + s - 14 * 3600) * 1000 + ms) / (1000 / kFps);
            EXPECT_TRUE(n >= 0 && n < kSeconds * kFps)
                << "the form shows " << shown << ", a time no frame of the recording has";
            if (n < 0 || n >= kSeconds * kFps) return true;
            char drawn[32];
            std::snprintf(drawn, sizeof drawn, "%02d:%02d:%02d.%02d", h, m, s, ms / (1000 / kFps));
            EXPECT_EQ(ms % (1000 / kFps), 0) << shown;
            EXPECT_EQ(file.drawnTime(n), drawn) << "the form shows " << shown;
            EXPECT_GE(n, lastFrame) << "the shown time went back";
            if (n != lastFrame) ++samples;
            lastFrame = n;
            return form.read("word") == "STOP";
        },
        120000);
    EXPECT_TRUE(ended) << "the recording did not play to its end; last shown " << form.read("time");
    EXPECT_GE(samples, 5);
    EXPECT_EQ(lastFrame, kSeconds * kFps - 1) << "the last frame shown";
    // The hour list followed the shown time and stayed on the picked hour.
    EXPECT_EQ(form.readInt("currentHour"), 14);
}
