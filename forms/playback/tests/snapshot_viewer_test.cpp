// The snapshot viewer offscreen: Save writes the selected pictures of panes with cameras as JPEG
// files (a 640 x 240 frame as 640 x 480, quality 85), asks before replacing a file and keeps it
// on No; a deselected picture is skipped and comes back from its copy; Print makes a page per
// selected picture in one job (a PDF where no printer is configured) and says "Print OK" only when
// it printed; a single picture does not toggle.
#include "forms/playback/snapshot_viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/tests/run_command.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/message_dlg.h"
#include "platform/forms/print_dialog.h"
#include "platform/window/message_box.h"

using namespace reeldesk;
using namespace nvr::forms;

namespace {

using nvr::testing::outputOf;

std::string slurp(const std::string& path) {
    // The whole file is read as bytes; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    // The directory is made on construction and removed with everything in it on destruction.
    TempDir() {
        char pattern[] = "/tmp/reeldesk-viewer-XXXXXX";
        const char* d = mkdtemp(pattern);
        path = d ? d : "";
    }
    ~TempDir() { outputOf("rm -rf '" + path + "'"); }
    std::string path;
};

// Hooks for the file, print and message dialogs, taken off again at the end.
struct Hooks {
    // Every dialog answers OK: the save dialog with saveAs and the print dialog with pdf. Message
    // dialogs and boxes log their text and return answer, so by default a replace prompt is
    // accepted. The lambdas capture this, so the object must stay in place while the hooks are
    // installed.
    explicit Hooks(std::string saveAs, std::string pdf = "", int answer = mrYes) {
        setDialogHook([saveAs](const DialogRequest&) { return DialogAnswer{true, saveAs}; });
        setPrintDialogHook([pdf](const PrintDialogRequest&) {
            PrintDialogAnswer a;
            a.ok = true;
            a.pdfFile = pdf;
            return a;
        });
        setMessageDlgHook([this, answer](const MessageDlgCall& call) {
            messages.push_back(call.text);
            return answer;
        });
        // The viewer's boxes carry captions: the answer given as the box's button.
        nvr::setMessageBoxHook([this, answer](const nvr::MessageBoxCall& call) {
            messages.push_back(call.text);
            captions.push_back(call.caption);
            // The mrYes and mrNo answers are mapped to the box's IDYES and IDNO; any other answer
            // becomes IDOK.
            return answer == mrYes ? IDYES : answer == mrNo ? IDNO : IDOK;
        });
    }
    ~Hooks() {
        // Empty functions take each hook off, so later tests do not see this object's lambdas.
        setDialogHook({});
        setPrintDialogHook({});
        setMessageDlgHook({});
        nvr::setMessageBoxHook({});
    }
    std::vector<std::string> messages;
    std::vector<std::string> captions;
};

QImage frame(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Pane 1 gets the 640 x 240 frame and camera 3, and pane 2 gets the 352 x 240 frame and camera 1.
// Panes 3 and 4 have no camera. Names follow the index, so camera 3 is "Camera 3".
SnapshotSet fourPanesTwoCameras() {
    SnapshotSet set;
    set.count = 4;
    set.frames = {frame(640, 240, qRgb(200, 40, 40)), frame(352, 240, qRgb(40, 200, 40))};
    set.cameras.fill(kNoCamera);
    set.cameras[0] = 3, set.cameras[1] = 1;
    for (int c = 0; c < kPaneCount; ++c) set.cameraNames[c] = "Camera " + std::to_string(c + 1);
    return set;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(SnapshotViewer, SaveWritesTheSelectedPicturesOfPanesWithCameras) {
    ASSERT_FALSE(outputOf("command -v identify").empty()) << "scripts/install-deps.sh installs it";
    TempDir dir;
    Hooks hooks(dir.path + "/snap.jpg");
    TSaveImage viewer(nullptr, fourPanesTwoCameras());
    // ImageBtn2 is Save. The 640 x 240 frame is written as 640 x 480 and the 352 x 240 one
    // unchanged. No file existed before, so no prompt appears.
    viewer.ImageBtn2->click();
    EXPECT_EQ(viewer.ModalResult(), mrOk) << "the viewer closes after a save";
    EXPECT_EQ(outputOf("identify -format '%w %h %Q' " + dir.path + "/snap-1.jpg"), "640 480 85");
    EXPECT_EQ(outputOf("identify -format '%w %h %Q' " + dir.path + "/snap-2.jpg"), "352 240 85");
    EXPECT_FALSE(exists(dir.path + "/snap-3.jpg")) << "pane 3 has no camera";
    EXPECT_TRUE(hooks.messages.empty());
}

TEST(SnapshotViewer, DeselectedPicturesAreSkippedAndComeBack) {
    TempDir dir;
    Hooks hooks(dir.path + "/snap.jpg");
    TSaveImage viewer(nullptr, fourPanesTwoCameras());
    const QImage before = viewer.IMAGE_Snapshot[0]->picture;
    // The first click on pane 1 sets Tag to 1 and shows a changed picture. The second click
    // restores the original picture and its 640 x 480 size.
    viewer.IMAGE_SnapshotClick(1);
    EXPECT_EQ(viewer.IMAGE_Snapshot[0]->Tag, 1);
    EXPECT_NE(viewer.IMAGE_Snapshot[0]->picture, before) << "shown hatched";
    viewer.IMAGE_SnapshotClick(1);
    EXPECT_EQ(viewer.IMAGE_Snapshot[0]->Tag, 0);
    EXPECT_EQ(viewer.IMAGE_Snapshot[0]->picture, before) << "restored from the copy";
    EXPECT_EQ(viewer.IMAGE_Snapshot[0]->picture.size(), QSize(640, 480));
    // Pane 1 is deselected again, so only snap-2.jpg is written.
    viewer.IMAGE_SnapshotClick(1);
    viewer.ImageBtn2->click();
    EXPECT_FALSE(exists(dir.path + "/snap-1.jpg"));
    EXPECT_TRUE(exists(dir.path + "/snap-2.jpg"));

    // Every picture deselected: nothing written, the viewer stays open.
    TSaveImage none(nullptr, fourPanesTwoCameras());
    none.IMAGE_SnapshotClick(1);
    none.IMAGE_SnapshotClick(2);
    // The second Hooks replaces the first one's hooks, so this save's messages go to other.
    Hooks other(dir.path + "/none.jpg");
    none.ImageBtn2->click();
    EXPECT_FALSE(exists(dir.path + "/none-2.jpg"));
    EXPECT_EQ(none.ModalResult(), mrNone);
}

TEST(SnapshotViewer, AnExistingFileIsKeptOnNo) {
    TempDir dir;
    { std::ofstream(dir.path + "/snap-1.jpg") << "mine"; }
    // The existing snap-1.jpg holds "mine" and the answer is No. Exactly one prompt names the
    // camera and path under the caption "Save". snap-2.jpg is still written, so No skips only the
    // file it was asked about.
    Hooks hooks(dir.path + "/snap.jpg", "", mrNo);
    TSaveImage viewer(nullptr, fourPanesTwoCameras());
    viewer.ImageBtn2->click();
    EXPECT_EQ(slurp(dir.path + "/snap-1.jpg"), "mine");
    ASSERT_EQ(hooks.messages.size(), 1u);
    EXPECT_EQ(hooks.messages[0], "Camera 3\n" + dir.path + "/snap-1.jpg\nFile exist. Overwrite ?");
    EXPECT_EQ(hooks.captions, std::vector<std::string>{"Save"});
    EXPECT_TRUE(exists(dir.path + "/snap-2.jpg"));
}

TEST(SnapshotViewer, AFailedSaveIsReported) {
    Hooks hooks("/nonexistent-folder-of-reeldesk/snap.jpg");
    TSaveImage viewer(nullptr, fourPanesTwoCameras());
    viewer.ImageBtn2->click();
    ASSERT_EQ(hooks.messages.size(), 1u);
    // rfind with position 0 tests whether the message starts with "Save failed".
    EXPECT_EQ(hooks.messages[0].rfind("Save failed", 0), 0u) << hooks.messages[0];
    EXPECT_EQ(viewer.ModalResult(), mrNone);
}

TEST(SnapshotViewer, PrintOnePagePerSelectedPicture) {
    ASSERT_FALSE(outputOf("command -v pdfimages").empty()) << "scripts/install-deps.sh installs it";
    TempDir dir;
    const std::string pdf = dir.path + "/print.pdf";
    Hooks hooks(dir.path + "/unused.jpg", pdf);
    TSaveImage viewer(nullptr, fourPanesTwoCameras());
    // Panes 3 and 4 are clicked, yet the PDF holds only the pictures of panes 1 and 2.
    viewer.IMAGE_SnapshotClick(3);
    viewer.IMAGE_SnapshotClick(4);
    viewer.ImageBtn3->click();
    ASSERT_EQ(hooks.messages, (std::vector<std::string>{"Print OK"}));
    EXPECT_EQ(hooks.captions, std::vector<std::string>{"Print Picture"});
    // A page per selected picture: the 640 x 480 picture of pane 1, the 352 x 240 one of pane 2.
    const std::string list =
        outputOf("pdfimages -list " + pdf + " | tail -n +3 | awk '{print $1, $4, $5}'");
    EXPECT_EQ(list, "1 640 480\n2 352 240") << list;

    // A PDF path in a missing folder gives one message that is not "Print OK", under the same
    // caption.
    Hooks failing(dir.path + "/unused.jpg", "/nonexistent-folder-of-reeldesk/print.pdf");
    viewer.ImageBtn3->click();
    ASSERT_EQ(failing.messages.size(), 1u);
    EXPECT_NE(failing.messages[0], "Print OK");
    EXPECT_EQ(failing.captions, std::vector<std::string>{"Print Picture"});
}

TEST(SnapshotViewer, OnePictureDoesNotToggle) {
    SnapshotSet set = fourPanesTwoCameras();
    // With count 1, a click on the only picture leaves its Tag at 0 and the second box stays
    // hidden.
    set.count = 1;
    TSaveImage viewer(nullptr, set);
    viewer.IMAGE_SnapshotClick(1);
    EXPECT_EQ(viewer.IMAGE_Snapshot[0]->Tag, 0);
    EXPECT_TRUE(viewer.IMAGE_Snapshot[1]->isHidden());
}

}  // namespace
