// The preferences and snapshot dialogs, run modally offscreen and answered by clicking their
// buttons.
#include "platform/forms/dialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "controls/live/preferences_dlg.h"
#include "controls/live/snapshot_dlg.h"
#include "controls/live/tests/modal_helper.h"
#include "platform/window/gdi.h"
#include "platform/window/message_box.h"

namespace livewall {
namespace {

using testing::child;
using testing::whenModalShows;

// The quality, speed and level ints that the preferences dialog reads through pointers and writes
// on OK.
struct Settings {
    int quality, speed, level;
};

TEST(PreferencesDialog, OpensWithTheSettingsAndCancelChangesNothing) {
    Settings s{1, 4, 8};
    bool seen = false;
    // Registered before DoModal, which blocks; the callback runs once the modal dialog shows.
    whenModalShows([&](QDialog* d) {
        seen = true;
        EXPECT_EQ(d->windowTitle(), "Preferences");
        // Quality 1 and speed 4 select these buttons, and level 8 selects the "80" item.
        EXPECT_TRUE(child<QRadioButton>(d, "208")->isChecked());  // Medium
        EXPECT_TRUE(child<QRadioButton>(d, "214")->isChecked());  // 768K
        EXPECT_EQ(child<QComboBox>(d, "222")->currentText(), "80");
        EXPECT_EQ(child<QComboBox>(d, "222")->count(), 6);
        // A choice made and then cancelled must leave all three settings untouched.
        child<QRadioButton>(d, "209")->click();
        child<QPushButton>(d, "2")->click();
    });
    CPreferencesDlg dialog(&s.quality, &s.speed, &s.level);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(seen);
    EXPECT_EQ(s.quality, 1);
    EXPECT_EQ(s.speed, 4);
    EXPECT_EQ(s.level, 8);
}

TEST(PreferencesDialog, OkStoresTheChoices) {
    struct Case {
        Settings start;
        const char* quality;  // button to click, or nullptr
        const char* speed;
        int item;  // list item to choose, or -2 to leave it
        Settings want;
    };
    // From these cases, buttons 207 to 209 store quality 0 to 2. Buttons 210 and 215 store speed 0
    // and 5, and list items 0 and 5 store levels 0 and 10.
    const Case cases[] = {
        {{1, 4, 8}, "209", "215", 5, {2, 5, 10}},
        {{1, 4, 8}, "207", "210", 0, {0, 0, 0}},
        // A level of 9 opens the list at "80"; OK stores 8.
        {{2, 1, 9}, nullptr, nullptr, -2, {2, 1, 8}},
        // A level above 10 has no item: OK keeps the level as it was.
        {{0, 3, 12}, nullptr, nullptr, -2, {0, 3, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.start.level));
        Settings s = c.start;
        whenModalShows([&](QDialog* d) {
            if (c.quality) child<QRadioButton>(d, c.quality)->click();
            if (c.speed) child<QRadioButton>(d, c.speed)->click();
            // Any item of -1 or above is set; -2 leaves the list as the dialog opened it.
            if (c.item >= -1) child<QComboBox>(d, "222")->setCurrentIndex(c.item);
            // A level with no item opens the list with nothing selected.
            if (c.start.level > 10) {
                EXPECT_EQ(child<QComboBox>(d, "222")->currentIndex(), -1);
            }
            child<QPushButton>(d, "1")->click();
        });
        CPreferencesDlg dialog(&s.quality, &s.speed, &s.level);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(s.quality, c.want.quality);
        EXPECT_EQ(s.speed, c.want.speed);
        EXPECT_EQ(s.level, c.want.level);
    }
}

// A 320 x 240 24-bit top-down picture of one colour, as GrabBuffer makes it.
class SnapshotPicture {
public:
    // A negative height makes the bitmap top-down. The DIB section is selected into a memory
    // device context and filled with the colour, as the dialog's picture source.
    explicit SnapshotPicture(COLORREF colour) {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = 320;
        info.bmiHeader.biHeight = -240;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        dc_ = CreateCompatibleDC(0);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        const RECT all{0, 0, 320, 240};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
    }
    // The old object goes back into the context first, so the bitmap is no longer selected when
    // the context and the bitmap are deleted.
    ~SnapshotPicture() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    HDC dc() const { return dc_; }

private:
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ old_ = 0;
    void* bits_ = nullptr;
};

TEST(SnapshotDialog, ShowsThePictureAndSavesUnderTheChosenName) {
    // COLORREF is 0x00BBGGRR, so 0x0000FF is pure red. The grabbed QImage pixel reads it as
    // 0xFF0000 once alpha is masked off.
    SnapshotPicture picture(0x0000FF);  // red
    nvr::forms::DialogRequest asked{};
    // The hook answers the save dialog in place of the user, with a name that has no extension.
    nvr::forms::setDialogHook([&](const nvr::forms::DialogRequest& r) {
        asked = r;
        return nvr::forms::DialogAnswer{true, "/tmp/live-snap/shot"};
    });
    whenModalShows([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Snapshot");
        EXPECT_EQ(d->size(), QSize(349, 329));
        QWidget* frame = child<QWidget>(d, "223");
        EXPECT_EQ(frame->geometry(), QRect(12, 12, 320, 240));
        EXPECT_EQ(child<QPushButton>(d, "1")->geometry(), QRect(173, 258, 75, 26));
        EXPECT_EQ(child<QPushButton>(d, "2")->geometry(), QRect(257, 258, 75, 26));
        const QImage shown = d->grab().toImage();
        // The centre of the 320 x 240 picture, offset by the frame's position in the dialog.
        EXPECT_EQ(shown.pixel(12 + 160, 12 + 120) & 0xFFFFFF, 0xFF0000u);
        child<QPushButton>(d, "1")->click();
    });
    CSnapshotDlg dialog(picture.dc());
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.fileName(), "/tmp/live-snap/shot.jpg");  // the extension jpg added
    EXPECT_EQ(asked.kind, nvr::forms::DialogKind::save);
    EXPECT_EQ(asked.filter, "Image Files (*.jpg)|*.jpg");

    // Cancelling the save dialog cancels the snapshot.
    nvr::forms::setDialogHook([](const nvr::forms::DialogRequest&) {
        return nvr::forms::DialogAnswer{false, ""};
    });
    whenModalShows([&](QDialog* d) { child<QPushButton>(d, "1")->click(); });
    CSnapshotDlg cancelled(picture.dc());
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.fileName(), "");
    // Removes the hook so later tests do not get these answers.
    nvr::forms::setDialogHook({});
}

}  // namespace
}  // namespace livewall
