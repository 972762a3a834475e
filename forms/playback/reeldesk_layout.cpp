// How the panes are shown: the 1 / 4 / 16 splits, the enlarged pane, full screen, the zoom
// margins and chooser, and the browser window's modes.
#include <QScrollBar>
#include <QUrl>
#include <algorithm>

#include "forms/playback/reeldesk_form.h"
#include "platform/window/window.h"

using namespace nvr::forms;

namespace reeldesk {

namespace {

// Moves the 1-pane row of the minute slider: up by 20 pixels for 4 panes, down for 1.
void moveSliderRow(std::initializer_list<TControl*> controls, int dy) {
    for (TControl* c : controls) c->SetBounds(c->Left(), c->Top() + dy, c->Width(), c->Height());
}

}  // namespace

// Cycles the split 1 → 4 → 16 → 1; any other count, such as 0, goes to 1. Each step then lays the
// panes out, gives the pacer the new split and shown count, suspends it, refills the hour list,
// seeks again from the minute slider and enters PLAY.
void Treeldesk::BUTTON_splitmodeClick() {
    clearDuplicateCameras(paneCamera_);
    shownPanes_ = countShownPanes(paneCamera_, splitCount_);
    singlePane_ = false;
    // From 1 to 4: the other three minute bars and their labels appear, and the slider row moves
    // up 20 pixels.
    if (splitCount_ == 1) {
        for (int k = 1; k < 4; ++k) {
            IMAGE_Track[k]->show();
            LABEL_ch[k]->show();
        }
        moveSliderRow({TRACKBAR_Track, LABEL_ch[0], IMAGE_Track[0]}, -20);
        splitCount_ = 4;
        // With no camera among the first four panes, pickFirstRecordedCamera is given the tree's
        // recordings before the cameras are sorted for the split.
        if (countShownPanes(paneCamera_, 4) == 0)
            pickFirstRecordedCamera(paneCamera_, tree_.hasRecordings);
        sortPaneCameras(paneCamera_, 4);
        SCROLLBAR_timamap->setValue(1);
    } else if (splitCount_ == 4) {
        // Only the 16 split shows this scroll bar; the step back to 1 hides it again.
        SCROLLBAR_timamap->show();
        splitCount_ = 16;
        if (countShownPanes(paneCamera_, 16) == 0)
            pickFirstRecordedCamera(paneCamera_, tree_.hasRecordings);
        sortPaneCameras(paneCamera_, 16);
    } else {
        // Back to 1: the row moves down 20, undoing the 20 it moved up on the way to 4.
        splitCount_ = 1;
        shownPanes_ = 1;
        for (int k = 1; k < 4; ++k) {
            IMAGE_Track[k]->hide();
            LABEL_ch[k]->hide();
        }
        SCROLLBAR_timamap->hide();
        moveSliderRow({TRACKBAR_Track, LABEL_ch[0], IMAGE_Track[0]}, 20);
        if (paneCamera_[0] == kNoCamera) pickFirstRecordedCamera(paneCamera_, tree_.hasRecordings);
    }
    LayoutPlayers();
    // Counted again, because the branch above may have picked or sorted cameras for the new split.
    shownPanes_ = countShownPanes(paneCamera_, splitCount_);
    pacer_->setSplitCount(splitCount_);
    pacer_->setShownPanes(shownPanes_);
    // The pacer gets the split and shown count before it is suspended; the slider's mouse-up then
    // opens the panes again.
    pacer_->suspend();
    FillHourList();
    TRACKBAR_TrackMouseUp();
    enterState(PLAYBACKSTATE_PLAY);
}

// Enlarged mode sends only the first visible pane that has a player to whole-screen, and nothing
// when none is visible. A 4 or 16 split gives pane k its quarter or cell k and sets
// gridFullScreen_ for Cplayer1CancelFullScreen.
void Treeldesk::IMAGEBTN_FullscreenClick() {
    if (singlePane_) {
        for (int k = 0; k < splitCount_; ++k) {
            QWidget* w = panes_[k]->control.widget();
            if (w && w->isVisible() && panes_[k]->player) {
                panes_[k]->player->Fullscreen(kFullscreenWhole);
                return;
            }
        }
    } else if (splitCount_ == 1) {
        if (panes_[0]->player) panes_[0]->player->Fullscreen(kFullscreenWhole);
    } else if (splitCount_ == 4) {
        for (int k = 1; k <= 4; ++k)
            if (panes_[k - 1]->player) panes_[k - 1]->player->Fullscreen(fullscreenQuarter(k));
        gridFullScreen_ = true;
    } else {
        for (int k = 1; k <= 16; ++k)
            if (panes_[k - 1]->player) panes_[k - 1]->player->Fullscreen(fullscreenCell(k));
        gridFullScreen_ = true;
    }
}

// The "enlarged" property counts only from 0 to splitCount_ - 1: with split 4, a value of 2
// enlarges pane 2, while 9 leaves enlarged at -1.
void Treeldesk::LayoutPlayers() {
    int enlarged = -1;
    if (singlePane_) {
        for (int k = 0; k < splitCount_ && enlarged < 0; ++k)
            if (PANEL_Border->property("enlarged").toInt() == k) enlarged = k;
    }
    const PaneRects rects = layoutPlayers(splitCount_, singlePane_, enlarged, PANEL_Border->Width(),
                                          PANEL_Border->Height());
    for (int i = 0; i < kPaneCount; ++i) {
        QWidget* w = panes_[i] ? panes_[i]->control.widget() : nullptr;
        if (!w) continue;
        const PaneRect& r = rects[i];
        // A pane with a hidden or empty rectangle is hidden rather than moved; panes with no
        // widget are skipped.
        if (!r.visible || r.width <= 0 || r.height <= 0) {
            w->hide();
            continue;
        }
        // Turns width and height into right and bottom: left 10 with width 100 gives right 110.
        const RECT rect{r.left, r.top, r.left + r.width, r.top + r.height};
        panes_[i]->control.move(rect);
        w->show();
    }
}

// Ignored in the 1 split. The tag is stored on every toggle, and LayoutPlayers reads it only while
// singlePane_ is set.
void Treeldesk::Cplayer1LButtonDbClick(int tag) {
    if (splitCount_ == 1) return;
    singlePane_ = !singlePane_;
    PANEL_Border->setProperty("enlarged", tag);
    LayoutPlayers();
}

// Sends every grid pane the same quarter or cell as IMAGEBTN_FullscreenClick did, then clears the
// flag, so a second cancel does nothing.
void Treeldesk::Cplayer1CancelFullScreen() {
    if (!gridFullScreen_) return;
    if (splitCount_ == 4) {
        for (int k = 1; k <= 4; ++k)
            if (panes_[k - 1]->player) panes_[k - 1]->player->Fullscreen(fullscreenQuarter(k));
    } else {
        for (int k = 1; k <= 16; ++k)
            if (panes_[k - 1]->player) panes_[k - 1]->player->Fullscreen(fullscreenCell(k));
    }
    gridFullScreen_ = false;
}

void Treeldesk::ApplyZoom(int mode) {
    ULONG w = 0, h = 0;
    // Only the picture's width and height are taken from this call; with no first pane player both
    // stay 0.
    if (panes_[0] && panes_[0]->player) panes_[0]->player->SnapShot(0, &w, &h);
    const ZoomMargins m = zoomMargins(mode, PANEL_Player->Width(), PANEL_Player->Height(),
                                      static_cast<int>(w), static_cast<int>(h));
    // A negative margin (200 % of a picture larger than the area) leaves no margin.
    PANEL_1->SetHeight(std::max(0, m.top));
    PANEL_2->SetWidth(std::max(0, m.left));
    zoomMode_ = mode;
    UpdateZoomButtons();
}

// zoomMode_ 0 to 3 presses 1X, 2X, WIDE or FIT in that order; any other mode leaves every button
// up.
void Treeldesk::UpdateZoomButtons() {
    TImageBtn* buttons[] = {IMAGEBTN_1X, IMAGEBTN_2X, IMAGEBTN_WIDE, IMAGEBTN_FIT};
    for (TImageBtn* b : buttons) b->SetDown(false);
    if (zoomMode_ >= 0 && zoomMode_ < 4) buttons[zoomMode_]->SetDown(true);
}

void Treeldesk::IMAGEBTN_ZoomClick() {
    // The chooser is placed again on every click, 18 pixels from the form's right edge and 57 from
    // its bottom.
    PANEL_Zoom->move(width() - PANEL_Zoom->Width() - 18, height() - PANEL_Zoom->Height() - 57);
    if (PANEL_Zoom->isVisible()) {
        PANEL_Zoom->hide();
        TIMER_Zoom.SetEnabled(false);
    } else {
        PANEL_Zoom->show();
        PANEL_Zoom->raise();
        TIMER_Zoom.SetEnabled(true);
    }
}

void Treeldesk::PANEL_ZoomMouseMove() {
    // Disabling and enabling starts the 3 s again from now.
    TIMER_Zoom.SetEnabled(false);
    TIMER_Zoom.SetEnabled(true);
}

void Treeldesk::ApplyIEMode(WindowMode mode) {
    if (!formHost_) return;
    const QUrl url(QString::fromStdString(formHost_->pageAddress()));
    if (url.isValid() && !url.host().isEmpty()) {
        host_ = url.host().toStdString();
        port_ = url.port(80);
        baseUrl_ = "http://" + host_ + ":" + std::to_string(port_);
    }
    nvr::ComPtr<IWebBrowser2> browser = formHost_->browser();
    if (!browser) return;
    SHANDLE_PTR hwnd = 0;
    browser->get_HWND(&hwnd);
    if (mode == WindowMode::FullScreen) {
        browser->put_FullScreen(VARIANT_TRUE);
    } else if (mode == WindowMode::NoBars || mode == WindowMode::Normal) {
        const VARIANT_BOOL bars = mode == WindowMode::Normal ? VARIANT_TRUE : VARIANT_FALSE;
        browser->put_FullScreen(VARIANT_FALSE);
        browser->put_AddressBar(bars);
        browser->put_MenuBar(bars);
        browser->put_StatusBar(bars);
        browser->put_ToolBar(bars);
        ShowWindow(static_cast<HWND>(hwnd), SW_SHOWNORMAL);
    }
}

// Does nothing in Normal mode. In NoBars it turns the bars off on every resize, and a maximized
// window switches to FullScreen. In FullScreen, a window that is no longer maximized falls back to
// NoBars. Each switch starts TIMER_WindowZoom.
void Treeldesk::PANEL_TopResize() {
    if (!formHost_ || windowMode_ == WindowMode::Normal) return;
    nvr::ComPtr<IWebBrowser2> browser = formHost_->browser();
    if (!browser) return;
    SHANDLE_PTR hwnd = 0;
    browser->get_HWND(&hwnd);
    QWidget* window = nvr::windowWidget(static_cast<HWND>(hwnd));
    // A window that cannot be found counts as not maximized.
    const bool zoomed = window && window->isMaximized();
    if (windowMode_ == WindowMode::FullScreen) {
        if (zoomed) {
            PANEL_LT->show();
        } else {
            PANEL_LT->hide();
            windowMode_ = WindowMode::NoBars;
            TIMER_WindowZoom.SetEnabled(true);
        }
    } else {
        browser->put_FullScreen(VARIANT_FALSE);
        browser->put_AddressBar(VARIANT_FALSE);
        browser->put_MenuBar(VARIANT_FALSE);
        browser->put_StatusBar(VARIANT_FALSE);
        browser->put_ToolBar(VARIANT_FALSE);
        if (zoomed) {
            windowMode_ = WindowMode::FullScreen;
            PANEL_LT->show();
            TIMER_WindowZoom.SetEnabled(true);
        } else {
            PANEL_LT->hide();
        }
    }
}

}  // namespace reeldesk
