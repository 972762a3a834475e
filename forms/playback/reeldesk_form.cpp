// The form's construction: its components laid out at their design places, each widget's event
// wired to its handler. What the handlers do lives beside this file: reeldesk_panes.cpp (the
// panes, their events and thread hand-offs), reeldesk_pacing.cpp (pacing and transport),
// reeldesk_selection.cpp (recorder information, calendar, hour list, minute bars),
// reeldesk_seek.cpp (minute slider, Last, Next), reeldesk_layout.cpp (splits, zoom, window
// modes), reeldesk_dialogs.cpp (the modal dialogs and their hold of playback).
#include "forms/playback/reeldesk_form.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>

#include "forms/playback/reeldesk_skin.h"
#include "platform/forms/dialogs.h"
#include "platform/window/message_box.h"
#include "platform/window/window.h"

using namespace nvr::forms;

namespace reeldesk {

namespace {

// The form's size on construction; PANEL_Top starts at this size, the status strip below kRow3 is
// kDesignHeight - kRow3 = 23 pixels tall, and the window strip sits at kDesignWidth - 56.
constexpr int kDesignWidth = 812;
constexpr int kDesignHeight = 687;
// The rows under the panes: transport, lower buttons, status strip.
constexpr int kRow1 = 530, kRow2 = 558, kRow3 = 664;

// Builds an image button whose normal, hover and pressed faces are all drawn from the same glyph
// at the same size, and places it as a square of that size. With the default 24, buttons placed 26
// pixels apart (4, 30, 56, ...) leave a 2-pixel gap between them.
TImageBtn* makeButton(QWidget* parent, Glyph glyph, int x, int y, const char* hint, int size = 24) {
    auto* b = new TImageBtn(parent);
    TPicture normal, over, down;
    normal.Assign(buttonPicture(glyph, Face::Normal, size));
    over.Assign(buttonPicture(glyph, Face::Over, size));
    down.Assign(buttonPicture(glyph, Face::Down, size));
    b->SetNormalImage(normal);
    b->SetOverImage(over);
    b->SetDownImage(down);
    b->SetBounds(x, y, size, size);
    b->setToolTip(hint);
    return b;
}

// A label with its caption and bounds set; callers restyle or hide it afterwards as needed.
TLabel* makeLabel(QWidget* parent, const char* text, int x, int y, int w, int h) {
    auto* l = new TLabel(parent);
    l->SetCaption(text);
    l->SetBounds(x, y, w, h);
    return l;
}

}  // namespace

// paneCamera_ is emptied before the pacer and the areas exist, so no handler wired below can read
// an unset pane camera. createPanes runs last, after every area and control it might use has been
// built.
Treeldesk::Treeldesk(QWidget* parent, FormHost* host) : TActiveForm(parent), formHost_(host) {
    SetCaption("Playback");
    resize(kDesignWidth, kDesignHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    paneCamera_.fill(kNoCamera);
    PacerHooks hooks;
    hooks.postResume = [this] {
        // The panes of a Last step are ready: the slider follows the play time again.
        seekPending_ = false;
        // Posted rather than run here; the message comes back through OnMessage to
        // dispatchMessage.
        PostMessage(WM_RESUME_PLAYBACK, 0, 0);
    };
    hooks.timerFailed = [this](bool broken) {
        // Told from the window thread: the pacing lock is never held while a box is open.
        post([this, broken] {
            if (broken) ShowServerStatus("TimeSetEvent Error", kStatusKeptMs);
            MessageBox(0, "TimeSetEvent Error", "Playback", 0);
        });
    };
    // The pacer shares the form's clock and timer and is handed the hooks above together with the
    // system timer period.
    pacer_ = std::make_unique<PanePacer>(clock_, timer_, hooks, systemTimerPeriod());
    // Every window message the form receives, WM_RESUME_PLAYBACK included, goes to
    // dispatchMessage.
    OnMessage = [this](UINT msg, WPARAM w, LPARAM l) { dispatchMessage(msg, w, l); };
    buildPlayerArea();
    buildSelectionArea();
    buildTransport();
    buildMinuteSlider();
    buildStatusStrip();
    buildZoomChooser();
    buildWindowStrip();
    createPanes();
}

// Teardown runs in a fixed order: the frame timer stops first, then every player stops, then every
// pane control closes, then the information control closes, and the pacer is suspended last. Empty
// pane entries and panes without a player are skipped.
Treeldesk::~Treeldesk() {
    StopFrameTimer();
    for (auto& p : panes_) {
        if (p && p->player) p->player->Stop();
    }
    for (auto& p : panes_) {
        if (p) p->control.close();
    }
    infoControl_.close();
    pacer_->suspend();
}

// The panes' area: the zoom margins around the border panel that holds the panes.
void Treeldesk::buildPlayerArea() {
    // Fills the form (alClient), so every form resize reaches PANEL_TopResize.
    PANEL_Top = new TPanel(this);
    PANEL_Top->SetBounds(0, 0, kDesignWidth, kDesignHeight);
    PANEL_Top->SetAlign(TAlign::alClient);
    PANEL_Top->setAutoFillBackground(true);
    PANEL_Top->setStyleSheet("background-color: rgb(36, 44, 58); color: rgb(225, 232, 240);");
    PANEL_Top->OnResize = [this](TObject*) { PANEL_TopResize(); };

    // 600 × 520 at (4, 4): its bottom at 524 stays above the transport row at kRow1 = 530.
    PANEL_Player = new TPanel(PANEL_Top);
    PANEL_Player->SetBounds(4, 4, 600, 520);
    PANEL_Player->setStyleSheet("background-color: rgb(209, 209, 209);");
    PANEL_1 = new TPanel(PANEL_Player);
    PANEL_3 = new TPanel(PANEL_Player);
    PANEL_2 = new TPanel(PANEL_Player);
    PANEL_4 = new TPanel(PANEL_Player);
    // Four margin panels on the four sides; they start at zero size and are later sized by the
    // zoom.
    PANEL_1->SetAlign(TAlign::alTop);
    PANEL_3->SetAlign(TAlign::alBottom);
    PANEL_2->SetAlign(TAlign::alLeft);
    PANEL_4->SetAlign(TAlign::alRight);
    for (TPanel* m : {PANEL_1, PANEL_2, PANEL_3, PANEL_4}) m->SetBounds(0, 0, 0, 0);
    // Each margin copies its size to the opposite one, so top and bottom (and left and right) stay
    // equal. Setting PANEL_1 to 20 pixels sets PANEL_3 to 20.
    PANEL_1->OnResize = [this](TObject*) { PANEL_3->SetHeight(PANEL_1->Height()); };
    PANEL_3->OnResize = [this](TObject*) { PANEL_1->SetHeight(PANEL_3->Height()); };
    PANEL_2->OnResize = [this](TObject*) { PANEL_4->SetWidth(PANEL_2->Width()); };
    PANEL_4->OnResize = [this](TObject*) { PANEL_2->SetWidth(PANEL_4->Width()); };
    // A margin size that marginAllowed rejects against the player panel's height or width is
    // vetoed before it takes effect.
    for (TPanel* m : {PANEL_1, PANEL_3})
        m->OnCanResize = [this](TObject*, int&, int& h, bool& ok) {
            if (!marginAllowed(h, PANEL_Player->Height())) ok = false;
        };
    for (TPanel* m : {PANEL_2, PANEL_4})
        m->OnCanResize = [this](TObject*, int& w, int&, bool& ok) {
            if (!marginAllowed(w, PANEL_Player->Width())) ok = false;
        };
    // The border panel takes whatever space the margins leave, and each of its resizes lays the
    // panes out again. A resize of the player panel reapplies the current zoom mode, which sizes
    // the margins and through them the border.
    PANEL_Border = new TPanel(PANEL_Player);
    PANEL_Border->SetAlign(TAlign::alClient);
    PANEL_Border->setStyleSheet("background-color: white;");
    PANEL_Border->OnResize = [this](TObject*) { LayoutPlayers(); };
    PANEL_Player->OnResize = [this](TObject*) { ApplyZoom(zoomMode_); };
}

// The calendar and the hour list beside the panes.
void Treeldesk::buildSelectionArea() {
    // Starts at x 610, 6 pixels right of the player panel's right edge at 604, and ends at 808,
    // inside the 812-pixel design width.
    PANEL_Right = new TPanel(PANEL_Top);
    PANEL_Right->SetBounds(610, 4, 198, 520);
    FCalendar1 = new TFCalendar(PANEL_Right);
    // 140 pixels wide in a 198-pixel panel, placed at 28, about centred.
    FCalendar1->SetBounds(28, 0, 140, 122);
    FCalendar1->DrawGrid1->OnClick = [this](TObject*) { FCalendar1DrawGrid1Click(); };
    FCalendar1->SpeedButton1->OnClick = [this](TObject*) { MonthStep(false); };
    FCalendar1->SpeedButton2->OnClick = [this](TObject*) { MonthStep(true); };
    TREEVIEW_Show = new TTreeView(PANEL_Right);
    // Runs from y 128 to 520, under the 122-pixel calendar and down to the panel's bottom.
    TREEVIEW_Show->SetBounds(0, 128, 198, 392);
    TREEVIEW_Show->setHeaderHidden(true);
    TREEVIEW_Show->setStyleSheet("background-color: rgb(24, 30, 40); color: rgb(225, 232, 240);");
    TREEVIEW_Show->OnChange = [this](TObject*) { TREEVIEW_ShowChange(); };
}

// The transport row and the lower row of buttons.
void Treeldesk::buildTransport() {
    // Row kRow1 holds the transport buttons, 26 pixels apart from x 4 to 186; row kRow2 holds
    // split, save, snapshot, full screen and zoom, and the Font button continues that row at x
    // 134.
    IMAGEBTN_Play = makeButton(PANEL_Top, Glyph::Play, 4, kRow1, "Play");
    IMAGEBTN_Pause = makeButton(PANEL_Top, Glyph::Pause, 30, kRow1, "Pause");
    IMAGEBTN_Stop = makeButton(PANEL_Top, Glyph::Stop, 56, kRow1, "Stop");
    IMAGEBTN_Slow = makeButton(PANEL_Top, Glyph::Slow, 82, kRow1, "Slow");
    IMAGEBTN_Fast = makeButton(PANEL_Top, Glyph::Fast, 108, kRow1, "Fast");
    IMAGEBTN_Last = makeButton(PANEL_Top, Glyph::Last, 134, kRow1, "Last");
    IMAGEBTN_Next = makeButton(PANEL_Top, Glyph::Next, 160, kRow1, "Next");
    IMAGEBTN_SelCam = makeButton(PANEL_Top, Glyph::SelCam, 186, kRow1, "Select Camera");
    IMAGEBTN_Split = makeButton(PANEL_Top, Glyph::Split, 4, kRow2, "Change Split Mode");
    IMAGEBTN_Save = makeButton(PANEL_Top, Glyph::Save, 30, kRow2, "Save");
    IMAGEBTN_SnapShot = makeButton(PANEL_Top, Glyph::SnapShot, 56, kRow2, "SnapShot");
    IMAGEBTN_Fullscreen = makeButton(PANEL_Top, Glyph::Fullscreen, 82, kRow2, "Full Screen");
    IMAGEBTN_Zoom = makeButton(PANEL_Top, Glyph::Zoom, 108, kRow2, "Zoom");
    IMAGEBTN_Play->OnClick = [this](TObject*) { IMAGEBTN_PlayClick(); };
    IMAGEBTN_Pause->OnClick = [this](TObject*) { IMAGEBTN_PauseClick(); };
    IMAGEBTN_Stop->OnClick = [this](TObject*) { IMAGEBTN_StopClick(); };
    IMAGEBTN_Slow->OnClick = [this](TObject*) { IMAGEBTN_SlowClick(); };
    IMAGEBTN_Fast->OnClick = [this](TObject*) { IMAGEBTN_FastClick(); };
    IMAGEBTN_Last->OnClick = [this](TObject*) { IMAGEBTN_LastClick(); };
    IMAGEBTN_Next->OnClick = [this](TObject*) { IMAGEBTN_NextClick(); };
    IMAGEBTN_Split->OnClick = [this](TObject*) { BUTTON_splitmodeClick(); };
    IMAGEBTN_Fullscreen->OnClick = [this](TObject*) { IMAGEBTN_FullscreenClick(); };
    IMAGEBTN_Zoom->OnClick = [this](TObject*) { IMAGEBTN_ZoomClick(); };
    IMAGEBTN_SelCam->OnClick = [this](TObject*) { BUTTON_SelCamClick(); };
    IMAGEBTN_SnapShot->OnClick = [this](TObject*) { IMAGEBTN_SnapShotClick(); };
    IMAGEBTN_Save->OnClick = [this](TObject*) { IMAGEBTN_SaveClick(); };
}

// The minute slider, its position caption, the minute bars and their camera captions.
void Treeldesk::buildMinuteSlider() {
    // The range 0..59 gives one slider step per minute of the selected hour.
    TRACKBAR_Track = new TMousebar(PANEL_Top);
    TRACKBAR_Track->setObjectName("TRACKBAR_Track");
    TRACKBAR_Track->setOrientation(Qt::Horizontal);
    TRACKBAR_Track->SetMin(0);
    TRACKBAR_Track->SetMax(59);
    // Design places are those of the 4-pane layout: the 1-pane layout (also the first show's)
    // moves the slider, the first caption and the first bar 20 pixels down.
    TRACKBAR_Track->SetBounds(250, kRow1, 312, 20);
    TRACKBAR_Track->OnEnter = [this](TObject*) { TRACKBAR_TrackEnter(); };
    // A press sets Tag to 1, shows the position caption and puts the form into the play state
    // before any drag.
    TRACKBAR_Track->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) {
        TRACKBAR_Track->Tag = 1;
        PANEL_Pos->show();
        enterState(PLAYBACKSTATE_PLAY);
    };
    TRACKBAR_Track->OnMouseMove = [this](TObject*, TShiftState, int x, int y) {
        // x and y are relative to the slider; adding its Left and Top turns them into PANEL_Top
        // coordinates. A pointer at x 100 over a slider at left 250 puts the caption's left at
        // 360.
        PANEL_Pos->move(x + TRACKBAR_Track->Left() + 10, y + TRACKBAR_Track->Top() + 24);
        PANEL_Pos->Caption = std::to_string(TRACKBAR_Track->Position());
        TRACKBAR_Track->setToolTip(QString::number(TRACKBAR_Track->Position()));
    };
    // Keeps the caption current on every position change, not only while the pointer moves.
    TRACKBAR_Track->OnChange = [this](TObject*) {
        PANEL_Pos->Caption = std::to_string(TRACKBAR_Track->Position());
    };
    // Releasing the slider runs the same seek that the camera selection's Confirm calls.
    TRACKBAR_Track->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) {
        TRACKBAR_TrackMouseUp();
    };
    // Four channel captions and bars, one row every 9 pixels: bars at y 556, 565, 574 and 583,
    // each 5 pixels tall. A bar 300 pixels wide gives 5 pixels to each of the 60 minute cells that
    // paintMinuteBar paints.
    for (int k = 0; k < 4; ++k) {
        LABEL_ch[k] = makeLabel(PANEL_Top, ("CH" + std::to_string(k + 1)).c_str(), 220,
                                kRow1 + 24 + k * 9, 28, 9);
        LABEL_ch[k]->setStyleSheet("font-size: 8px;");
        IMAGE_Track[k] = new TImagePlus(PANEL_Top);
        IMAGE_Track[k]->SetBounds(256, kRow1 + 26 + k * 9, 300, 5);
        TPicture blank;
        QImage black(300, 5, QImage::Format_RGB32);
        black.fill(Qt::black);
        blank.Assign(black);
        IMAGE_Track[k]->SetNormalImage(blank);
    }
    // Hidden, with a range of 1..13; each value change goes to SCROLLBAR_timamapChange, and the
    // camera selection's Confirm sets it back to 1.
    SCROLLBAR_timamap = new QScrollBar(Qt::Vertical, PANEL_Top);
    SCROLLBAR_timamap->setRange(1, 13);
    SCROLLBAR_timamap->setGeometry(562, kRow1 + 22, 14, 40);
    SCROLLBAR_timamap->hide();
    connect(SCROLLBAR_timamap, &QScrollBar::valueChanged, this,
            [this](int p) { SCROLLBAR_timamapChange(p); });
    // Hidden until the slider is pressed; its caption then shows the slider position.
    PANEL_Pos = new TPanel(PANEL_Top);
    PANEL_Pos->SetBounds(0, 0, 20, 16);
    PANEL_Pos->Caption = "88";
    PANEL_Pos->hide();
}

// The status strip along the form's foot: icon, server status, speed and time placed from Image2
// (IMAGEPLUS_b2Resize); the hidden cache bar; the font button and the focus taker.
void Treeldesk::buildStatusStrip() {
    // Aligned to the bottom and stretched, so one 8-pixel-wide solid picture covers the whole
    // 23-pixel strip at any width.
    IMAGEPLUS_b2 = new TImagePlus(PANEL_Top);
    IMAGEPLUS_b2->SetBounds(0, kRow3, kDesignWidth, kDesignHeight - kRow3);
    IMAGEPLUS_b2->SetAlign(TAlign::alBottom);
    IMAGEPLUS_b2->SetStretch(true);
    TPicture strip;
    QImage shade(8, kDesignHeight - kRow3, QImage::Format_RGB32);
    shade.fill(QColor(28, 34, 46));
    strip.Assign(shade);
    IMAGEPLUS_b2->SetNormalImage(strip);
    // Image2's left edge is the base from which IMAGEPLUS_b2Resize places the status texts.
    Image2 = new TImagePlus(PANEL_Top);
    Image2->SetBounds(0, kRow3, 12, kDesignHeight - kRow3);
    Image3 = new TImagePlus(PANEL_Top);
    Image3->SetBounds(0, kRow3, 32, 2);
    // An 11 × 11 label that holds the status icon as a pixmap, set through SetStatusIcon.
    IMAGE_Status = makeLabel(PANEL_Top, "", 4, kRow3 + 3, 11, 11);
    // The texts' lefts come from IMAGEPLUS_b2Resize, here and on every resize of the strip.
    LABEL_Status = makeLabel(PANEL_Top, "STOP", 0, kRow3, 40, 18);
    LABEL_Status->hide();
    LABEL_ServerStatus = makeLabel(PANEL_Top, "", 0, kRow3, 100, 18);
    LABEL_PlaySpeed = makeLabel(PANEL_Top, "1.0x", 0, kRow3, 60, 18);
    LABEL_Time = makeLabel(PANEL_Top, "00:00:00.000", 0, kRow3, 120, 18);
    IMAGEPLUS_b2->OnResize = [this](TObject*) { IMAGEPLUS_b2Resize(); };
    IMAGEPLUS_b2Resize();
    SetStatusIcon(StatusIcon::Stop);

    // A 0..100 bar that stays hidden until it is shown elsewhere.
    PROGRESSBAR_Cache = new QProgressBar(PANEL_Top);
    PROGRESSBAR_Cache->setGeometry(360, kRow3 + 4, 100, 12);
    PROGRESSBAR_Cache->setRange(0, 100);
    PROGRESSBAR_Cache->setValue(0);
    PROGRESSBAR_Cache->setTextVisible(false);
    PROGRESSBAR_Cache->hide();

    // Has zero size but accepts strong focus, so it can take the focus away from the slider
    // without being seen.
    BUTTON_Clearfocus = new QPushButton(PANEL_Top);
    BUTTON_Clearfocus->setObjectName("BUTTON_Clearfocus");
    BUTTON_Clearfocus->setGeometry(0, 0, 0, 0);
    BUTTON_Clearfocus->setFocusPolicy(Qt::StrongFocus);
    BUTTON_Font = new QPushButton("Font", PANEL_Top);
    BUTTON_Font->setObjectName("BUTTON_Font");
    BUTTON_Font->setGeometry(134, kRow2, 48, 24);
    connect(BUTTON_Font, &QPushButton::clicked, this, [this] { BUTTON_FontClick(); });
}

// With Image2 at left 0, the texts land at 16, 64, 166 and 230. The 100-pixel server status ends
// at 164, the 60-pixel speed at 226 and the 120-pixel time at 350, just left of the cache bar at
// 360. A zero width skips the moves but still redraws.
void Treeldesk::IMAGEPLUS_b2Resize() {
    // Its own resize handler is detached while the texts move; the strip is redrawn after.
    TNotifyEvent own = std::move(IMAGEPLUS_b2->OnResize);
    IMAGEPLUS_b2->OnResize = nullptr;
    if (IMAGEPLUS_b2->Width() > 0) {
        Image3->SetWidth(std::min(IMAGEPLUS_b2->Width(), 32));
        const int left = Image2->Left();
        const std::pair<TLabel*, int> places[] = {{LABEL_Status, 16},
                                                  {LABEL_ServerStatus, 64},
                                                  {LABEL_PlaySpeed, 166},
                                                  {LABEL_Time, 230}};
        for (const auto& [label, offset] : places)
            label->SetBounds(left + offset, label->Top(), label->Width(), label->Height());
    }
    IMAGEPLUS_b2->FResize(IMAGEPLUS_b2);
    // The handler is moved back, so later strip resizes run this again.
    IMAGEPLUS_b2->OnResize = std::move(own);
}

void Treeldesk::BUTTON_FontClick() {
    // The dialog opens on the tree's current font; a cancelled dialog leaves the font unchanged.
    TFontDialog dialog;
    dialog.Font = TREEVIEW_Show->font();
    if (dialog.Execute()) TREEVIEW_Show->setFont(dialog.Font);
}

void Treeldesk::TRACKBAR_TrackEnter() {
    // The slider keeps no keyboard focus: its arrow keys would seek.
    BUTTON_Clearfocus->setFocus(Qt::OtherFocusReason);
    // Pending events are handled at once, so the focus move is processed before the handler
    // returns.
    QCoreApplication::processEvents();
}

// The zoom chooser the Zoom button opens; it closes by itself 3 s after it opened or the pointer
// last moved over it.
void Treeldesk::buildZoomChooser() {
    // A child of the form, not of PANEL_Top, 44 × 136, with its four buttons 32 pixels apart at x
    // 10.
    PANEL_Zoom = new TPanel(this);
    PANEL_Zoom->SetBounds(0, 0, 44, 136);
    IMAGEBTN_1X = makeButton(PANEL_Zoom, Glyph::Zoom1x, 10, 6, "100%");
    IMAGEBTN_2X = makeButton(PANEL_Zoom, Glyph::Zoom2x, 10, 38, "200%");
    IMAGEBTN_WIDE = makeButton(PANEL_Zoom, Glyph::ZoomWide, 10, 70, "Wide Mode");
    IMAGEBTN_FIT = makeButton(PANEL_Zoom, Glyph::ZoomFit, 10, 102, "Fit To Window");
    IMAGEBTN_1X->OnClick = [this](TObject*) { ApplyZoom(kZoom100); };
    IMAGEBTN_2X->OnClick = [this](TObject*) { ApplyZoom(kZoom200); };
    IMAGEBTN_WIDE->OnClick = [this](TObject*) { ApplyZoom(kZoomWide); };
    IMAGEBTN_FIT->OnClick = [this](TObject*) { ApplyZoom(kZoomFit); };
    for (TImageBtn* b : {IMAGEBTN_1X, IMAGEBTN_2X, IMAGEBTN_WIDE, IMAGEBTN_FIT})
        b->OnMouseMove = [this](TObject*, TShiftState, int, int) { PANEL_ZoomMouseMove(); };
    // The panel's own pointer moves come through the form's event filter.
    PANEL_Zoom->setMouseTracking(true);
    PANEL_Zoom->installEventFilter(this);
    PANEL_Zoom->hide();
    TIMER_Zoom.SetEnabled(false);
    TIMER_Zoom.SetInterval(3000);
    // One-shot: the timer disables itself as it hides the chooser.
    TIMER_Zoom.OnTimer = [this](TObject*) {
        PANEL_Zoom->hide();
        TIMER_Zoom.SetEnabled(false);
    };
}

// The title strip of the maximised browser window and the status text's timers.
void Treeldesk::buildWindowStrip() {
    // Top-right corner, 56 pixels wide: Restore sits at x 2 and Close at x 30.
    PANEL_LT = new TPanel(this);
    PANEL_LT->SetBounds(kDesignWidth - 56, 0, 56, 26);
    ImageBtn1 = makeButton(PANEL_LT, Glyph::Close, 30, 1, "Close");
    ImageBtn2 = makeButton(PANEL_LT, Glyph::Restore, 2, 1, "Restore");
    // Does nothing when the form has no host or the host has no browser.
    ImageBtn1->OnClick = [this](TObject*) {
        if (auto b = formHost_ ? formHost_->browser() : nvr::ComPtr<IWebBrowser2>()) b->Quit();
    };
    ImageBtn2->OnClick = [this](TObject*) {
        if (auto b = formHost_ ? formHost_->browser() : nvr::ComPtr<IWebBrowser2>()) {
            SHANDLE_PTR hwnd = 0;
            b->get_HWND(&hwnd);
            ShowWindow(static_cast<HWND>(hwnd), SW_SHOWNORMAL);
        }
        // The strip hides even when there is no browser to restore.
        PANEL_LT->hide();
    };
    PANEL_LT->hide();
    // One-shot, 500 ms: reapplies the window mode that windowMode_ holds when it fires.
    TIMER_WindowZoom.SetEnabled(false);
    TIMER_WindowZoom.SetInterval(500);
    TIMER_WindowZoom.OnTimer = [this](TObject*) {
        TIMER_WindowZoom.SetEnabled(false);
        ApplyIEMode(windowMode_);
    };
    // The interval is set on each call to ShowServerStatus; this only sets a starting value.
    TIMER_ClearStatusText.SetEnabled(false);
    TIMER_ClearStatusText.SetInterval(1500);
    TIMER_ClearStatusText.OnTimer = [this](TObject*) {
        LABEL_ServerStatus->SetCaption("");
        TIMER_ClearStatusText.SetEnabled(false);
    };
}

// ---- start-up ----

bool Treeldesk::eventFilter(QObject* watched, QEvent* event) {
    // The chooser's pointer moves are noticed here, but every event still goes on to the base
    // filter, so none is swallowed.
    if (watched == PANEL_Zoom && event->type() == QEvent::MouseMove) PANEL_ZoomMouseMove();
    return TActiveForm::eventFilter(watched, event);
}

void Treeldesk::showEvent(QShowEvent* event) {
    TActiveForm::showEvent(event);
    // The start-up runs once per form: a later show keeps the connection, tree and pacing.
    if (!started_) InitOnFirstShow();
}

void Treeldesk::InitOnFirstShow() {
    // Repeats the check in showEvent, so a direct second call also does nothing.
    if (started_) return;
    started_ = true;
    pickedHour_ = kNoHourYet, shownHour_ = kNoHourYet;
    singlePane_ = false;
    gridFullScreen_ = false;
    hours_.repeatedHour = -1;
    ApplyIEMode(windowMode_);
    FCalendar1->ShowSelectedMonth();
    pacer_->setSpeed(1.0);
    currentHour_ = -1;
    daylightSlot_ = 0;
    shownPanes_ = 1;
    seekPending_ = false;
    paneCamera_.fill(kNoCamera);
    // Every camera counts as recorded until the calendar's information replaces these flags.
    tree_.hasRecordings.fill(true);  // until the calendar says otherwise
    strikes_.clear();
    // Zero, so the split click that follows starts from split count 0.
    splitCount_ = 0;
    BUTTON_splitmodeClick();
    ApplyZoom(zoomMode_);
    if (info_) {
        // Connects to host_ and port_ and passes empty strings for the two remaining arguments;
        // with no information control there is no connection and no request.
        nvr::Bstr host(host_), empty("");
        info_->ConnectTo(host.get(), port_, empty.get(), empty.get());
    }
    ShowServerStatus("Downloading...", 0);
    // The calendar is disabled while the recording dates are requested below.
    FCalendar1->setEnabled(false);
    if (info_) info_->GetInfoEx(0, InfoDates);
}

// ---- the status strip ----

void Treeldesk::ShowServerStatus(const std::string& text, int ms) {
    // Disabling and then re-enabling restarts the countdown, so a new text gets its full time even
    // when an earlier one was still counting. A negative time is clamped to 0, and kStatusUntimed
    // keeps the text until the next call replaces it.
    if (ms != kStatusUntimed) {
        TIMER_ClearStatusText.SetInterval(static_cast<unsigned>(std::max(0, ms)));
        TIMER_ClearStatusText.SetEnabled(false);
        TIMER_ClearStatusText.SetEnabled(true);
    } else {
        TIMER_ClearStatusText.SetEnabled(false);
    }
    LABEL_ServerStatus->SetCaption(text);
}

void Treeldesk::SetStatusIcon(StatusIcon icon) {
    IMAGE_Status->setPixmap(QPixmap::fromImage(statusIcon(icon)));
    // Tag keeps the icon's enum value, so the current icon can be read back from the label.
    IMAGE_Status->Tag = static_cast<int>(icon);
}

}  // namespace reeldesk
