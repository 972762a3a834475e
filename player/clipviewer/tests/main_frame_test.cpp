// The main window offscreen on recordings made by the sample maker at test time: titles, enable
// rules per file type, the seek bar, Capture, Check Signature, Convert and Image Enhance driven
// through the window's commands, with the dialogs answered by ScriptedDialogs.
#include "player/clipviewer/main_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "player/clipviewer/clip_dialogs.h"
#include "player/clipviewer/scripted_dialogs.h"
#include "player/clipviewer/tests/test_support.h"
#include "player/clipviewer/video_view.h"
#include "player/tests/pictures_cut_short.h"

namespace nvr::clip {
namespace {

namespace fs = std::filesystem;

using testing::env;
using testing::waitFor;

std::string scratch() {
    static const std::string dir = [] {
        const fs::path d = fs::path(env("SUITE_TEST_SCRATCH", "/tmp")) / "clipviewer";
        fs::create_directories(d);
        return d.string();
    }();
    return dir;
}

void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// The recordings: rec.kv3 (3 s of 352 x 240 at 25 fps with PCM audio, signed with a key made
// here), plain.kv3 (not signed), sample.mp4 (a raw MPEG-4 stream), REC2.KV3 (rec.kv3 again).
struct Fixtures {
    std::string rec, plain, mp4, upper, pub;
    Fixtures() {
        const std::string maker = env("SUITE_BIN_DIR", ".") + std::string("/samplemaker");
        const std::string d = scratch();
        rec = d + "/rec.kv3";
        plain = d + "/plain.kv3";
        mp4 = d + "/sample.mp4";
        upper = d + "/REC2.KV3";
        pub = d + "/pub.pem";
        run(maker + " --make-key " + d + "/key.pem " + pub);
        run(maker + " --frames 75 --fps 25 --audio pcm16 --sign " + d + "/key.pem --out " + rec);
        run(maker + " --frames 50 --fps 25 --out " + plain);
        run(maker + " --frames 50 --fps 25 --out " + mp4);
        fs::copy_file(rec, upper, fs::copy_options::overwrite_existing);
        setenv("CLIPVIEWER_DSA_PUBKEY", pub.c_str(), 1);
    }
};

const Fixtures& fixtures() {
    static const Fixtures f;
    return f;
}

// A 60 s recording (1500 pictures at 25 fps with PCM audio), made only for the test that needs it.
const std::string& longRecording() {
    static const std::string path = [] {
        const std::string made = scratch() + "/long.kv3";
        run(env("SUITE_BIN_DIR", ".") + std::string("/samplemaker") +
            " --frames 1500 --fps 25 --audio pcm16 --out " + made);
        return made;
    }();
    return path;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The conversion's progress dialog: its title and its default Abort button. Abort, Esc and the
// close command raise the abort flag and leave the dialog open: the conversion ends at its next
// packet and then destroys the dialog.
TEST(ConvertProgressDialog, AbortEscAndCloseAbortAndKeepItOpen) {
    struct Case {
        const char* name;
        std::function<void(QDialog&, QPushButton&)> act;
    };
    const Case cases[] = {
        {"abort_button", [](QDialog&, QPushButton& abort) { abort.click(); }},
        {"escape",
         [](QDialog& dialog, QPushButton&) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&dialog, &esc);
         }},
        {"close_command", [](QDialog& dialog, QPushButton&) { dialog.close(); }},
    };
    for (const Case& c : cases) {
        QtClipDialogs dialogs;
        std::unique_ptr<ConvertProgress> progress = dialogs.convertProgress(nullptr);
        QDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) dialog = d;
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Conversion Progress");
        auto* abort = dialog->findChild<QPushButton*>();
        ASSERT_NE(abort, nullptr);
        EXPECT_EQ(abort->text().toStdString(), "&Abort");
        EXPECT_TRUE(abort->isDefault());
        EXPECT_FALSE(progress->update(1, 10, 100)) << c.name;
        c.act(*dialog, *abort);
        EXPECT_TRUE(progress->update(2, 10, 200)) << c.name;
        EXPECT_TRUE(dialog->isVisible()) << c.name;
        progress.reset();
    }
}

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures();
        window = std::make_unique<MainFrame>(&dialogs);
        window->resize(640, 480);
        window->show();
    }
    void TearDown() override { window.reset(); }

    std::string title() const { return window->windowTitle().toStdString(); }
    bool enabled(int id) {
        window->updateCommands();
        return window->action(id)->isEnabled();
    }
    bool checked(int id) {
        window->updateCommands();
        return window->action(id)->isChecked();
    }
    // Opens a file and waits until it plays with its seek bar set up.
    void open(const std::string& path) {
        window->LoadFile(path);
        ASSERT_EQ(window->path(), path);
        ASSERT_TRUE(waitFor([&] { return window->playerState() == kPlaying; }));
    }
    void openWithPicture(const std::string& path) {
        open(path);
        ASSERT_TRUE(waitFor([&] { return window->player()->HasFrame(); }));
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<MainFrame> window;
};

TEST_F(MainFrameTest, EmptyWindow) {
    EXPECT_EQ(title(), "Clip Viewer");
    EXPECT_FALSE(window->seekBar()->isEnabled());
    for (int id : {kCmdPlayPause, kCmdPlay, kCmdPause, kCmdStop, kCmdCapture, kCmdCheckSignature,
                   kCmdConvert, kCmdBackward, kCmdIncreaseRate})
        EXPECT_FALSE(enabled(id)) << id;
    for (int id : {kCmdOpen, kCmdExit, kCmdImageEnhance, kCmdAbout, kCmdToolbar})
        EXPECT_TRUE(enabled(id)) << id;
    QStringList menus;
    for (QAction* a : window->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&View", "&Play", "&Tools", "&Help"}));
    EXPECT_EQ(window->action(kCmdOpen)->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(window->action(kCmdIncreaseRate)->shortcut(), QKeySequence("Ctrl+Up"));
    EXPECT_EQ(window->action(kCmdZoom200)->shortcut(), QKeySequence("Alt+3"));
    EXPECT_EQ(window->action(kCmdPlay)->toolTip(), "Play Media");
    window->command(kCmdAbout);
    EXPECT_EQ(dialogs.aboutShown, 1);
}

TEST_F(MainFrameTest, PlayStatesAndTitles) {
    open(fixtures().rec);
    EXPECT_EQ(title(), "Clip Viewer - rec.kv3 [playing 1x]");
    ASSERT_TRUE(waitFor([&] { return window->seekBar()->isEnabled(); }));
    // 75 pictures at 25 fps: the last starts 2.96 s after the first, 2 whole seconds.
    EXPECT_EQ(window->seekBar()->maximum(), 2);
    EXPECT_EQ(window->seekBar()->pageStep(), 1);
    EXPECT_EQ(window->action(kCmdPlayPause)->text(), "&Pause");
    EXPECT_TRUE(enabled(kCmdCheckSignature));
    EXPECT_TRUE(enabled(kCmdConvert));

    window->command(kCmdPause);
    EXPECT_EQ(title(), "Clip Viewer - rec.kv3 [pause]");
    EXPECT_FALSE(enabled(kCmdPause));
    EXPECT_FALSE(enabled(kCmdIncreaseRate));
    window->command(kCmdPlayPause);
    ASSERT_EQ(window->playerState(), kPlaying);
    EXPECT_EQ(title(), "Clip Viewer - rec.kv3 [playing 1x]");

    // Stop keeps the file; Play opens it again from its start.
    window->command(kCmdStop);
    ASSERT_TRUE(waitFor([&] { return window->playerState() == kStopped; }));
    EXPECT_EQ(title(), "Clip Viewer - rec.kv3");
    EXPECT_FALSE(window->seekBar()->isEnabled());
    EXPECT_FALSE(enabled(kCmdCapture));
    window->command(kCmdPlay);
    ASSERT_TRUE(waitFor(
        [&] { return window->playerState() == kPlaying && window->seekBar()->isEnabled(); }));
    EXPECT_EQ(title(), "Clip Viewer - rec.kv3 [playing 1x]");
}

// Rates and directions, from the middle of a recording long enough (60 s) that playing at up to
// 4x in either direction reaches neither of its ends while a busy machine runs the commands.
TEST_F(MainFrameTest, RatesAndDirectionsInTheTitle) {
    open(longRecording());
    ASSERT_TRUE(waitFor([&] { return window->seekBar()->isEnabled(); }));
    window->command(kCmdPause);
    QSlider* bar = window->seekBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(30);
    bar->setSliderDown(false);
    window->command(kCmdPlayPause);
    ASSERT_EQ(window->playerState(), kPlaying);
    ASSERT_TRUE(waitFor([&] { return bar->value() >= 29; }));

    window->command(kCmdIncreaseRate);
    EXPECT_EQ(title(), "Clip Viewer - long.kv3 [playing 2x]");
    window->command(kCmdBackward);
    EXPECT_EQ(title(), "Clip Viewer - long.kv3 [playing 2x backward]");
    EXPECT_FALSE(enabled(kCmdBackward));
    EXPECT_TRUE(enabled(kCmdForward));
    window->command(kCmdForward);
    window->command(kCmdIncreaseRate);
    EXPECT_EQ(title(), "Clip Viewer - long.kv3 [playing 4x]");
    EXPECT_FALSE(enabled(kCmdIncreaseRate));
    for (int i = 0; i < 5; ++i) window->command(kCmdDecreaseRate);
    EXPECT_EQ(title(), "Clip Viewer - long.kv3 [playing 0.25x]");
    EXPECT_FALSE(enabled(kCmdDecreaseRate));
}

TEST_F(MainFrameTest, CheckAndConvertFollowTheFileType) {
    open(fixtures().mp4);
    EXPECT_EQ(title(), "Clip Viewer - sample.mp4 [playing 1x]");
    EXPECT_TRUE(enabled(kCmdPlayPause));
    EXPECT_FALSE(enabled(kCmdCheckSignature));
    EXPECT_FALSE(enabled(kCmdConvert));
    window->ConvertAVI();  // does nothing, without a message
    EXPECT_TRUE(dialogs.messages.empty());
    open(fixtures().upper);
    EXPECT_TRUE(enabled(kCmdCheckSignature));
    EXPECT_TRUE(enabled(kCmdConvert));
}

TEST_F(MainFrameTest, AFailedOpenForgetsThePreviousFile) {
    open(fixtures().rec);
    ASSERT_TRUE(waitFor([&] { return window->seekBar()->isEnabled(); }));
    const std::string missing = scratch() + "/missing.kv3";
    window->LoadFile(missing);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Can't open \"missing.kv3\" file!");
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::kError);
    EXPECT_EQ(title(), "Clip Viewer");
    EXPECT_TRUE(window->path().empty());
    EXPECT_FALSE(window->seekBar()->isEnabled());
    EXPECT_EQ(window->seekBar()->value(), 0);
    EXPECT_FALSE(enabled(kCmdCheckSignature));
    EXPECT_FALSE(enabled(kCmdConvert));
    EXPECT_FALSE(enabled(kCmdPlayPause));
    window->command(kCmdCheckSignature);
    window->ConvertAVI();
    waitFor([] { return false; }, 200);  // late events of the closed file change nothing
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(title(), "Clip Viewer");
    EXPECT_FALSE(window->seekBar()->isEnabled());
}

TEST_F(MainFrameTest, CaptureSavesTheFrameAndAsksBeforeReplacing) {
    openWithPicture(fixtures().rec);
    const std::string path = scratch() + "/capture.jpg";
    fs::remove(path);
    dialogs.captureName = path;
    window->command(kCmdCapture);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.replaceAsked.empty());
    EXPECT_EQ(QImageReader(QString::fromStdString(path)).size(), QSize(352, 240));
    EXPECT_EQ(window->playerState(), kPlaying);  // resumed

    // An existing file: refused leaves it as it was, accepted replaces it.
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << "keep me"; }
    window->command(kCmdCapture);
    ASSERT_EQ(dialogs.replaceAsked.size(), 1u);
    EXPECT_EQ(dialogs.replaceAsked[0], path);
    EXPECT_EQ(readAll(path), "keep me");
    dialogs.replaceAnswer = true;
    window->command(kCmdCapture);
    EXPECT_EQ(dialogs.replaceAsked.size(), 2u);
    EXPECT_EQ(QImageReader(QString::fromStdString(path)).size(), QSize(352, 240));

    // A folder that does not exist: the writer fails and the window says so.
    dialogs.captureName = scratch() + "/no/such/folder/c.jpg";
    window->command(kCmdCapture);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Capturing frame failed!");
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::kWarning);
}

// A play that runs out of memory stops with the window's error, not as at the end of the file.
TEST_F(MainFrameTest, RunningOutOfMemoryWhilePlayingIsAnError) {
    // Long enough that the read-ahead is still reading when the allocations start to fail.
    openWithPicture(longRecording());
    ASSERT_TRUE(window->player()->FrameAllocator());
    window->player()->FrameAllocator()->fail_from(0);
    ASSERT_TRUE(waitFor([&] { return window->playerState() == kStopped; }));
    QApplication::processEvents();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Insufficient memory to play on!");
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::kError);
}

// A file of which not one picture decodes stops at once and says so, instead of a blank window.
TEST_F(MainFrameTest, AFileWithoutOnePictureThatDecodesSaysSo) {
    const std::string path = scratch() + "/no_picture.mp4";
    const std::string sample = readAll(fixtures().mp4);
    const std::vector<uint8_t> cut =
        picturesCutShort(std::vector<uint8_t>(sample.begin(), sample.end()));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    window->LoadFile(path);
    ASSERT_TRUE(waitFor([&] { return window->playerState() == kStopped; }));
    QApplication::processEvents();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "No picture of the file can be decoded!");
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::kError);
}

TEST_F(MainFrameTest, CheckSignatureVerdicts) {
    open(fixtures().rec);
    window->command(kCmdCheckSignature);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, " DS type: SHA1+DSA\n Headers: OK\nIntervals: OK");
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::kInformation);
    EXPECT_EQ(window->playerState(), kPlaying);  // paused for the check, then resumed

    open(fixtures().plain);
    window->command(kCmdCheckSignature);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, "No DS on \"plain.kv3\" file!");
    EXPECT_EQ(dialogs.messages[1].icon, MessageIcon::kWarning);
}

TEST_F(MainFrameTest, ConvertWritesAnAviAndKeepsWhatItDidNotTouch) {
    open(fixtures().rec);
    const std::string avi = scratch() + "/out.avi";
    fs::remove(avi);
    dialogs.aviName = avi;
    window->command(kCmdConvert);
    EXPECT_EQ(dialogs.suggestedAvi, scratch() + "/rec.avi");
    EXPECT_EQ(dialogs.compressionAsked, 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Convert to \"out.avi\" successfully!");
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::kInformation);
    const std::string written = readAll(avi);
    ASSERT_GT(written.size(), 12u);
    EXPECT_EQ(written.substr(0, 4), "RIFF");
    EXPECT_EQ(written.substr(8, 4), "AVI ");
    EXPECT_GT(dialogs.progressUpdates, 10);
    EXPECT_EQ(window->playerState(), kPlaying);

    // An existing file the user keeps: nothing is converted and the player stays paused. (On a
    // slow machine the short recording may have played out meanwhile: Play starts it again.)
    { std::ofstream(avi, std::ios::binary | std::ios::trunc) << "keep me"; }
    window->command(kCmdPlay);
    ASSERT_TRUE(waitFor([&] { return window->player()->GetState() == kPlaying; }));
    window->command(kCmdConvert);
    EXPECT_EQ(dialogs.replaceAsked.size(), 1u);
    EXPECT_EQ(readAll(avi), "keep me");
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(window->playerState(), kPaused);

    // Abort mid-run removes the file this run made.
    fs::remove(avi);
    dialogs.abortAfterUpdates = dialogs.progressUpdates + 5;
    window->command(kCmdConvert);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, "User has aborted the conversion!");
    EXPECT_EQ(dialogs.messages[1].icon, MessageIcon::kWarning);
    EXPECT_FALSE(fs::exists(avi));

    // The source as the destination is refused and the recording stays whole.
    dialogs.abortAfterUpdates = -1;
    dialogs.replaceAnswer = true;
    const std::string before = readAll(fixtures().rec);
    dialogs.aviName = fixtures().rec;
    window->command(kCmdConvert);
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[2].text, "Can't create \"" + fixtures().rec + "\" file!");
    EXPECT_EQ(readAll(fixtures().rec), before);
}

TEST_F(MainFrameTest, ImageEnhanceBuildsTheFilterList) {
    auto names = [&] {
        std::vector<std::string> out;
        for (filter_t* f = window->player()->GetFilterList()->first.get(); f; f = f->next.get())
            out.push_back(f->name);
        return out;
    };
    EXPECT_EQ(names(), std::vector<std::string>({"deinterlace even only"}));
    window->command(kCmdImageEnhance);  // Cancel: nothing changes
    ASSERT_TRUE(dialogs.enhancePreset);
    EXPECT_FALSE(dialogs.enhancePreset->sharpen);
    EXPECT_EQ(dialogs.enhancePreset->deinterlace, 1);
    EXPECT_EQ(names(), std::vector<std::string>({"deinterlace even only"}));

    open(fixtures().rec);
    window->command(kCmdPause);
    dialogs.enhanceAnswer = ImageEnhanceOptions{true, 2};
    window->command(kCmdImageEnhance);
    EXPECT_EQ(names(), std::vector<std::string>({"deinterlace weave", "sharpen"}));
    dialogs.enhanceAnswer = ImageEnhanceOptions{false, 0};
    window->command(kCmdImageEnhance);
    EXPECT_TRUE(dialogs.enhancePreset->sharpen);
    EXPECT_EQ(dialogs.enhancePreset->deinterlace, 2);
    EXPECT_TRUE(names().empty());
}

TEST_F(MainFrameTest, PositionEventsDoNotMoveTheThumbWhileDragging) {
    open(fixtures().rec);
    ASSERT_TRUE(waitFor([&] { return window->seekBar()->isEnabled(); }));
    window->command(kCmdPause);
    QSlider* bar = window->seekBar();
    bar->setValue(0);
    bar->setSliderDown(true);
    EXPECT_TRUE(window->dragging());
    window->player()->positionListeners.fire(2u, 0u, uint8_t(0));
    EXPECT_EQ(bar->value(), 0);
    window->player()->positionListeners.fire(1u, 0u, uint8_t(1));  // a seek's position moves it
    EXPECT_EQ(bar->value(), 1);
    bar->setSliderDown(false);
    EXPECT_FALSE(window->dragging());
    window->player()->positionListeners.fire(2u, 0u, uint8_t(0));
    EXPECT_EQ(bar->value(), 2);
}

TEST_F(MainFrameTest, BarsZoomAndTheViewsPicture) {
    EXPECT_TRUE(checked(kCmdToolbar));
    window->command(kCmdToolbar);
    EXPECT_FALSE(checked(kCmdToolbar));
    window->command(kCmdSeekBar);
    EXPECT_FALSE(checked(kCmdSeekBar));
    window->command(kCmdToolbar);
    window->command(kCmdSeekBar);
    EXPECT_TRUE(checked(kCmdToolbar));
    EXPECT_TRUE(checked(kCmdSeekBar));
    EXPECT_TRUE(checked(kCmdZoomFit));
    window->command(kCmdZoom50);
    EXPECT_TRUE(checked(kCmdZoom50));
    EXPECT_FALSE(checked(kCmdZoomFit));
    EXPECT_EQ(window->player()->GetZoom(), 0.5);

    openWithPicture(fixtures().rec);
    window->command(kCmdPause);
    QApplication::processEvents();
    // At 50% the 352 x 240 picture is 176 x 120, centred in the view; the margin is black.
    const QRect view = window->view()->rect();
    const present::Rect d = window->player()->presentation().destination();
    EXPECT_EQ(d.width(), 176);
    EXPECT_EQ(d.height(), 120);
    EXPECT_EQ(d.left, (view.width() - 176) / 2);
    const QImage shot = window->view()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::black));
    bool lit = false;
    for (int y = d.top; y < d.bottom && !lit; y += 4)
        for (int x = d.left; x < d.right && !lit; x += 4)
            lit = shot.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_TRUE(lit);
}

}  // namespace
}  // namespace nvr::clip
