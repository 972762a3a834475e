// The playback form's transport in the page host against the stand-in recorder on 127.0.0.1:
// the snapshot, download and camera selection commands give playback back at the speed they
// found it, also when they have nothing to show; after Last the minute slider follows playback
// again, so Next goes on from where playback is; Last and Next show their steps; a pane whose
// camera has no recordings is cleared when the panes are opened; the slider's minute caption
// sits below the pointer.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "forms/playback/pane_pacer.h"
#include "forms/playback/tests/form_steps.h"
#include "forms/playback/tests/reeldesk_fixture.h"

using namespace reeldesk::testing;

namespace {

class ReeldeskTransport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registerServers()); }
};

TEST_F(ReeldeskTransport, DialogsGiveBackTheSpeedTheyFound) {
    Recorder recorder(playingArchive(2, 320, 240, 3), 2);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(playCamerasOneAndTwo(form));
    ASSERT_EQ(form.click("fast"), S_OK);
    ASSERT_EQ(form.read("speed"), "1.5x");

    struct Command {
        const char* name;
        const char* click;
        const char* dialog;
        const char* button;  // the one that closes it
    };
    const Command commands[] = {
        {"snapshot viewer, Exit", "snapshot", "FORM_SaveImage", "ImageBtn1"},
        {"download dialog, Exit", "download", "FORM_Download", "ImageBtn1"},
        {"camera selection, Confirm", "selcam", "FORM_SelCam", "ImageBtn1"},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        bool shown = false;
        onDialog(c.dialog, [&](QWidget* d) {
            shown = true;
            clickChild(d, c.button);
        });
        ASSERT_EQ(form.click(c.click), S_OK);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(playsOn(form, 2)) << "playback did not resume";
        EXPECT_EQ(form.read("speed"), "1.5x");
        EXPECT_EQ(form.read("word"), "PLAY");
    }

    // Nothing to show (no camera in the first pane): "Not available", and playback goes on at
    // its speed.
    ASSERT_EQ(form.click("cameras", ""), S_OK);
    for (const char* click : {"snapshot", "download"}) {
        SCOPED_TRACE(click);
        std::vector<std::string> texts;
        answerNextMessageBox(&texts);
        ASSERT_EQ(form.click(click), S_OK);
        EXPECT_EQ(texts, std::vector<std::string>{"Not available"});
        EXPECT_TRUE(form.waitFor([&] { return form.read("suspended") == "0"; }));
        EXPECT_EQ(form.read("speed"), "1.5x");
        EXPECT_EQ(form.read("word"), "PLAY");
    }
}

// The time shown (hh:mm:ss of "hh:mm:ss.mmm") once it has reached `at`.
bool reaches(FormPage& form, const std::string& at) {
    return form.waitFor([&] { return form.read("time").substr(0, 8) >= at; }, 120000);
}

TEST_F(ReeldeskTransport, AfterLastTheSliderFollowsAndNextGoesForward) {
    Recorder recorder(playingArchive(1, 320, 240, 6), 1);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(playOneCamera(form));
    ASSERT_EQ(form.click("minute", "3"), S_OK);
    ASSERT_TRUE(reaches(form, "14:03:00")) << form.read("time");
    ASSERT_EQ(form.click("last"), S_OK);
    EXPECT_EQ(form.readInt("slider"), 2);
    ASSERT_TRUE(form.waitFor([&] { return form.read("time").substr(0, 5) == "14:02"; }))
        << form.read("time");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(form.click("fast"), S_OK);
    ASSERT_TRUE(reaches(form, "14:03:10")) << form.read("time");
    EXPECT_EQ(form.readInt("slider"), 3) << "the slider stopped following playback";

    const std::string at = form.read("time").substr(0, 8);
    ASSERT_EQ(form.click("next"), S_OK);
    EXPECT_EQ(form.readInt("slider"), 4);
    std::string earliest = at;
    ASSERT_TRUE(form.waitFor(
        [&] {
            const std::string t = form.read("time").substr(0, 8);
            earliest = std::min(earliest, t);
            return t >= "14:04:00";
        },
        120000))
        << form.read("time");
    EXPECT_EQ(earliest, at) << "Next went back in time";
}

// The words the hidden state label shows while `click` runs (each change once).
std::vector<std::string> wordsDuring(FormPage& form, const char* click, qint64* ms) {
    std::vector<std::string> words;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::string w = form.read("word");
        if (words.empty() || words.back() != w) words.push_back(w);
    });
    poll.start(5);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(form.click(click), S_OK);
    *ms = clock.elapsed();
    poll.stop();
    const std::string w = form.read("word");
    if (words.empty() || words.back() != w) words.push_back(w);
    return words;
}

TEST_F(ReeldeskTransport, LastAndNextShowTheirStepsWithPauses) {
    Recorder recorder(playingArchive(1, 320, 240, 3), 1);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(playOneCamera(form));
    struct Step {
        const char* click;
        std::vector<std::string> words;
    };
    const Step steps[] = {
        {"next", {"FF", "FF.", "FF...", "PLAY"}},
        {"last", {"RR", "RR.", "RR...", "PLAY"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click);
        ASSERT_TRUE(playsOn(form, 1));
        qint64 ms = 0;
        std::vector<std::string> words = wordsDuring(form, s.click, &ms);
        // What the label showed before the click is not part of the step.
        if (!words.empty() && words.front() == "PLAY") words.erase(words.begin());
        EXPECT_EQ(words, s.words);
        EXPECT_GE(ms, 300) << "three pauses of 100 ms";
    }
}

TEST_F(ReeldeskTransport, APaneWhoseCameraHasNoRecordingsIsCleared) {
    // Cameras 1 and 2 record; the recorder's camera 3 has nothing.
    Recorder recorder(playingArchive(2, 320, 240, 3), 3);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(playCamerasOneAndTwo(form));
    ASSERT_TRUE(form.waitFor([&] { return form.readInt("lit:1") > 0; }))
        << "the second pane shows no picture to begin with";

    ASSERT_EQ(form.click("cameras", "1,3"), S_OK);
    ASSERT_EQ(form.readInt("camera:1"), 3);
    ASSERT_EQ(form.click("minute", "1"), S_OK);
    EXPECT_TRUE(form.waitFor([&] { return form.readInt("lit:1") == 0; }, 20000))
        << "the pane of the camera without recordings still shows the last picture";
    EXPECT_GT(form.readInt("lit:0"), 0) << "the first pane keeps its picture";
}

TEST_F(ReeldeskTransport, APaneWithoutRecordingsDoesNotHoldTheOthersBack) {
    // Cameras 1 and 2 record; the recorder's camera 3 has nothing: its pane is cleared and never
    // reports readiness or frames, and the pane of camera 1 plays on without it.
    Recorder recorder(playingArchive(2, 320, 240, 3), 3);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(playCamerasOneAndTwo(form));
    ASSERT_EQ(form.click("cameras", "1,3"), S_OK);
    ASSERT_EQ(form.readInt("shown"), 2);
    for (const char* minute : {"1", "0"}) {
        SCOPED_TRACE(minute);
        ASSERT_EQ(form.click("minute", minute), S_OK);
        EXPECT_TRUE(playsOn(form, 1)) << "suspended " << form.read("suspended");
        EXPECT_EQ(form.read("word"), "PLAY");
    }
    // Stop and Play start again at minute 0 and play on.
    ASSERT_EQ(form.click("stop"), S_OK);
    ASSERT_EQ(form.click("play"), S_OK);
    EXPECT_TRUE(
        form.waitFor([&] { return form.readInt("state") == reeldesk::PLAYBACKSTATE_PLAY; }));
    EXPECT_TRUE(playsOn(form, 1));
}

TEST_F(ReeldeskTransport, TheSlidersMinuteCaptionSitsBelowThePointer) {
    Recorder recorder(playingArchive(1, 320, 240, 1), 1);
    FormPage form(recorder.port());
    ASSERT_TRUE(form.opened());
    const std::string at = form.read("sliderAt");
    const int left = std::atoi(at.c_str()), top = std::atoi(at.c_str() + at.find(',') + 1);
    struct Point {
        int x, y;
    };
    for (const Point p : {Point{0, 0}, Point{40, 7}, Point{300, 19}}) {
        ASSERT_EQ(form.click("slidermove", std::to_string(p.x) + "," + std::to_string(p.y)), S_OK);
        const std::string panel = form.read("sliderPanel");
        EXPECT_EQ(panel.substr(0, panel.rfind(',')),
                  std::to_string(p.x + left + 10) + "," + std::to_string(p.y + top + 24))
            << p.x << "," << p.y;
    }
}

}  // namespace
