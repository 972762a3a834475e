// Common dialogs: the hook's answers, default extensions, filters, and one real save dialog
// driven offscreen.
#include "platform/forms/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <cstdlib>

#include "platform/forms/tests/file_dialog_answer.h"
#include "platform/forms/tests/modal_answer.h"

using namespace nvr::forms;

namespace {

TEST(Dialogs, DefaultExtensionAndFilterTexts) {
    struct ExtCase {
        std::string name, ext, out;
    };
    // The extension is appended only when the last path component has none; an empty extension
    // adds nothing, and a trailing dot already counts as an extension, so "snap." stays as it is.
    const ExtCase exts[] = {
        {"/tmp/snap", "JPG", "/tmp/snap.JPG"},
        {"/tmp/snap.jpg", "JPG", "/tmp/snap.jpg"},
        {"/tmp/a.b/snap", "JPG", "/tmp/a.b/snap.JPG"},  // a dot in a folder is no extension
        {"/tmp/snap", "", "/tmp/snap"},
        {"snap.", "JPG", "snap."},
    };
    for (const ExtCase& c : exts) EXPECT_EQ(withDefaultExt(c.name, c.ext), c.out) << c.name;

    struct FilterCase {
        std::string in, out;
    };
    // Each description|pattern pair becomes "description (pattern)", pairs are joined by ";;", and
    // a ";" between patterns becomes a space.
    const FilterCase filters[] = {
        {"Jpeg|*.jpg", "Jpeg (*.jpg)"},
        {"Jpeg|*.jpg|All|*.*", "Jpeg (*.jpg);;All (*.*)"},
        {"Pictures|*.jpg;*.bmp", "Pictures (*.jpg *.bmp)"},
        {"", ""},
    };
    for (const FilterCase& c : filters) EXPECT_EQ(qtFilter(c.in), c.out) << c.in;
}

TEST(Dialogs, HookAnswersEveryKind) {
    std::vector<DialogRequest> seen;
    // Handed out in request order, each holding whether the dialog was accepted and the chosen
    // text; the font answer uses QFont's string form.
    std::vector<DialogAnswer> answers = {
        {true, "/tmp/snap"},
        {false, ""},
        {true, "/tmp/rec"},
        {false, ""},
        {true, QFont("Sans", 14).toString().toStdString()},
        {false, ""},
    };
    size_t next = 0;
    // Returns the hook that was in place, which is put back at the end so later tests are not
    // answered by this lambda.
    auto previous = setDialogHook([&](const DialogRequest& r) {
        seen.push_back(r);
        return answers.at(next++);
    });
    TSaveDialog save;
    save.Filter = "Jpeg|*.jpg";
    save.DefaultExt = "JPG";
    EXPECT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, "/tmp/snap.JPG");
    // A cancelled run leaves FileName as it was, and the next request offers it as the initial
    // name.
    EXPECT_FALSE(save.Execute());  // cancelled: the name stays
    EXPECT_EQ(save.FileName, "/tmp/snap.JPG");
    EXPECT_EQ(SelectDirectory("Select Directory"), "/tmp/rec");
    EXPECT_EQ(SelectDirectory("Select Directory"), "");
    TFontDialog font;
    EXPECT_TRUE(font.Execute());
    EXPECT_EQ(font.Font.pointSize(), 14);
    EXPECT_FALSE(font.Execute());
    EXPECT_EQ(font.Font.pointSize(), 14);
    setDialogHook(previous);

    // Six requests were made, two for each kind.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].kind, DialogKind::save);
    EXPECT_EQ(seen[0].filter, "Jpeg|*.jpg");
    EXPECT_EQ(seen[1].initial, "/tmp/snap.JPG");
    EXPECT_EQ(seen[2].kind, DialogKind::folder);
    EXPECT_EQ(seen[2].title, "Select Directory");
    EXPECT_EQ(seen[4].kind, DialogKind::font);
}

// Runs a real QFileDialog: ModalAnswer hands the shown dialog to the lambda, which types a name
// and accepts.
TEST(Dialogs, RealSaveDialogOffscreen) {
    // Uses the scratch folder from the environment when it is set, and /tmp otherwise.
    const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
    const std::string folder = scratch ? scratch : "/tmp";
    nvr::forms::testing::ModalAnswer<QFileDialog> pick([&](QFileDialog* dialog) {
        nvr::forms::testing::typeFileName(dialog, QString::fromStdString(folder + "/snap"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    TSaveDialog save;
    save.Filter = "Jpeg|*.jpg";
    save.DefaultExt = "JPG";
    // The typed name replaces this initial one, and DefaultExt turns "snap" into "snap.JPG".
    save.FileName = folder + "/first.jpg";
    ASSERT_TRUE(save.Execute());
    EXPECT_TRUE(pick.answered());
    EXPECT_EQ(save.FileName, folder + "/snap.JPG");
}

}  // namespace
