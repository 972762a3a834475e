// The playback form in the page host against the stand-in recorder on 127.0.0.1: the start-up runs
// once and loads the calendar; a day with a clock change lists its repeated hour twice and plays
// each occurrence's minutes; a recording across midnight lists its hours on both days; 4 and 16
// panes play in step; pause, resume, stop and play again; the camera selection dialog from the
// Camera button sets the panes' cameras and plays them; the download dialog from the Save File
// button fetches the shown cameras' recordings.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "forms/playback/pane_layout.h"
#include "forms/playback/pane_pacer.h"
#include "forms/playback/tests/form_steps.h"
#include "forms/playback/tests/reeldesk_fixture.h"
#include "platform/base/tests/run_command.h"
#include "platform/base/utc_seconds.h"
#include "platform/forms/tests/file_dialog_answer.h"
#include "tools/recorder/playback/tests/archive_scenes.h"

using namespace reeldesk::testing;
using nvr::testing::outputOf;

namespace {

// Minute m recorded for m in [from, to): the map holds minute m at character 59 - m.
std::string minutes(int from, int to) {
    std::string map(60, '0');
    for (int m = from; m < to; ++m) map[59 - m] = '1';
    return map;
}

class ReeldeskForm : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registerServers()); }
};

TEST_F(ReeldeskForm, StartUpOnceAndSelectionOfHoursAndMinutes) {
    auto clip = std::make_shared<standin::VideoClip>();
    clip->frames = {{0, 0, 1, 0xB6}};
    clip->key = {true};
    auto archive = std::make_shared<standin::PlaybackArchive>();
    // Camera 1: the clock goes back at 03:00 daylight time on 2026-10-25 (UTC+9 -> UTC+8):
    // 02:10-02:30 daylight time, then 01:30-02:15 standard time.
    standin::addRecordingsAcrossTheClockChange(*archive, 0, clip);
    // Camera 2: 23:58 on 2026-11-02 to 00:03 on 2026-11-03 (recorder time).
    standin::addCameraRecordings(*archive, 1, nvr::utcSeconds(2026, 11, 2, 15, 58), 5, 60, 1, clip);
    // Camera 3 records nothing.
    Recorder recorder(archive, 3);
    ASSERT_GT(recorder.port(), 0);

    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(waitForCalendar(form));
    const std::string dates = form.read("dates");
    for (const char* d : {"2026-10-25", "2026-11-02", "2026-11-03"})
        EXPECT_NE(dates.find(d), std::string::npos) << dates;
    EXPECT_EQ(form.read("host"), "127.0.0.1");
    EXPECT_EQ(form.readInt("port"), recorder.port());
    // Hiding and showing the page again does not start the form again.
    form.page().window()->hide();
    form.page().window()->show();
    form.waitFor([] { return false; }, 300);
    EXPECT_EQ(recorder.productRequests(), 1);

    // The day of the clock change: the repeated hour twice, each with its own minutes.
    ASSERT_EQ(form.click("date", "261025"), S_OK);
    ASSERT_TRUE(form.waitFor([&] {
        return form.read("hours").find("02:00 ") != std::string::npos;
    })) << form.read("hours")
        << " / " << form.read("status");
    EXPECT_EQ(form.read("hours"), "01:00|02:00|02:00 \u2605");
    EXPECT_EQ(form.readInt("repeatedHour"), 2);
    ASSERT_EQ(form.click("hour", "2"), S_OK);
    EXPECT_EQ(form.read("playingDate"), "261025");
    EXPECT_EQ(form.readInt("state"), reeldesk::PLAYBACKSTATE_PLAY);
    EXPECT_EQ(form.readInt("daylightSlot"), 2);
    EXPECT_EQ(form.read("minuteMap:1"), minutes(10, 30));
    ASSERT_EQ(form.click("hour", "2*"), S_OK);
    EXPECT_EQ(form.readInt("daylightSlot"), 3);
    EXPECT_EQ(form.read("minuteMap:1"), minutes(0, 15));
    ASSERT_EQ(form.click("hour", "1"), S_OK);
    EXPECT_EQ(form.read("minuteMap:1"), minutes(30, 60));
    EXPECT_EQ(form.read("minuteMap:3"), "") << "a camera without recordings has no map";

    // The panes of the played day become ready and the resume shows that day in the calendar
    // again; stopped, they stay where they are while other days are looked at.
    ASSERT_TRUE(form.waitFor([&] { return form.read("suspended") == "0"; }));
    ASSERT_EQ(form.click("stop"), S_OK);
    EXPECT_EQ(form.readInt("state"), reeldesk::PLAYBACKSTATE_STOP);

    // Across midnight: camera 2's hours on both days.
    ASSERT_EQ(form.click("cameras", "2"), S_OK);
    ASSERT_EQ(form.click("date", "261102"), S_OK);
    ASSERT_TRUE(form.waitFor([&] { return form.read("hours") == "23:00"; })) << form.read("hours");
    ASSERT_EQ(form.click("date", "261103"), S_OK);
    ASSERT_TRUE(form.waitFor([&] { return form.read("hours") == "00:00"; })) << form.read("hours");
    ASSERT_EQ(form.click("hour", "0"), S_OK);
    EXPECT_EQ(form.read("minuteMap:2"), minutes(0, 3));
    EXPECT_EQ(form.readInt("daylightSlot"), 0);
}

// The spread of the panes' frame times (next frame, as each last reported it).
// The panes' next frame times, for a failure's message (an ended pane shows as 1874919423,
// 0x6FC0FFFF).
std::string frameTimes(FormPage& form, int panes) {
    std::string out;
    for (int i = 0; i < panes; ++i)
        out += (i ? "," : "") + form.read("frameTime:" + std::to_string(i));
    return out;
}

int frameTimeSpread(FormPage& form, int panes) {
    std::vector<std::int32_t> t;
    for (int i = 0; i < panes; ++i) t.push_back(form.readInt("frameTime:" + std::to_string(i)));
    std::int32_t lo = t[0], hi = t[0];
    for (auto v : t) {
        if (static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                      static_cast<std::uint32_t>(lo)) < 0)
            lo = v;
        if (static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                      static_cast<std::uint32_t>(hi)) > 0)
            hi = v;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(hi) -
                                     static_cast<std::uint32_t>(lo));
}

// The panes where the layout table puts them inside the pane area.
void expectLayout(FormPage& form, int split, bool single, int enlarged) {
    const std::string border = form.read("border");
    const int w = std::atoi(border.c_str());
    const int h = std::atoi(border.c_str() + border.find(',') + 1);
    const reeldesk::PaneRects rects = reeldesk::layoutPlayers(split, single, enlarged, w, h);
    for (int i = 0; i < reeldesk::kPaneCount; ++i) {
        const auto& r = rects[i];
        const std::string want = r.visible
                                     ? std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                           std::to_string(r.width) + "," + std::to_string(r.height)
                                     : "";
        EXPECT_EQ(form.read("rect:" + std::to_string(i)), want)
            << split << " panes, pane " << i + 1 << " in " << border;
    }
}

TEST_F(ReeldeskForm, FourAndSixteenPanesPlayInStep) {
    Recorder recorder(playingArchive(16, 320, 240, 3), 16);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(showRecordingDay(form));

    for (int layout : {4, 16}) {
        ASSERT_NO_FATAL_FAILURE(setSplit(form, layout));
        std::string cams;
        for (int c = 1; c <= layout; ++c) cams += (c > 1 ? "," : "") + std::to_string(c);
        ASSERT_EQ(form.click("cameras", cams), S_OK);
        ASSERT_EQ(form.readInt("shown"), layout);
        const auto before = frames(form, layout);
        ASSERT_EQ(form.click("hour", "14"), S_OK);
        ASSERT_TRUE(
            form.waitFor([&] { return allAtLeast(frames(form, layout), before, 50); }, 120000))
            << layout << " panes did not play";
        // In step: the panes' next frames lie within one frame period of each other.
        for (int sample = 0; sample < 20; ++sample) {
            EXPECT_LE(frameTimeSpread(form, layout), 40)
                << layout << " panes, sample " << sample << "; frame times "
                << frameTimes(form, layout) << "; status \"" << form.read("status") << "\"";
            form.waitFor([] { return false; }, 37);
        }
        const auto n = frames(form, layout);
        EXPECT_LE(*std::max_element(n.begin(), n.end()) - *std::min_element(n.begin(), n.end()) -
                      (*std::max_element(before.begin(), before.end()) -
                       *std::min_element(before.begin(), before.end())),
                  2);
        EXPECT_EQ(form.read("word"), "PLAY");
        expectLayout(form, layout, false, 0);
    }
    // A double click enlarges a pane and a second one gives the grid back; zoom to fit.
    ASSERT_EQ(form.click("dblclick", "5"), S_OK);
    EXPECT_EQ(form.read("single"), "1");
    expectLayout(form, 16, true, 5);
    ASSERT_EQ(form.click("dblclick", "5"), S_OK);
    EXPECT_EQ(form.read("single"), "0");
    expectLayout(form, 16, false, 0);
    ASSERT_EQ(form.click("zoomfit"), S_OK);
    EXPECT_EQ(form.readInt("zoom"), reeldesk::kZoomFit);
    EXPECT_EQ(form.read("margins"), "0,0");
    expectLayout(form, 16, false, 0);

    // Pause holds every pane; pressing it again resumes; Stop and Play start again at minute 0.
    ASSERT_EQ(form.click("pause"), S_OK);
    EXPECT_EQ(form.readInt("state"), reeldesk::PLAYBACKSTATE_PAUSE);
    EXPECT_TRUE(staysPaused(form, 16));
    ASSERT_EQ(form.click("pause"), S_OK);
    EXPECT_EQ(form.readInt("state"), reeldesk::PLAYBACKSTATE_PLAY);
    ASSERT_TRUE(advances(form, 16, 10));
    ASSERT_EQ(form.click("stop"), S_OK);
    EXPECT_EQ(form.readInt("state"), reeldesk::PLAYBACKSTATE_STOP);
    ASSERT_EQ(form.click("play"), S_OK);
    ASSERT_TRUE(
        form.waitFor([&] { return form.readInt("state") == reeldesk::PLAYBACKSTATE_PLAY; }));
    ASSERT_TRUE(advances(form, 16, 25));
}

void onSelCamDialog(std::function<void(QWidget*)> act) { onDialog("FORM_SelCam", std::move(act)); }

TEST_F(ReeldeskForm, CameraSelectionDialogSetsThePanesAndPlays) {
    Recorder recorder(playingArchive(8, 320, 240, 3), 8);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(startHour(form, 4, "1,2,3,4"));

    // Exit changes nothing.
    onSelCamDialog([](QWidget* d) {
        clickChild(d, "CHECKBOX_cam7");
        clickChild(d, "ImageBtn2");
    });
    ASSERT_EQ(form.click("selcam"), S_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form.readInt("camera:" + std::to_string(i)), i + 1);

    // Ticking 5 and 6 replaces cameras 1 and 2; an 8-camera recorder shows two panels.
    bool panels[4] = {};
    onSelCamDialog([&](QWidget* d) {
        for (int p = 0; p < 4; ++p) {
            auto* panel = d->findChild<QWidget*>("PANEL_caminfo" + QString::number(p + 1));
            panels[p] = panel && !panel->isHidden();
        }
        clickChild(d, "CHECKBOX_cam5");
        clickChild(d, "CHECKBOX_cam6");
        clickChild(d, "ImageBtn1");
    });
    ASSERT_EQ(form.click("selcam"), S_OK);
    EXPECT_TRUE(panels[0] && panels[1]);
    EXPECT_FALSE(panels[2] || panels[3]);
    const int want[] = {3, 4, 5, 6};  // sorted by camera
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form.readInt("camera:" + std::to_string(i)), want[i]) << "pane " << i + 1;
    EXPECT_EQ(form.readInt("shown"), 4);
    EXPECT_EQ(form.read("word"), "PLAY");
    EXPECT_EQ(form.readInt("currentHour"), 14);
    ASSERT_TRUE(advances(form, 4, 25)) << "the chosen cameras did not play";
}

// The snapshot viewer freezes the panes while it is open; leaving it resumes playback only when
// it was playing; "Not available" (no camera in pane 1) leaves the form consistent the same way.
TEST_F(ReeldeskForm, SnapshotResumesOnlyWhatWasPlaying) {
    Recorder recorder(playingArchive(4, 320, 240, 3), 4);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(playCamerasOneAndTwo(form));

    // Playing: four pictures, the panes hold still while the viewer is open, then play on.
    int shownPictures = 0;
    auto held = ::testing::AssertionFailure() << "the viewer did not show";
    onDialog("FORM_SaveImage", [&](QWidget* d) {
        for (int i = 1; i <= 16; ++i) {
            auto* image = d->findChild<QWidget*>("IMAGE_Snapshot" + QString::number(i));
            shownPictures += image && !image->isHidden() ? 1 : 0;
        }
        held = holdsStill(form, 2, 400);
        clickChild(d, "ImageBtn1");
    });
    ASSERT_EQ(form.click("snapshot"), S_OK);
    EXPECT_EQ(shownPictures, 4);
    EXPECT_TRUE(held) << "the panes advanced while the viewer was open";
    EXPECT_TRUE(advances(form, 2, 10)) << "playback did not resume";
    EXPECT_EQ(form.read("word"), "PLAY");

    // Paused: it stays paused.
    ASSERT_EQ(form.click("pause"), S_OK);
    ASSERT_EQ(form.readInt("state"), reeldesk::PLAYBACKSTATE_PAUSE);
    onDialog("FORM_SaveImage", [](QWidget* d) { clickChild(d, "ImageBtn1"); });
    ASSERT_EQ(form.click("snapshot"), S_OK);
    EXPECT_TRUE(staysPaused(form, 2));
    ASSERT_EQ(form.click("pause"), S_OK);  // resume
    ASSERT_TRUE(advances(form, 2, 5));

    // No camera in pane 1: "Not available", and playback goes on.
    ASSERT_EQ(form.click("cameras", ""), S_OK);
    std::vector<std::string> texts;
    answerNextMessageBox(&texts);
    ASSERT_EQ(form.click("snapshot"), S_OK);
    EXPECT_EQ(texts, std::vector<std::string>{"Not available"});
    EXPECT_EQ(form.read("word"), "PLAY");
}

// The download dialog from the Save File button: no play position yet gives "Not available" and
// leaves the form as it was; while playing, the panes hold still while the dialog is open, it lists
// the cameras of the shown panes and downloads every ticked file byte for byte into the folder the
// user picks; playback resumes afterwards, and a paused form stays paused.
TEST_F(ReeldeskForm, DownloadDialogFetchesThePanesRecordingsAndResumesOnlyPlayback) {
    auto archive = positionalArchive(2, 320, 240, 3);
    Recorder recorder(archive, 2);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(waitForCalendar(form));
    std::vector<std::string> texts;
    const std::string stateBefore = form.read("state"), wordBefore = form.read("word");
    answerNextMessageBox(&texts);
    ASSERT_EQ(form.click("download"), S_OK);
    EXPECT_EQ(texts, std::vector<std::string>{"Not available"});
    EXPECT_EQ(form.read("state"), stateBefore);
    EXPECT_EQ(form.read("word"), wordBefore);

    ASSERT_NO_FATAL_FAILURE(playCamerasOneAndTwo(form));

    const std::filesystem::path folder = emptyScratchFolder("reeldesk-download");
    std::vector<std::string> tabs;
    auto held = ::testing::AssertionFailure() << "the dialog did not list";
    texts.clear();
    onDialog("FORM_Download", [&](QWidget* d) {
        auto* save = d->findChild<QAbstractButton*>("IMAGEBTN_Save");
        ASSERT_NE(save, nullptr);
        form.waitFor([&] { return save->isEnabled(); });
        auto* pages = d->findChild<QTabWidget*>("PageControl1");
        for (int i = 0; pages && i < 16; ++i)
            if (pages->isTabVisible(i)) tabs.push_back(pages->tabText(i).toStdString());
        held = holdsStill(form, 2, 400);
        clickChild(d, "BUTTON_SelAll");
        onDialog(
            "",
            [&](QWidget* w) {
                auto* chooser = qobject_cast<QFileDialog*>(w);
                if (!chooser) return;
                chooser->setDirectory(QString::fromStdString(folder.string()));
                QMetaObject::invokeMethod(chooser, "accept");
            },
            "QFileDialog");
        answerNextMessageBox(&texts);
        save->click();
    });
    ASSERT_EQ(form.click("download"), S_OK);
    EXPECT_TRUE(held) << "the panes advanced while the dialog was open";
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(texts, std::vector<std::string>{"Download Completed "});
    int compared = 0;
    for (int c = 0; c < 2; ++c) {
        for (const auto& f : *archive->files(c)) {
            const auto path = folder / "127.0.0.1" / ("[" + tabs[c] + "]26-12-13") / f.name;
            std::ifstream in(path, std::ios::binary);
            const std::string got((std::istreambuf_iterator<char>(in)), {});
            const std::string want = recorder.files().fileBytes(c, f.name);
            ASSERT_FALSE(want.empty()) << f.name;
            EXPECT_EQ(got, want) << path;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 6);
    EXPECT_TRUE(advances(form, 2, 10)) << "playback did not resume";
    EXPECT_EQ(form.read("word"), "PLAY");

    // Paused: leaving the dialog at once (during its listing) keeps the form paused.
    ASSERT_EQ(form.click("pause"), S_OK);
    onDialog("FORM_Download", [](QWidget* d) { clickChild(d, "ImageBtn1"); });
    ASSERT_EQ(form.click("download"), S_OK);
    EXPECT_TRUE(staysPaused(form, 2));
    std::filesystem::remove_all(folder);
}

// Records named without the play position: the dialog lists around the first pane's frame time,
// the hour the form shows.
TEST_F(ReeldeskForm, DownloadDialogListsAroundTheFrameTimeWhenIdentifiersDoNotSay) {
    Recorder recorder(playingArchive(2, 320, 240, 3), 2);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(playCamerasOneAndTwo(form));
    std::vector<int> rows;
    onDialog("FORM_Download", [&](QWidget* d) {
        auto* save = d->findChild<QAbstractButton*>("IMAGEBTN_Save");
        ASSERT_NE(save, nullptr);
        form.waitFor([&] { return save->isEnabled(); });
        for (int i = 1; i <= 2; ++i) {
            auto* list = d->findChild<QTreeWidget*>("LISTVIEW_channel" + QString::number(i));
            rows.push_back(list ? list->topLevelItemCount() : -1);
        }
        clickChild(d, "ImageBtn1");
    });
    ASSERT_EQ(form.click("download"), S_OK);
    EXPECT_EQ(rows, (std::vector<int>{3, 3}));
    EXPECT_EQ(form.read("word"), "PLAY");
}

// Answers every file dialog the form opens with the next of `paths` and every message box with
// OK, recording its text, until the poller goes.
class DialogAnswerer {
public:
    explicit DialogAnswerer(std::vector<std::string> paths) : paths_(std::move(paths)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
        poll_.start(20);
    }
    std::vector<std::string> messages;

private:
    void answer() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || handled_.count(w)) continue;
            if (auto* chooser = qobject_cast<QFileDialog*>(w)) {
                handled_.insert(w);
                const std::string path = next_ < paths_.size() ? paths_[next_++] : std::string();
                nvr::forms::testing::typeFileName(chooser, QString::fromStdString(path));
                QMetaObject::invokeMethod(chooser, path.empty() ? "reject" : "accept",
                                          Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                handled_.insert(w);
                messages.push_back(box->text().toStdString());
                if (auto* ok = box->findChild<QAbstractButton*>())
                    QTimer::singleShot(0, ok, [ok] { ok->click(); });
            }
        }
    }
    std::vector<std::string> paths_;
    std::size_t next_ = 0;
    std::set<QWidget*> handled_;
    QTimer poll_;
};

// Save and print from the form, through the form kit's own file dialogs: the snapshot of the two
// playing panes saved as JPEG files at quality 85 of the frames' size, and printed a page per
// picture into a PDF, "Print OK" (the failures are the viewer's own test).
TEST_F(ReeldeskForm, SnapshotSavedAndPrintedFromTheForm) {
    ASSERT_FALSE(outputOf("command -v identify").empty()) << "scripts/install-deps.sh installs it";
    ASSERT_FALSE(outputOf("command -v pdfimages").empty()) << "scripts/install-deps.sh installs it";
    Recorder recorder(playingArchive(2, 320, 240, 3), 2);
    FormPage form(recorder.port());
    ASSERT_NO_FATAL_FAILURE(playCamerasOneAndTwo(form));
    const std::filesystem::path dir = emptyScratchFolder("reeldesk-snapshot");
    const std::string pdf = (dir / "print.pdf").string();
    DialogAnswerer answers({(dir / "shot.jpg").string(), pdf});
    onDialog("FORM_SaveImage", [&](QWidget* d) {
        clickChild(d, "ImageBtn2");  // Save
        clickChild(d, "ImageBtn3");  // Print
        clickChild(d, "ImageBtn1");
    });
    ASSERT_EQ(form.click("snapshot"), S_OK);

    std::vector<std::string> jpegs;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".jpg") jpegs.push_back(e.path().string());
    std::sort(jpegs.begin(), jpegs.end());
    ASSERT_EQ(jpegs.size(), 2u) << "a file per pane with a camera";
    for (const auto& jpeg : jpegs)
        EXPECT_EQ(outputOf("identify -format '%m %w %h %Q' " + jpeg), "JPEG 320 240 85") << jpeg;
    EXPECT_EQ(answers.messages, std::vector<std::string>{"Print OK"});
    // A page per selected picture: the two frames, then the two panes without a camera.
    EXPECT_EQ(outputOf("pdfimages -list " + pdf +
                       " | tail -n +3 | awk '{print $1, $4, $5}' | "
                       "head -n 2"),
              "1 320 240\n2 320 240");
    EXPECT_EQ(outputOf("pdfimages -list " + pdf + " | tail -n +3 | wc -l"), "4");
    EXPECT_EQ(form.read("word"), "PLAY");
    std::filesystem::remove_all(dir);
}

}  // namespace
