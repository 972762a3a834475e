#include "forms/playback/reeldesk_form.h"

#include <QScrollBar>
#include <QShowEvent>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "forms/playback/download/list_requests.h"
#include "forms/playback/download_dialog.h"
#include "forms/playback/reeldesk_skin.h"
#include "forms/playback/selcam_dialog.h"
#include "forms/playback/snapshot_viewer.h"
#include "platform/forms/message_dlg.h"
#include "platform/window/gdi.h"
#include "platform/window/message_box.h"
#include "platform/window/window.h"

using namespace nvr::forms;

namespace reeldesk {

namespace {

constexpr int kDesignWidth = 812;
constexpr int kDesignHeight = 687;

// The recording source over the information control's getters.
class InfoSource : public RecordingSource {
public:
    explicit InfoSource(IRemoteInfo* info) : info_(info) {}
    int channelCount() override {
        LONG n = 0;
        if (info_) info_->get_DvrChannel(&n);
        return static_cast<int>(n);
    }
    std::string cameraName(int c) override {
        BSTR name = nullptr;
        if (info_) info_->GetCameraName(c, &name);
        return take(name);
    }
    int dateCount(int c) override {
        LONG n = 0;
        if (info_) info_->GetAvailableDateCount(c, &n);
        return static_cast<int>(n);
    }
    bool date(int c, int i, int& y, int& m, int& d) override {
        LONG yy = 0, mm = 0, dd = 0;
        if (!info_ || FAILED(info_->GetAvailableDate(c, i, &yy, &mm, &dd))) return false;
        y = yy, m = mm, d = dd;
        return true;
    }
    int timeCount(int c, int i) override {
        LONG n = 0;
        if (info_) info_->GetAvailableTimeCount(c, i, &n);
        return static_cast<int>(n);
    }
    bool time(int c, int i, int t, int& h, int& min, std::string& tag) override {
        LONG hh = -1, mi = 0;
        BSTR daylight = nullptr;
        if (!info_ || FAILED(info_->GetAvailableTime(c, i, t, &hh, &mi, &daylight))) {
            take(daylight);
            return false;
        }
        h = hh, min = mi, tag = take(daylight);
        return true;
    }
    std::string minuteMap(int c, int i, int t) override {
        BSTR map = nullptr;
        if (info_) info_->GetAvailableMinute(c, i, t, &map);
        return take(map);
    }

private:
    static std::string take(BSTR s) {
        if (!s) return {};
        std::string text = nvr::bstrToUtf8(s);
        SysFreeString(s);
        return text;
    }
    IRemoteInfo* info_;
};

bool onGuiThread(const QObject* o) { return QThread::currentThread() == o->thread(); }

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

TLabel* makeLabel(QWidget* parent, const char* text, int x, int y, int w, int h) {
    auto* l = new TLabel(parent);
    l->SetCaption(text);
    l->SetBounds(x, y, w, h);
    return l;
}

}  // namespace

// ---- construction ----

Treeldesk::Treeldesk(QWidget* parent, FormHost* host) : TForm(parent), formHost_(host) {
    SetCaption("Playback");
    resize(kDesignWidth, kDesignHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    paneCamera_.fill(kNoCamera);
    PacerHooks hooks;
    hooks.postResume = [this] { PostMessage(WM_RESUME_PLAYBACK, 0, 0); };
    hooks.timerFailed = [this](bool broken) {
        // Told from the window thread: the pacing lock is never held while a box is open.
        post([this, broken] {
            if (broken) ShowServerStatus("TimeSetEvent Error", 999990);
            MessageBox(0, "TimeSetEvent Error", "Playback", 0);
        });
    };
    pacer_ = std::make_unique<PanePacer>(clock_, timer_, hooks, systemTimerPeriod());
    OnMessage = [this](UINT msg, WPARAM w, LPARAM l) { dispatchMessage(msg, w, l); };
    buildComponents();
    createPanes();
}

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

void Treeldesk::buildComponents() {
    PANEL_Top = new TPanel(this);
    PANEL_Top->SetBounds(0, 0, kDesignWidth, kDesignHeight);
    PANEL_Top->SetAlign(TAlign::alClient);
    PANEL_Top->setAutoFillBackground(true);
    PANEL_Top->setStyleSheet("background-color: rgb(36, 44, 58); color: rgb(225, 232, 240);");
    PANEL_Top->OnResize = [this](TObject*) { PANEL_TopResize(); };

    PANEL_Player = new TPanel(PANEL_Top);
    PANEL_Player->SetBounds(4, 4, 600, 520);
    PANEL_Player->setStyleSheet("background-color: rgb(209, 209, 209);");
    PANEL_1 = new TPanel(PANEL_Player);
    PANEL_3 = new TPanel(PANEL_Player);
    PANEL_2 = new TPanel(PANEL_Player);
    PANEL_4 = new TPanel(PANEL_Player);
    PANEL_1->SetAlign(TAlign::alTop);
    PANEL_3->SetAlign(TAlign::alBottom);
    PANEL_2->SetAlign(TAlign::alLeft);
    PANEL_4->SetAlign(TAlign::alRight);
    for (TPanel* m : {PANEL_1, PANEL_2, PANEL_3, PANEL_4}) m->SetBounds(0, 0, 0, 0);
    PANEL_1->OnResize = [this](TObject*) { PANEL_3->SetHeight(PANEL_1->Height()); };
    PANEL_3->OnResize = [this](TObject*) { PANEL_1->SetHeight(PANEL_3->Height()); };
    PANEL_2->OnResize = [this](TObject*) { PANEL_4->SetWidth(PANEL_2->Width()); };
    PANEL_4->OnResize = [this](TObject*) { PANEL_2->SetWidth(PANEL_4->Width()); };
    for (TPanel* m : {PANEL_1, PANEL_3})
        m->OnCanResize = [this](TObject*, int&, int& h, bool& ok) {
            if (!marginAllowed(h, PANEL_Player->Height())) ok = false;
        };
    for (TPanel* m : {PANEL_2, PANEL_4})
        m->OnCanResize = [this](TObject*, int& w, int&, bool& ok) {
            if (!marginAllowed(w, PANEL_Player->Width())) ok = false;
        };
    PANEL_Border = new TPanel(PANEL_Player);
    PANEL_Border->SetAlign(TAlign::alClient);
    PANEL_Border->setStyleSheet("background-color: white;");
    PANEL_Border->OnResize = [this](TObject*) { LayoutPlayers(); };
    PANEL_Player->OnResize = [this](TObject*) { ApplyZoom(zoomMode_); };

    PANEL_Right = new TPanel(PANEL_Top);
    PANEL_Right->SetBounds(610, 4, 198, 520);
    FCalendar1 = new TFCalendar(PANEL_Right);
    FCalendar1->SetBounds(28, 0, 140, 122);
    FCalendar1->DrawGrid1->OnClick = [this](TObject*) { FCalendar1DrawGrid1Click(); };
    FCalendar1->SpeedButton1->OnClick = [this](TObject*) { MonthStep(false); };
    FCalendar1->SpeedButton2->OnClick = [this](TObject*) { MonthStep(true); };
    TREEVIEW_Show = new TTreeView(PANEL_Right);
    TREEVIEW_Show->SetBounds(0, 128, 198, 392);
    TREEVIEW_Show->setHeaderHidden(true);
    TREEVIEW_Show->setStyleSheet("background-color: rgb(24, 30, 40); color: rgb(225, 232, 240);");
    TREEVIEW_Show->OnChange = [this](TObject*) { TREEVIEW_ShowChange(); };

    // Transport row and lower row.
    const int row1 = 530, row2 = 558;
    IMAGEBTN_Play = makeButton(PANEL_Top, Glyph::Play, 4, row1, "Play");
    IMAGEBTN_Pause = makeButton(PANEL_Top, Glyph::Pause, 30, row1, "Pause");
    IMAGEBTN_Stop = makeButton(PANEL_Top, Glyph::Stop, 56, row1, "Stop");
    IMAGEBTN_Slow = makeButton(PANEL_Top, Glyph::Slow, 82, row1, "Slow");
    IMAGEBTN_Fast = makeButton(PANEL_Top, Glyph::Fast, 108, row1, "Fast");
    IMAGEBTN_Last = makeButton(PANEL_Top, Glyph::Last, 134, row1, "Last");
    IMAGEBTN_Next = makeButton(PANEL_Top, Glyph::Next, 160, row1, "Next");
    IMAGEBTN_SelCam = makeButton(PANEL_Top, Glyph::SelCam, 186, row1, "Select Camera");
    IMAGEBTN_Split = makeButton(PANEL_Top, Glyph::Split, 4, row2, "Change Split Mode");
    IMAGEBTN_Save = makeButton(PANEL_Top, Glyph::Save, 30, row2, "Save");
    IMAGEBTN_SnapShot = makeButton(PANEL_Top, Glyph::SnapShot, 56, row2, "SnapShot");
    IMAGEBTN_Fullscreen = makeButton(PANEL_Top, Glyph::Fullscreen, 82, row2, "Full Screen");
    IMAGEBTN_Zoom = makeButton(PANEL_Top, Glyph::Zoom, 108, row2, "Zoom");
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

    // Minute slider, bars and captions.
    TRACKBAR_Track = new TMousebar(PANEL_Top);
    TRACKBAR_Track->setOrientation(Qt::Horizontal);
    TRACKBAR_Track->SetMin(0);
    TRACKBAR_Track->SetMax(59);
    TRACKBAR_Track->SetBounds(250, row1 + 20, 312, 20);
    TRACKBAR_Track->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) {
        TRACKBAR_Track->Tag = 1;
        PANEL_Pos->show();
        SetStatusIcon(0);
        SetPlaybackState(PLAYBACKSTATE_PLAY, "PLAY");
    };
    TRACKBAR_Track->OnMouseMove = [this](TObject*, TShiftState, int x, int y) {
        PANEL_Pos->move(x + TRACKBAR_Track->Left() + 10, y + TRACKBAR_Track->Top() - 24);
        PANEL_Pos->Caption = std::to_string(TRACKBAR_Track->Position());
        TRACKBAR_Track->setToolTip(QString::number(TRACKBAR_Track->Position()));
    };
    TRACKBAR_Track->OnChange = [this](TObject*) {
        PANEL_Pos->Caption = std::to_string(TRACKBAR_Track->Position());
    };
    TRACKBAR_Track->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) {
        TRACKBAR_TrackMouseUp();
    };
    for (int k = 0; k < 4; ++k) {
        LABEL_ch[k] = makeLabel(PANEL_Top, ("CH" + std::to_string(k + 1)).c_str(), 220,
                                row1 + 44 + k * 9, 28, 9);
        LABEL_ch[k]->setStyleSheet("font-size: 8px;");
        IMAGE_Track[k] = new TImagePlus(PANEL_Top);
        IMAGE_Track[k]->SetBounds(256, row1 + 46 + k * 9, 300, 5);
        TPicture blank;
        QImage black(300, 5, QImage::Format_RGB32);
        black.fill(Qt::black);
        blank.Assign(black);
        IMAGE_Track[k]->SetNormalImage(blank);
    }
    SCROLLBAR_timamap = new QScrollBar(Qt::Vertical, PANEL_Top);
    SCROLLBAR_timamap->setRange(1, 13);
    SCROLLBAR_timamap->setGeometry(562, row1 + 42, 14, 40);
    SCROLLBAR_timamap->hide();
    connect(SCROLLBAR_timamap, &QScrollBar::valueChanged, this,
            [this](int p) { SCROLLBAR_timamapChange(p); });
    PANEL_Pos = new TPanel(PANEL_Top);
    PANEL_Pos->SetBounds(0, 0, 20, 16);
    PANEL_Pos->Caption = "88";
    PANEL_Pos->hide();

    // Status strip.
    const int row3 = 664;
    IMAGE_Status = makeLabel(PANEL_Top, "", 4, row3 + 3, 11, 11);
    LABEL_Status = makeLabel(PANEL_Top, "STOP", 0, 0, 0, 0);
    LABEL_Status->hide();
    LABEL_ServerStatus = makeLabel(PANEL_Top, "", 20, row3, 260, 18);
    LABEL_PlaySpeed = makeLabel(PANEL_Top, "1.0x", 290, row3, 60, 18);
    LABEL_Time = makeLabel(PANEL_Top, "00:00:00.000", 360, row3, 120, 18);
    SetStatusIcon(2);

    // Zoom chooser and title strip.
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
        b->OnMouseMove = [this](TObject*, TShiftState, int, int) { TIMER_Zoom.SetEnabled(true); };
    PANEL_Zoom->hide();
    TIMER_Zoom.SetEnabled(false);
    TIMER_Zoom.SetInterval(3000);
    TIMER_Zoom.OnTimer = [this](TObject*) {
        PANEL_Zoom->hide();
        TIMER_Zoom.SetEnabled(false);
    };
    PANEL_LT = new TPanel(this);
    PANEL_LT->SetBounds(kDesignWidth - 56, 0, 56, 26);
    ImageBtn1 = makeButton(PANEL_LT, Glyph::Close, 30, 1, "Close");
    ImageBtn2 = makeButton(PANEL_LT, Glyph::Restore, 2, 1, "Restore");
    ImageBtn1->OnClick = [this](TObject*) {
        if (auto b = formHost_ ? formHost_->browser() : nvr::ComPtr<IWebBrowser2>()) b->Quit();
    };
    ImageBtn2->OnClick = [this](TObject*) {
        if (auto b = formHost_ ? formHost_->browser() : nvr::ComPtr<IWebBrowser2>()) {
            SHANDLE_PTR hwnd = 0;
            b->get_HWND(&hwnd);
            ShowWindow(static_cast<HWND>(hwnd), SW_SHOWNORMAL);
        }
        PANEL_LT->hide();
    };
    PANEL_LT->hide();
    TIMER_WindowZoom.SetEnabled(false);
    TIMER_WindowZoom.SetInterval(500);
    TIMER_WindowZoom.OnTimer = [this](TObject*) {
        TIMER_WindowZoom.SetEnabled(false);
        ApplyIEMode(windowMode_);
    };
    TIMER_ClearStatusText.SetEnabled(false);
    TIMER_ClearStatusText.SetInterval(1500);
    TIMER_ClearStatusText.OnTimer = [this](TObject*) {
        LABEL_ServerStatus->SetCaption("");
        TIMER_ClearStatusText.SetEnabled(false);
    };
}

void Treeldesk::createPanes() {
    const std::string page = formHost_ ? formHost_->pageAddress() : std::string();
    nvr::ClientSite::create(site_, page,
                            formHost_ ? formHost_->browser() : nvr::ComPtr<IWebBrowser2>());
    for (int i = 0; i < kPaneCount; ++i) {
        auto pane = std::make_unique<PlayerPane>();
        pane->tag = i;
        if (SUCCEEDED(pane->control.create(nvr::guidToString(CLSID_Cplayer5), site_.get()))) {
            pane->player = pane->control.as<Iplayer>();
            const RECT rect{1, 1, 1 + 160, 1 + 120};
            pane->control.activate(PANEL_Border, rect);
            nvr::EventSink::create(pane->sink, DIID__IplayerEvents);
            auto& sink = *pane->sink;
            sink.on(1, [this, i](int32_t yy, int32_t mm, int32_t dd, int32_t hh, int32_t mi,
                                 int32_t ss, int32_t ms) {
                if (onGuiThread(this))
                    panePlayTime(i, yy, mm, dd, hh, mi, ss, ms);
                else
                    post([=, this] { panePlayTime(i, yy, mm, dd, hh, mi, ss, ms); });
            });
            sink.on(2, [this, i](int32_t status, BSTR message, int32_t value) {
                paneStatus(i, status, nvr::bstrToUtf8(message), value);
            });
            sink.on(3, [](int32_t, int32_t) {});
            sink.on(4, [this, i](int32_t count, int32_t time, int32_t, LONG* cont) {
                if (count > 0) ++shown_[i];
                long answer = cont ? *cont : 1;
                pacer_->readyToPlay(i, count, time, &answer);
                if (cont) *cont = static_cast<LONG>(answer);
            });
            sink.on(6, [this]() { post([this] { Cplayer1CancelFullScreen(); }); });
            sink.on(7, [this, i]() { post([this, i] { Cplayer1LButtonDbClick(i); }); });
            pane->control.advise(pane->sink.get(), DIID__IplayerEvents);
            if (QWidget* w = pane->control.widget()) w->hide();
        }
        pacer_->setPane(i, pane.get());
        panes_[i] = std::move(pane);
    }
    if (SUCCEEDED(infoControl_.create(nvr::guidToString(CLSID_RemoteInfo), site_.get()))) {
        info_ = infoControl_.as<IRemoteInfo>();
        nvr::EventSink::create(infoSink_, DIID__IRemoteInfoEvents);
        // Raised on the caller's thread or the control's worker: only posted here.
        infoSink_->on(DISPID_OnStatusInfo, [this](int32_t code) {
            if (selCamOpen_.load()) return;
            PostMessage(WM_INFO_STATUS, static_cast<WPARAM>(code), 0);
        });
        infoControl_.advise(infoSink_.get(), DIID__IRemoteInfoEvents);
    }
}

void Treeldesk::dispatchMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_RESUME_PLAYBACK)
        ResumeAfterReady();
    else if (msg == WM_INFO_STATUS)
        HandleInfoStatus(static_cast<long>(wParam));
}

// ---- start-up and recorder information ----

void Treeldesk::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // The start-up runs once per form: a later show keeps the connection, tree and pacing.
    if (!started_) InitOnFirstShow();
}

void Treeldesk::InitOnFirstShow() {
    if (started_) return;
    started_ = true;
    pickedHour_ = 50, shownHour_ = 50;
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
    tree_.hasRecordings.fill(true);  // until the calendar says otherwise
    strikes_.clear();
    splitCount_ = 0;
    BUTTON_splitmodeClick();
    ApplyZoom(zoomMode_);
    if (info_) {
        nvr::Bstr host(host_), empty("");
        info_->ConnectTo(host.get(), port_, empty.get(), empty.get());
    }
    ShowServerStatus("Downloading...", 0);
    FCalendar1->setEnabled(false);
    if (info_) info_->GetInfoEx(0, InfoDates);
}

void Treeldesk::HandleInfoStatus(long code) {
    if (code == UpdateDatesDone) {
        const std::string d = calendarDate();
        if (info_ && d.size() == 6)
            info_->GetRecordHour(2000 + std::atoi(d.substr(0, 2).c_str()),
                                 std::atoi(d.substr(2, 2).c_str()),
                                 std::atoi(d.substr(4, 2).c_str()));
    } else if (code == UpdateHoursDone) {
        treeLoaded();
    } else if (code != UpdateAllDone && code != UpdateCamerasDone && code != UpdateMinutesDone &&
               code != UpdateProductDone) {
        ShowServerStatus("Disconnected", 999990);
    }
    FCalendar1->setEnabled(true);
}

void Treeldesk::BuildRecordingTree() {
    InfoSource source(info_.get());
    tree_ = RecordingTree::build(source, calendarDate());
    for (const auto& d : tree_.recordDates) {
        auto& dates = FCalendar1->RecordDates;
        if (std::find(dates.begin(), dates.end(), d) == dates.end()) dates.push_back(d);
    }
}

void Treeldesk::BUTTON_RefreshClick() {
    ShowServerStatus("Downloading...", 0);
    FCalendar1->setEnabled(false);
    treeLoaded();
}

void Treeldesk::treeLoaded() {
    BuildRecordingTree();
    FCalendar1->setEnabled(true);
    FCalendar1->ShowSelectedMonth();
    MarkHoursForDate();
    ShowServerStatus("Downloading..OK", 1000);
    const int day = FCalendar1->SelectedDay();
    if (day >= 1 && day <= 31) dayTreeCache_[day - 1] = tree_;
    if (LABEL_Status->Caption() == "PAUSE") IMAGEBTN_StopClick();
}

void Treeldesk::ShowServerStatus(const std::string& text, int ms) {
    if (ms != -1) {
        TIMER_ClearStatusText.SetInterval(static_cast<unsigned>(std::max(0, ms)));
        TIMER_ClearStatusText.SetEnabled(false);
        TIMER_ClearStatusText.SetEnabled(true);
    } else {
        TIMER_ClearStatusText.SetEnabled(false);
    }
    LABEL_ServerStatus->SetCaption(text);
}

void Treeldesk::SetStatusIcon(int index) {
    IMAGE_Status->setPixmap(QPixmap::fromImage(statusIcon(index)));
    IMAGE_Status->Tag = index;
}

void Treeldesk::SetPlaybackState(int tag, const std::string& word) {
    LABEL_Status->SetCaption(word);
    LABEL_Status->Tag = tag;
    pacer_->setPlaybackState(tag);
}

void Treeldesk::StopFrameTimer() {
    pacer_->setSpeed(0.1);
    pacer_->suspend();
}

// ---- selection and opening ----

void Treeldesk::FCalendar1DrawGrid1Click() {
    FCalendar1->setEnabled(false);
    const std::string d = calendarDate();
    if (d != clickedDate_) {
        TREEVIEW_Show->OnChange = nullptr;
        TREEVIEW_Show->Clear();
        TREEVIEW_Show->addTopLevelItem(new QTreeWidgetItem(QStringList("Downloading")));
        TREEVIEW_Show->OnChange = [this](TObject*) { TREEVIEW_ShowChange(); };
        if (info_)
            info_->GetRecordHour(2000 + std::atoi(d.substr(0, 2).c_str()),
                                 std::atoi(d.substr(2, 2).c_str()),
                                 std::atoi(d.substr(4, 2).c_str()));
    }
    clickedDate_ = d;
    if (d != playingDate_) {
        FCalendar1->setEnabled(true);
        return;
    }
    // The date being played clicked again: its tree back and the playing hour selected.
    const int h = currentHour_;
    const int day = std::atoi(d.substr(4, 2).c_str());
    if (day >= 1 && day <= 31 && dayTreeCache_[day - 1]) tree_ = *dayTreeCache_[day - 1];
    if (info_)
        info_->GetRecordMin(2000 + std::atoi(d.substr(0, 2).c_str()),
                            std::atoi(d.substr(2, 2).c_str()), day, h);
    SelectHour(h);
    FCalendar1->setEnabled(true);
}

void Treeldesk::MonthStep(bool forward) {
    FCalendar1->setEnabled(false);
    if (forward)
        FCalendar1->SpeedButton2Click(FCalendar1);
    else
        FCalendar1->SpeedButton1Click(FCalendar1);
    for (auto& c : dayTreeCache_) c.reset();
    BUTTON_RefreshClick();
}

void Treeldesk::MarkHoursForDate() {
    hours_ = HourTable::forDate(tree_, FCalendar1->SelectedYear(), FCalendar1->SelectedMonth(),
                                FCalendar1->SelectedDay());
    FillHourList();
}

void Treeldesk::FillHourList() {
    TREEVIEW_Show->OnChange = nullptr;
    TREEVIEW_Show->Clear();
    for (const HourNode& node : fillHourList(hours_, splitCount_, paneCamera_)) {
        QString text = QString::fromStdString(node.text.substr(0, 5));
        if (node.starred) text += QString::fromUtf8(" \u2605");  // the star mark, as shown
        if (node.hour < 0) text = "No Data";
        auto* item = new QTreeWidgetItem(QStringList(text));
        item->setData(0, Qt::UserRole, node.hour);
        item->setData(0, Qt::UserRole + 1, node.starred);
        TREEVIEW_Show->addTopLevelItem(item);
    }
    TREEVIEW_Show->OnChange = [this](TObject*) { TREEVIEW_ShowChange(); };
}

bool Treeldesk::selectHourNode(int hour, bool starred) {
    for (int i = 0; i < TREEVIEW_Show->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = TREEVIEW_Show->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == hour &&
            item->data(0, Qt::UserRole + 1).toBool() == starred) {
            TREEVIEW_Show->SetSelected(item);
            return true;
        }
    }
    return false;
}

void Treeldesk::stopPanes(int count) {
    for (int j = 0; j < std::min(count, kPaneCount); ++j)
        if (panes_[j]->player) panes_[j]->player->Stop();
}

void Treeldesk::openPanes(int hour, int minute) {
    const std::string& date = playingDate_.empty() ? calendarDate() : playingDate_;
    const std::string tag = tree_.daylightTags[std::clamp(daylightSlot_, 0, kHourSlots - 1)];
    nvr::Bstr ip(host_), port(std::to_string(port_)), empty(""), daylight(tag);
    for (int j = 0; j < splitCount_; ++j) {
        Iplayer* p = panes_[j]->player.get();
        if (!p) continue;
        const int camera = paneCamera_[j];
        if (camera == kNoCamera) {
            p->Clear(0, 0, 0);
        } else if (camera >= 1 && camera <= kPaneCount && tree_.hasRecordings[camera - 1]) {
            p->OpenEx(ip.get(), port.get(), empty.get(), empty.get(), camera - 1,
                      2000 + std::atoi(date.substr(0, 2).c_str()),
                      std::atoi(date.substr(2, 2).c_str()), std::atoi(date.substr(4, 2).c_str()),
                      hour, minute, 0, daylight.get());
        }
    }
}

void Treeldesk::TREEVIEW_ShowChange() {
    QTreeWidgetItem* node = TREEVIEW_Show->Selected();
    if (!FCalendar1->isEnabled() || !node) return;
    // The suspension comes before any pane is stopped, so no tick tests a stopped pane.
    pacer_->suspend();
    if (node->parent()) return;
    const std::string date = calendarDate();
    if (node->text(0) == "No Data" || node->data(0, Qt::UserRole).toInt() < 0) return;
    stopPanes(splitCount_);
    const int hour = node->data(0, Qt::UserRole).toInt();
    const bool starred = node->data(0, Qt::UserRole + 1).toBool();
    selectedHourText_ = std::to_string(hour);
    currentHour_ = pickedHour_ = hour;
    SCROLLBAR_timamap->setValue(1);
    pacer_->clearReadiness();
    strikes_.clear();
    daylightSlot_ = daylightSlotFor(hour, starred, hours_.repeatedHour);
    if (info_)
        info_->GetRecordMin(2000 + std::atoi(date.substr(0, 2).c_str()),
                            std::atoi(date.substr(2, 2).c_str()),
                            std::atoi(date.substr(4, 2).c_str()), hour);
    SetStatusIcon(0);
    SetPlaybackState(PLAYBACKSTATE_PLAY, "PLAY");
    playingDate_ = date;
    openPanes(hour, 0);
    shownHour_ = -1;
    hourSelectSerial_ = 0;
    dayTreeCache_[31] = tree_;
    LoadMinuteMaps(hour);
    PaintBarsOfPanes();
}

void Treeldesk::SelectHour(int hour) {
    if (hourSelectDone_ == hourSelectSerial_ + 1 && currentHour_ == hour &&
        selectedHourText_ == std::to_string(hour))
        return;
    hourSelectDone_ = hourSelectSerial_ + 1;
    currentHour_ = hour;
    selectedHourText_ = std::to_string(hour);
    const bool second = tree_.daylightTags[std::clamp(daylightSlot_, 0, kHourSlots - 1)] == "at";
    for (int i = 0; i < TREEVIEW_Show->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = TREEVIEW_Show->topLevelItem(i);
        const int h = item->data(0, Qt::UserRole).toInt();
        const bool starred = item->data(0, Qt::UserRole + 1).toBool();
        const bool match = second && h == hours_.repeatedHour ? starred : (h == hour && !starred);
        item->setForeground(0, match ? QBrush(QColor(255, 220, 120)) : QBrush());
        if (!match) continue;
        TREEVIEW_Show->OnChange = nullptr;
        TREEVIEW_Show->SetSelected(item);
        shownHour_ = hour;
        TREEVIEW_Show->OnChange = [this](TObject*) { TREEVIEW_ShowChange(); };
        LoadMinuteMaps(h);
        PaintBarsOfPanes();
    }
}

void Treeldesk::LoadMinuteMaps(int hour) {
    InfoSource source(info_.get());
    for (auto& m : minuteMaps_) m.clear();
    const std::string tag = tree_.daylightTags[std::clamp(daylightSlot_, 0, kHourSlots - 1)];
    const int last = std::min(tree_.cameraCount + 1, kPaneCount);
    for (int c = 1; c <= last; ++c)
        minuteMaps_[c - 1] = loadMinuteMap(source, tree_, c, playingDate_, hour, tag);
}

void Treeldesk::paintMinuteBar(int bar, int camera) {
    if (bar < 0 || bar >= 4) return;
    TImagePlus* image = IMAGE_Track[bar];
    const bool has = camera >= 1 && camera <= kPaneCount;
    static const std::string none;
    reeldesk::paintMinuteBar(image->DibBits(), image->Picture().Width(), image->Picture().Height(),
                             has ? minuteMaps_[camera - 1] : none, has);
    image->Invalidate();
}

void Treeldesk::PaintBarsOfPanes() {
    for (int k = 0; k < std::min(splitCount_, 4); ++k) {
        const int c = paneCamera_[k];
        const bool ok = c >= 1 && c <= kPaneCount && tree_.hasRecordings[c - 1];
        paintMinuteBar(k, ok ? c : kNoCamera);
    }
}

void Treeldesk::SCROLLBAR_timamapChange(int p) {
    for (int k = 0; k < 4; ++k) {
        const int pane = p - 1 + k;
        paintMinuteBar(k, pane < kPaneCount ? paneCamera_[pane] : kNoCamera);
        LABEL_ch[k]->SetCaption("CH" + std::to_string(p + k));
    }
}

void Treeldesk::TRACKBAR_TrackMouseUp() {
    PANEL_Pos->hide();
    if (playingDate_.empty()) {
        TRACKBAR_Track->SetPosition(0);
        TRACKBAR_Track->Tag = 0;
        return;
    }
    pacer_->suspend();
    stopPanes(kPaneCount);
    pacer_->clearReadiness();
    strikes_.clear();
    SCROLLBAR_timamap->setValue(1);
    openPanes(std::atoi(selectedHourText_.c_str()), TRACKBAR_Track->Position());
    shownHour_ = -1;
    TRACKBAR_Track->Tag = 0;
}

void Treeldesk::IMAGEBTN_LastClick() {
    const int position = TRACKBAR_Track->Position();
    if (position == 0 || playingDate_.empty()) return;
    std::vector<const std::string*> maps;
    for (int j = 0; j < splitCount_; ++j)
        if (paneCamera_[j] >= 1 && paneCamera_[j] <= kPaneCount)
            maps.push_back(&minuteMaps_[paneCamera_[j] - 1]);
    const int m = previousRecordedMinute(maps, position);
    if (m >= 0) {
        seekPending_ = true;
        TRACKBAR_Track->SetPosition(m);
    } else {
        ShowServerStatus("No Video to Reverse", 1500);
    }
    SetStatusIcon(3);
    LABEL_Status->SetCaption("RR...");
    TRACKBAR_TrackMouseUp();
    SetStatusIcon(0);
    SetPlaybackState(PLAYBACKSTATE_PLAY, "PLAY");
}

void Treeldesk::IMAGEBTN_NextClick() {
    const int position = TRACKBAR_Track->Position();
    if (position + 1 >= 60 || playingDate_.empty()) return;
    pacer_->suspend();
    if (splitCount_ == 1) {
        stopPanes(1);
    } else {
        for (int j = 0; j < kPaneCount; ++j)
            if (paneCamera_[j] != kNoCamera && panes_[j]->player) panes_[j]->player->Stop();
    }
    SetStatusIcon(4);
    LABEL_Status->SetCaption("FF...");
    TRACKBAR_Track->SetPosition(position + 1);
    TRACKBAR_TrackMouseUp();
    SetStatusIcon(0);
    SetPlaybackState(PLAYBACKSTATE_PLAY, "PLAY");
}

// ---- pacing, pane events and transport ----

void Treeldesk::ResumeAfterReady() {
    if (playingDate_.empty()) return;
    const std::string shown = calendarDate();
    if (shown.substr(0, 4) != playingDate_.substr(0, 4)) {
        FCalendar1->SetSelectedDate(playingDate_);
        pacer_->suspend();
        BUTTON_RefreshClick();
    }
    FCalendar1->SetSelectedDate(playingDate_);
    currentHour_ += 1;
    LABEL_PlaySpeed->SetCaption(speedLabel(pacer_->speed(), true));
    // Play pressed after a stop waited for the panes: they are ready and play now.
    if (LABEL_Status->Tag == PLAYBACKSTATE_RESUME) {
        SetStatusIcon(0);
        SetPlaybackState(PLAYBACKSTATE_PLAY, "PLAY");
    }
    pacer_->resume();
}

void Treeldesk::paneStatus(int tag, long status, const std::string& message, long value) {
    // On the thread that raised it: the pacing state is handled here, widgets on the GUI thread.
    if (status == 0) {
        pacer_->markChannelReady(tag);
        const int step = bufferingStep_.fetch_add(1) % 3;
        static const char* const texts[] = {"buffering.", "buffering..", "buffering..."};
        post([this, step] { ShowServerStatus(texts[step], 1000); });
    } else if (status == 6) {
        if (pacer_->paneEnded(tag)) {
            pacer_->suspend();
            pacer_->setPlaybackState(PLAYBACKSTATE_STOP);
            post([this] {
                SetStatusIcon(2);
                SetPlaybackState(PLAYBACKSTATE_STOP, "STOP");
            });
        }
        post([this, message] { ShowServerStatus(message, -1); });
    } else if (status == 7) {
        if (value == 0 || value == 1) {
            post([this, message] { ShowServerStatus(message, -1); });
        } else if (value == 2) {
            post([this, message] {
                ShowServerStatus(message, -1);
                TRACKBAR_Track->SetPosition(lastMinute_);
            });
        } else if (value == 3) {
            handleError(message, tag);
            post([this, message] { ShowServerStatus(message, 2000); });
        } else if (value == 4) {
            handleError(message, tag);
        }
    }
}

void Treeldesk::handleError(const std::string& message, int tag) {
    const int shown = pacer_->shownPanes();
    if (message == "404 Network Error") {
        if (tag >= shown) return;  // only panes with a camera count
        if (strikes_.notFound(tag, shown)) {
            pacer_->suspend();
            pacer_->setPlaybackState(PLAYBACKSTATE_STOP);
            post([this, message] {
                ShowServerStatus(message, 999990);
                stopPanes(splitCount_);
                SetStatusIcon(2);
                SetPlaybackState(PLAYBACKSTATE_STOP, "STOP");
            });
        }
    } else if (message == "1 Network Error") {
        if (strikes_.timeout(tag, shown, pacer_->endedCount())) {
            pacer_->suspend();
            pacer_->setPlaybackState(PLAYBACKSTATE_STOP);
            post([this] {
                playingDate_.clear();
                stopPanes(splitCount_);
                ShowServerStatus("DVR Timeout", 999990);
                SetStatusIcon(2);
                SetPlaybackState(PLAYBACKSTATE_STOP, "STOP");
            });
        }
    } else {
        post([this, message] { ShowServerStatus(message, 999990); });
    }
}

void Treeldesk::panePlayTime(int tag, int yy, int mm, int dd, int hh, int mi, int ss, int ms) {
    // The first pane's frame time: where the download dialog lists around when the record
    // identifier does not say.
    if (tag == 0) firstPaneTime_ = {yy % 100, mm, dd, hh, mi, ss};
    int seconds = ((hh * 3600 + mi * 60 + ss) - 8 * 3600) % 86400;
    if (seconds < 0) seconds += 86400;
    const int H = seconds / 3600, M = seconds / 60 % 60, S = seconds % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", H, M, S, ms % 1000);
    LABEL_Time->SetCaption(text);
    if (seekPending_) return;
    if (TRACKBAR_Track->Position() != M && TRACKBAR_Track->Tag == 0 &&
        std::atoi(selectedHourText_.c_str()) <= H) {
        TRACKBAR_Track->SetPosition(M);
        lastMinute_ = M;
    }
    if (pacer_->lastFrameTime() == 0) return;
    // The digit before the first '.' of the record's name tells the two occurrences of a repeated
    // hour apart; a name without one counts as 0.
    BSTR name = nullptr;
    if (panes_[tag]->player) panes_[tag]->player->get_PlayFilename(&name);
    const std::string file = name ? nvr::bstrToUtf8(name) : std::string();
    SysFreeString(name);
    const bool flag = recordNameFlag(file);
    if (!flag && hours_.repeatedHour != -1 && H >= hours_.repeatedHour) {
        daylightSlot_ = std::min(H + 1, kHourSlots - 1);
        shownHour_ = -1;
        currentHour_ = -1;
    } else {
        daylightSlot_ = H;
    }
    if (!FCalendar1->isEnabled()) return;
    if (splitCount_ == 4 || splitCount_ == 16) {
        if (pacer_->paneHour(tag) == kPaneHourDue) pacer_->setPaneHour(tag, H);
        int low = kPaneHourDue;
        for (int i = 0; i < splitCount_; ++i) low = std::min(low, pacer_->paneHour(i));
        if (H != low) return;
    }
    if (pickedHour_ > H || shownHour_ == H) return;
    SelectHour(H);
    ApplyZoom(zoomMode_);
}

void Treeldesk::IMAGEBTN_PlayClick() {
    bool anyCamera = false;
    for (int k = 0; k < 4; ++k) anyCamera |= paneCamera_[k] != kNoCamera;
    if (!anyCamera || currentHour_ == -1 || playingDate_.empty()) return;
    if (LABEL_Status->Caption() == "PLAY" && LABEL_PlaySpeed->Caption() == "1.0x") return;
    const int tag = LABEL_Status->Tag;
    if (tag == PLAYBACKSTATE_PLAY) {
        normalSpeed_ = 1.0;
        pacer_->setSpeed(1.0);
        LABEL_PlaySpeed->SetCaption(speedLabel(1.0, false));
        return;
    }
    if (tag == PLAYBACKSTATE_STOP) {
        SetPlaybackState(PLAYBACKSTATE_RESUME, LABEL_Status->Caption());
        const int ready = pacer_->readyCount(splitCount_ == 1 ? 1 : splitCount_);
        if (ready != (splitCount_ == 1 ? 1 : shownPanes_)) return;
    } else if (tag != PLAYBACKSTATE_PAUSE) {
        return;
    }
    normalSpeed_ = 1.0;
    pacer_->setSpeed(1.0);
    LABEL_PlaySpeed->SetCaption(speedLabel(1.0, false));
    pacer_->resume();
    SetStatusIcon(0);
    SetPlaybackState(PLAYBACKSTATE_PLAY, "PLAY");
}

void Treeldesk::IMAGEBTN_PauseClick() {
    if (currentHour_ == -1 || LABEL_Status->Tag == PLAYBACKSTATE_STOP || playingDate_.empty())
        return;
    if (pacer_->suspended()) {
        PostMessage(WM_RESUME_PLAYBACK, 0, 0);
        if (LABEL_Status->Tag == PLAYBACKSTATE_PAUSE) {
            SetStatusIcon(0);
            SetPlaybackState(PLAYBACKSTATE_PLAY, "PLAY");
        }
        return;
    }
    pacer_->suspend();
    if (panes_[0]->player) panes_[0]->player->put_PlaySpeed(normalSpeed_);
    if (LABEL_Status->Tag == PLAYBACKSTATE_PLAY) {
        SetStatusIcon(1);
        SetPlaybackState(PLAYBACKSTATE_PAUSE, "PAUSE");
    }
}

void Treeldesk::IMAGEBTN_StopClick() {
    if (currentHour_ == -1) return;
    pacer_->suspend();
    if (playingDate_.empty() || LABEL_Status->Caption() == "STOP") return;
    const int tag = LABEL_Status->Tag;
    if (tag != PLAYBACKSTATE_PLAY && tag != PLAYBACKSTATE_PAUSE && tag != PLAYBACKSTATE_RESUME)
        return;
    TRACKBAR_Track->SetPosition(0);
    // Stopped before the panes are reopened, so their readiness asks for no resume.
    SetPlaybackState(PLAYBACKSTATE_STOP, "STOP");
    TRACKBAR_TrackMouseUp();
    SetStatusIcon(2);
}

void Treeldesk::IMAGEBTN_SlowClick() {
    const double s = slowerSpeed(pacer_->speed());
    pacer_->setSpeed(s);
    LABEL_PlaySpeed->SetCaption(speedLabel(s, false));
}

void Treeldesk::IMAGEBTN_FastClick() {
    const double s = fasterSpeed(pacer_->speed());
    pacer_->setSpeed(s);
    LABEL_PlaySpeed->SetCaption(speedLabel(s, true));
}

void Treeldesk::IMAGEBTN_FullscreenClick() {
    if (singlePane_) {
        for (int k = 0; k < splitCount_; ++k) {
            QWidget* w = panes_[k]->control.widget();
            if (w && w->isVisible() && panes_[k]->player) {
                panes_[k]->player->Fullscreen(1);
                return;
            }
        }
    } else if (splitCount_ == 1) {
        if (panes_[0]->player) panes_[0]->player->Fullscreen(1);
    } else if (splitCount_ == 4) {
        for (int k = 1; k <= 4; ++k)
            if (panes_[k - 1]->player) panes_[k - 1]->player->Fullscreen(k + 1);
        gridFullScreen_ = true;
    } else {
        for (int k = 1; k <= 16; ++k)
            if (panes_[k - 1]->player) panes_[k - 1]->player->Fullscreen(k + 100);
        gridFullScreen_ = true;
    }
}

// ---- layout, zoom and window modes ----

void Treeldesk::BUTTON_splitmodeClick() {
    clearDuplicateCameras(paneCamera_);
    shownPanes_ = countShownPanes(paneCamera_, splitCount_);
    singlePane_ = false;
    if (splitCount_ == 1) {
        for (int k = 1; k < 4; ++k) {
            IMAGE_Track[k]->show();
            LABEL_ch[k]->show();
        }
        splitCount_ = 4;
        if (countShownPanes(paneCamera_, 4) == 0)
            pickFirstRecordedCamera(paneCamera_, tree_.hasRecordings);
        sortPaneCameras(paneCamera_, 4);
        SCROLLBAR_timamap->setValue(1);
    } else if (splitCount_ == 4) {
        SCROLLBAR_timamap->show();
        splitCount_ = 16;
        if (countShownPanes(paneCamera_, 16) == 0)
            pickFirstRecordedCamera(paneCamera_, tree_.hasRecordings);
        sortPaneCameras(paneCamera_, 16);
    } else {
        splitCount_ = 1;
        shownPanes_ = 1;
        for (int k = 1; k < 4; ++k) {
            IMAGE_Track[k]->hide();
            LABEL_ch[k]->hide();
        }
        SCROLLBAR_timamap->hide();
        if (paneCamera_[0] == kNoCamera) pickFirstRecordedCamera(paneCamera_, tree_.hasRecordings);
    }
    LayoutPlayers();
    shownPanes_ = countShownPanes(paneCamera_, splitCount_);
    pacer_->setSplitCount(splitCount_);
    pacer_->setShownPanes(shownPanes_);
    pacer_->suspend();
    FillHourList();
    TRACKBAR_TrackMouseUp();
    SetStatusIcon(0);
    SetPlaybackState(PLAYBACKSTATE_PLAY, "PLAY");
}

void Treeldesk::BUTTON_SelCamClick() {
    if (selCamOpen_) return;
    SelCamSetup setup;
    setup.splitCount = splitCount_;
    setup.date = calendarDate();
    setup.cameraCount = std::max(tree_.cameraCount - 1, 0);
    setup.hour = std::atoi(selectedHourText_.c_str());
    setup.starred = hours_.repeatedHour == setup.hour && daylightSlot_ == setup.hour + 1;
    setup.hours = fillHourList(hours_, kPaneCount, paneCamera_);
    if (!setup.hours.empty() && setup.hours.front().hour >= 0) {
        // Cameras without recordings leave the panes (from the first, up to the first empty
        // pane); an empty first pane gets the first camera that has recordings.
        for (int i = 0; i < kPaneCount; ++i) {
            const int c = paneCamera_[i];
            if (c < 1 || c > kPaneCount) break;
            if (!tree_.hasRecordings[c - 1]) paneCamera_[i] = kNoCamera;
        }
        if (paneCamera_[0] == kNoCamera) pickFirstRecordedCamera(paneCamera_, tree_.hasRecordings);
    }
    setup.panes = paneCamera_;
    setup.hasRecordings = tree_.hasRecordings;
    setup.maps = minuteMaps_;
    const std::string date = setup.date;
    const int repeated = hours_.repeatedHour;
    auto loader = [this, date, repeated](int hour, bool starred) {
        if (info_ && date.size() == 6)
            info_->GetRecordMin(2000 + std::atoi(date.substr(0, 2).c_str()),
                                std::atoi(date.substr(2, 2).c_str()),
                                std::atoi(date.substr(4, 2).c_str()), hour);
        InfoSource source(info_.get());
        return minuteMapsForHour(source, tree_, date, hour, starred, repeated);
    };
    // The dialog takes the information control's status while it is open.
    selCamOpen_ = true;
    TFORM_SelCam dialog(this, std::move(setup), loader);
    dialog.setObjectName("FORM_SelCam");
    const int result = dialog.ShowModal();
    selCamOpen_ = false;
    if (result != mrOk) return;

    paneCamera_ = dialog.paneCameras();
    sortPaneCameras(paneCamera_, splitCount_);
    const int hour = dialog.hour();
    currentHour_ = pickedHour_ = hour;
    selectedHourText_ = std::to_string(hour);
    SCROLLBAR_timamap->setValue(1);
    playingDate_ = calendarDate();
    daylightSlot_ = daylightSlotFor(hour, dialog.starred(), repeated);
    shownPanes_ = countShownPanes(paneCamera_, splitCount_);
    pacer_->setShownPanes(shownPanes_);
    FillHourList();
    StopFrameTimer();
    LoadMinuteMaps(hour);
    PaintBarsOfPanes();
    TRACKBAR_TrackMouseUp();
    SetStatusIcon(0);
    SetPlaybackState(PLAYBACKSTATE_PLAY, "PLAY");
}

namespace {

// The frame a pane shows, copied through SnapShot into a 32-bit bitmap; null without a frame.
QImage paneFrame(Iplayer* player) {
    if (!player) return {};
    ULONG w = 0, h = 0;
    player->SnapShot(0, &w, &h);
    if (w == 0 || h == 0 || w > 8192 || h > 8192) return {};
    BITMAPINFO info{};
    info.bmiHeader.biWidth = static_cast<LONG>(w);
    info.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down, as QImage lays rows out
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(0);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    QImage copy;
    if (dc && bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        ULONG cw = w, ch = h;
        player->SnapShot(static_cast<ULONG>(dc), &cw, &ch);
        // A frame that changed size in between is not what the bitmap holds.
        if (cw == w && ch == h)
            copy = QImage(static_cast<const uchar*>(bits), static_cast<int>(w), static_cast<int>(h),
                          static_cast<int>(w) * 4, QImage::Format_RGB32)
                       .copy();
        SelectObject(dc, old);
    }
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return copy;
}

}  // namespace

std::function<void()> Treeldesk::holdPlayback() {
    const bool wasPlaying = LABEL_Status->Tag == PLAYBACKSTATE_PLAY && !pacer_->suspended();
    StopFrameTimer();
    pacer_->suspend();
    return [this, wasPlaying] {
        if (wasPlaying) PostMessage(WM_RESUME_PLAYBACK, 0, 0);
    };
}

int Treeldesk::enlargedPane() const {
    for (int k = 0; k < splitCount_; ++k)
        if (paneWidget(k) && paneWidget(k)->isVisible()) return k;
    return 0;
}

std::array<std::string, kPaneCount> Treeldesk::cameraNames() const {
    std::array<std::string, kPaneCount> names;
    for (std::size_t c = 0; c < tree_.cameras.size() && c < names.size(); ++c)
        names[c] = tree_.cameras[c].name;
    return names;
}

void Treeldesk::IMAGEBTN_SnapShotClick() {
    if (snapshotOpen_) return;
    // Playing before: resumed when the viewer closes (or when there is nothing to show); paused
    // or stopped playback stays as it was.
    auto resume = holdPlayback();
    SnapshotSet set;
    set.count = singlePane_ ? 1 : (splitCount_ == 1 || splitCount_ == 4 ? splitCount_ : 16);
    const int source = singlePane_ ? enlargedPane() : 0;
    set.frames.resize(static_cast<std::size_t>(set.count));
    set.frames[0] = paneFrame(panes_[source]->player.get());
    if (set.frames[0].isNull() || paneCamera_[0] == kNoCamera) {
        MessageDlg("Not available", TMsgDlgType::mtInformation, mbOK);
        resume();
        return;
    }
    for (int p = 1; p < set.count; ++p)
        if (paneCamera_[p] != kNoCamera) set.frames[p] = paneFrame(panes_[p]->player.get());
    set.cameras = paneCamera_;
    set.cameraNames = cameraNames();
    snapshotOpen_ = true;
    {
        TSaveImage viewer(this, std::move(set));
        viewer.setObjectName("FORM_SaveImage");
        viewer.ShowModal();
    }
    snapshotOpen_ = false;
    resume();
}

void Treeldesk::IMAGEBTN_SaveClick() {
    if (downloadOpen_) return;
    // Playing before: resumed when the dialog closes (or when it cannot open); paused or stopped
    // playback stays as it was.
    auto resume = holdPlayback();
    auto identifierOf = [this](int k) {
        BSTR name = nullptr;
        if (panes_[k]->player) panes_[k]->player->get_PlayFilename(&name);
        std::string text = name ? nvr::bstrToUtf8(name) : std::string();
        SysFreeString(name);
        return text;
    };
    // The play position comes from the first pane; one that does not read as a position (empty,
    // or not a record identifier) cannot be listed around.
    const std::string first = identifierOf(0);
    auto at = nvr::download::parseRecordIdentifier(first);
    if (!at && !first.empty() && firstPaneTime_ && paneCamera_[0] != kNoCamera) {
        // A recorder whose identifiers do not carry the position: the first pane's frame time.
        // The time as the form shows it (the recorder's clock), the day before when that goes
        // back over midnight.
        const auto& t = *firstPaneTime_;
        char date[16];
        std::snprintf(date, sizeof date, "%02d%02d%02d", t[0], t[1], t[2]);
        const int raw = t[3] * 3600 + t[4] * 60 + t[5];
        const int shown = ((raw - 8 * 3600) % 86400 + 86400) % 86400;
        const std::string day = shown > raw ? nvr::download::dayBefore(date) : std::string(date);
        if (!day.empty())
            at = nvr::download::PlayPosition{
                paneCamera_[0] - 1, day,        shown / 3600,
                shown / 60 % 60,    shown % 60, nvr::download::currentFileOf(first)};
    }
    if (first.empty() || !at) {
        MessageDlg("Not available", TMsgDlgType::mtInformation, mbOK);
        resume();
        return;
    }
    DownloadSetup setup;
    setup.cameras.fill(kNoCamera);
    if (singlePane_) {
        const int source = enlargedPane();
        setup.paneCount = 1;
        setup.cameras[0] = paneCamera_[source];
        setup.currentFiles[0] = nvr::download::currentFileOf(identifierOf(source));
    } else {
        setup.paneCount = splitCount_ == 1 || splitCount_ == 4 ? splitCount_ : kPaneCount;
        setup.cameras = paneCamera_;
        for (int k = 0; k < setup.paneCount; ++k)
            if (paneCamera_[k] != kNoCamera)
                setup.currentFiles[k] = nvr::download::currentFileOf(identifierOf(k));
    }
    setup.cameraNames = cameraNames();
    setup.at = *at;
    setup.baseUrl = baseUrl_;
    downloadOpen_ = true;
    {
        TFORM_Download dialog(this, std::move(setup));
        dialog.ShowModal();
    }
    downloadOpen_ = false;
    resume();
}

void Treeldesk::SetPaneCameras(const PaneCameras& cameras) {
    paneCamera_ = cameras;
    clearDuplicateCameras(paneCamera_);
    sortPaneCameras(paneCamera_, splitCount_);
    shownPanes_ = countShownPanes(paneCamera_, splitCount_);
    pacer_->setShownPanes(shownPanes_);
    FillHourList();
}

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
        if (!r.visible || r.width <= 0 || r.height <= 0) {
            w->hide();
            continue;
        }
        const RECT rect{r.left, r.top, r.left + r.width, r.top + r.height};
        panes_[i]->control.move(rect);
        w->show();
    }
}

void Treeldesk::Cplayer1LButtonDbClick(int tag) {
    if (splitCount_ == 1) return;
    singlePane_ = !singlePane_;
    PANEL_Border->setProperty("enlarged", tag);
    LayoutPlayers();
}

void Treeldesk::Cplayer1CancelFullScreen() {
    if (!gridFullScreen_) return;
    if (splitCount_ == 4) {
        for (int k = 1; k <= 4; ++k)
            if (panes_[k - 1]->player) panes_[k - 1]->player->Fullscreen(k + 1);
    } else {
        for (int k = 1; k <= 16; ++k)
            if (panes_[k - 1]->player) panes_[k - 1]->player->Fullscreen(k + 100);
    }
    gridFullScreen_ = false;
}

void Treeldesk::ApplyZoom(int mode) {
    ULONG w = 0, h = 0;
    if (panes_[0] && panes_[0]->player) panes_[0]->player->SnapShot(0, &w, &h);
    const ZoomMargins m = zoomMargins(mode, PANEL_Player->Width(), PANEL_Player->Height(),
                                      static_cast<int>(w), static_cast<int>(h));
    // A negative margin (200 % of a picture larger than the area) leaves no margin.
    PANEL_1->SetHeight(std::max(0, m.top));
    PANEL_2->SetWidth(std::max(0, m.left));
    zoomMode_ = mode;
    UpdateZoomButtons();
}

void Treeldesk::UpdateZoomButtons() {
    TImageBtn* buttons[] = {IMAGEBTN_1X, IMAGEBTN_2X, IMAGEBTN_WIDE, IMAGEBTN_FIT};
    for (TImageBtn* b : buttons) b->SetDown(false);
    if (zoomMode_ >= 0 && zoomMode_ < 4) buttons[zoomMode_]->SetDown(true);
}

void Treeldesk::IMAGEBTN_ZoomClick() {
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

void Treeldesk::ApplyIEMode(int mode) {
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
    if (mode == 2) {
        browser->put_FullScreen(VARIANT_TRUE);
    } else if (mode == 1 || mode == 0) {
        const VARIANT_BOOL bars = mode == 0 ? VARIANT_TRUE : VARIANT_FALSE;
        browser->put_FullScreen(VARIANT_FALSE);
        browser->put_AddressBar(bars);
        browser->put_MenuBar(bars);
        browser->put_StatusBar(bars);
        browser->put_ToolBar(bars);
        ShowWindow(static_cast<HWND>(hwnd), SW_SHOWNORMAL);
    }
}

void Treeldesk::PANEL_TopResize() {
    if (!formHost_ || windowMode_ == 0) return;
    nvr::ComPtr<IWebBrowser2> browser = formHost_->browser();
    if (!browser) return;
    SHANDLE_PTR hwnd = 0;
    browser->get_HWND(&hwnd);
    QWidget* window = nvr::windowWidget(static_cast<HWND>(hwnd));
    const bool zoomed = window && window->isMaximized();
    if (windowMode_ == 2) {
        if (zoomed) {
            PANEL_LT->show();
        } else {
            PANEL_LT->hide();
            windowMode_ = 1;
            TIMER_WindowZoom.SetEnabled(true);
        }
    } else {
        browser->put_FullScreen(VARIANT_FALSE);
        browser->put_AddressBar(VARIANT_FALSE);
        browser->put_MenuBar(VARIANT_FALSE);
        browser->put_StatusBar(VARIANT_FALSE);
        browser->put_ToolBar(VARIANT_FALSE);
        if (zoomed) {
            windowMode_ = 2;
            PANEL_LT->show();
            TIMER_WindowZoom.SetEnabled(true);
        } else {
            PANEL_LT->hide();
        }
    }
}

}  // namespace reeldesk
