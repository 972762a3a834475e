// Treeldesk, the remote playback form: 16 playback panes (tapedeck5, created by CLSID) and the
// recorder information control (infolink), the calendar, the hour list, the minute slider and
// bars, the transport buttons and the status line. It starts once, on its first show: connects
// the information control to the page's recorder and loads the recording calendar; the user (or
// a host through the public handlers) picks a date, an hour and a minute, and the shown panes play
// in step through PanePacer.
//
// Threads: the form and its widgets live on the GUI thread. Pane events arrive where the panes
// raise them: ready-to-play answers and readiness are handled there by the pacer (never waiting
// for the GUI thread); everything that touches a widget, a timer or another pane is posted to the
// GUI thread. The information control's status is posted too.
#pragma once

#include <QPointer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "controls/link/remote_info.h"
#include "controls/playback/player5.h"
#include "forms/playback/fcalendar.h"
#include "forms/playback/image_btn.h"
#include "forms/playback/image_plus.h"
#include "forms/playback/mm_pacing.h"
#include "forms/playback/mousebar.h"
#include "forms/playback/pane_codes.h"
#include "forms/playback/pane_layout.h"
#include "forms/playback/pane_pacer.h"
#include "forms/playback/pane_strikes.h"
#include "forms/playback/playback_hold.h"
#include "forms/playback/recording_tree.h"
#include "forms/playback/reeldesk_skin.h"
#include "platform/com/host.h"
#include "platform/forms/active_form.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"
#include "platform/forms/timer.h"

class QProgressBar;
class QPushButton;
class QScrollBar;

namespace reeldesk {

inline constexpr UINT WM_RESUME_PLAYBACK = 0x0400 + 11;
inline constexpr UINT WM_INFO_STATUS = 0x0400 + 31;

// ShowServerStatus's times besides a plain number of milliseconds: a text meant to stay, and a
// text with no time limit (it stays until another replaces it).
inline constexpr int kStatusKeptMs = 999990;
inline constexpr int kStatusUntimed = -1;

// An hour above every hour of the day, for the hour picked and the hour shown before there is one:
// until the user picks an hour, the play time does not move the hour list.
inline constexpr int kNoHourYet = 50;

// The browser window's modes, by IEMode's numbers: the normal window with its address, menu,
// status and tool bars; the same window without bars; browser full screen.
enum class WindowMode : int { Normal = 0, NoBars = 1, FullScreen = 2 };

class Treeldesk;

// One pane: the hosted control, its interface and its event sink.
struct PlayerPane : PacedPane {
    void Test() override {
        if (player) player->Test();
    }
    nvr::HostedControl control;
    nvr::ComPtr<Iplayer> player;
    nvr::ComPtr<nvr::EventSink> sink;
    int tag = 0;
};

class Treeldesk : public nvr::forms::TActiveForm {
public:
    Treeldesk(QWidget* parent, nvr::forms::FormHost* host);
    ~Treeldesk() override;

    // ---- the form's components (design names) ----
    nvr::forms::TPanel* PANEL_Top;
    nvr::forms::TPanel* PANEL_Player;
    nvr::forms::TPanel* PANEL_Border;
    nvr::forms::TPanel* PANEL_1;
    nvr::forms::TPanel* PANEL_2;
    nvr::forms::TPanel* PANEL_3;
    nvr::forms::TPanel* PANEL_4;
    nvr::forms::TPanel* PANEL_Right;
    nvr::forms::TPanel* PANEL_Zoom;
    nvr::forms::TPanel* PANEL_LT;
    nvr::forms::TPanel* PANEL_Pos;
    nvr::forms::TFCalendar* FCalendar1;
    nvr::forms::TTreeView* TREEVIEW_Show;
    nvr::forms::TMousebar* TRACKBAR_Track;
    std::array<nvr::forms::TImagePlus*, 4> IMAGE_Track{};
    std::array<nvr::forms::TLabel*, 4> LABEL_ch{};
    QScrollBar* SCROLLBAR_timamap;
    nvr::forms::TLabel* LABEL_Status;
    nvr::forms::TLabel* LABEL_ServerStatus;
    nvr::forms::TLabel* LABEL_Time;
    nvr::forms::TLabel* LABEL_PlaySpeed;
    nvr::forms::TLabel* IMAGE_Status;
    // The status strip's picture along the form's foot; Image2 is where its texts are measured
    // from, Image3 its left cap.
    nvr::forms::TImagePlus* IMAGEPLUS_b2;
    nvr::forms::TImagePlus* Image2;
    nvr::forms::TImagePlus* Image3;
    QProgressBar* PROGRESSBAR_Cache;  // hidden: the panes' cache filling
    QPushButton* BUTTON_Clearfocus;   // takes the keyboard focus away from the slider
    QPushButton* BUTTON_Font;         // the hour list's font
    nvr::forms::TImageBtn *IMAGEBTN_Play, *IMAGEBTN_Pause, *IMAGEBTN_Stop, *IMAGEBTN_Slow,
        *IMAGEBTN_Fast, *IMAGEBTN_Last, *IMAGEBTN_Next, *IMAGEBTN_SelCam;
    nvr::forms::TImageBtn *IMAGEBTN_Split, *IMAGEBTN_Save, *IMAGEBTN_SnapShot, *IMAGEBTN_Fullscreen,
        *IMAGEBTN_Zoom;
    nvr::forms::TImageBtn *IMAGEBTN_1X, *IMAGEBTN_2X, *IMAGEBTN_WIDE, *IMAGEBTN_FIT;
    nvr::forms::TImageBtn *ImageBtn1, *ImageBtn2;
    nvr::forms::TTimer TIMER_ClearStatusText;
    nvr::forms::TTimer TIMER_Zoom;
    nvr::forms::TTimer TIMER_WindowZoom;

    // ---- handlers (public: the page host's tools and tests drive the form through them) ----
    // Start-up and the status strip (reeldesk_form.cpp).
    void InitOnFirstShow();
    void ShowServerStatus(const std::string& text, int ms);
    void SetStatusIcon(StatusIcon icon);
    // The hour list's font from the font dialog; the slider hands its focus on.
    void BUTTON_FontClick();
    void TRACKBAR_TrackEnter();
    // The status strip's texts placed from Image2 after a resize of the strip.
    void IMAGEPLUS_b2Resize();
    // Recorder information, calendar, hour list, minute maps and bars (reeldesk_selection.cpp).
    void HandleInfoStatus(long code);
    void BuildRecordingTree();
    void BUTTON_RefreshClick();
    void FCalendar1DrawGrid1Click();
    void MonthStep(bool forward);
    void MarkHoursForDate();
    void FillHourList();
    void TREEVIEW_ShowChange();
    void SelectHour(int hour);
    void LoadMinuteMaps(int hour);
    void PaintBarsOfPanes();
    void SCROLLBAR_timamapChange(int position);
    // Chooses a hour node by its hour (and the star mark): what a click on the hour list does.
    bool selectHourNode(int hour, bool starred);
    // The minute slider's seek, Last and Next (reeldesk_seek.cpp).
    void TRACKBAR_TrackMouseUp();
    void IMAGEBTN_LastClick();
    void IMAGEBTN_NextClick();
    // Pacing and transport (reeldesk_pacing.cpp).
    void ResumeAfterReady();
    void StopFrameTimer();
    void SetPlaybackState(int tag, const std::string& word);
    // PLAYBACKSTATE_PLAY, _PAUSE or _STOP with its status icon and its word ("PLAY", "PAUSE",
    // "STOP"); any other state changes nothing.
    void enterState(PlaybackState state);
    void IMAGEBTN_PlayClick();
    void IMAGEBTN_PauseClick();
    void IMAGEBTN_StopClick();
    void IMAGEBTN_SlowClick();
    void IMAGEBTN_FastClick();
    // Splits, enlarged pane, full screen, zoom and window modes (reeldesk_layout.cpp).
    void IMAGEBTN_FullscreenClick();
    void BUTTON_splitmodeClick();
    void LayoutPlayers();
    void ApplyZoom(int mode);
    void UpdateZoomButtons();
    void IMAGEBTN_ZoomClick();
    // The pointer over the zoom chooser or its buttons: it stays open 3 s more.
    void PANEL_ZoomMouseMove();
    void ApplyIEMode(WindowMode mode);
    void PANEL_TopResize();
    void Cplayer1LButtonDbClick(int tag);
    void Cplayer1CancelFullScreen();
    // The modal dialogs (reeldesk_dialogs.cpp).
    // The camera selection dialog, run modally; on Confirm the panes play its cameras and hour.
    void BUTTON_SelCamClick();
    bool cameraSelectionOpen() const { return selCamOpen_.load(); }
    // The snapshot viewer of the shown panes, run modally; playback resumes afterwards only when
    // it was playing before.
    void IMAGEBTN_SnapShotClick();
    bool snapshotOpen() const { return snapshotOpen_; }
    // The recording download dialog of the shown panes, run modally; playback resumes afterwards
    // only when it was playing before.
    void IMAGEBTN_SaveClick();
    bool downloadOpen() const { return downloadOpen_; }

    // ---- state read by tools and tests ----
    int splitCount() const { return splitCount_; }
    int shownPanes() const { return shownPanes_; }
    const PaneCameras& paneCamera() const { return paneCamera_; }
    // The pane cameras as the camera selection gives them: sorted, counted, hour list refilled.
    void SetPaneCameras(const PaneCameras& cameras);
    int zoomMode() const { return zoomMode_; }
    int playbackState() const { return LABEL_Status->Tag; }
    const RecordingTree& recordingTree() const { return tree_; }
    const HourTable& hourTable() const { return hours_; }
    const MinuteMaps& minuteMaps() const { return minuteMaps_; }
    const std::string& playingDate() const { return playingDate_; }
    int currentHour() const { return currentHour_; }
    int daylightSlot() const { return daylightSlot_; }
    bool singlePane() const { return singlePane_; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    PanePacer& pacer() { return *pacer_; }
    Iplayer* pane(int i) const { return panes_[i]->player.get(); }
    QWidget* paneWidget(int i) const { return panes_[i]->control.widget(); }
    IRemoteInfo* remoteInfo() const { return info_.get(); }
    bool started() const { return started_; }
    int framesShown(int pane) const { return shown_[pane].load(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The components, area by area (reeldesk_form.cpp).
    void buildPlayerArea();
    void buildSelectionArea();
    void buildTransport();
    void buildMinuteSlider();
    void buildStatusStrip();
    void buildZoomChooser();
    void buildWindowStrip();
    // The tree, calendar month and hour list after the hours arrived (or from what is held).
    void treeLoaded();
    // The panes, their events and the posted messages (reeldesk_panes.cpp).
    void createPanes();
    void dispatchMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void paneStatus(int tag, PaneStatus status, const std::string& message, PaneFailure value);
    void handleError(const std::string& message, int tag);
    void Cplayer1CacheStatus(int films, int buffers);
    void panePlayTime(int tag, int yy, int mm, int dd, int hh, int mi, int ss, int ms);
    // Opening and stopping the panes (reeldesk_seek.cpp).
    void openPanes(int hour, int minute);
    void stopPanes(int count);
    void paintMinuteBar(int bar, int camera);
    // The state label shows `word`, then `word`., then `word`... for 100 ms each while posted
    // work goes on. False when the form was closed meanwhile.
    bool showStepWords(const std::string& word);
    std::string calendarDate() const { return FCalendar1->SelectedDateText(); }
    // Holds the panes for a modal command; letting the hold go resumes playback at its speed when
    // it was playing before, and does nothing otherwise.
    PlaybackHold holdPlayback();
    // The pane shown enlarged in single-pane mode (the first visible one; 0 when none is).
    int enlargedPane() const;
    // The recorder's camera names, by camera number - 1.
    std::array<std::string, kPaneCount> cameraNames() const;

    nvr::forms::FormHost* formHost_;
    nvr::ComPtr<nvr::ClientSite> site_;
    std::array<std::unique_ptr<PlayerPane>, kPaneCount> panes_;
    nvr::HostedControl infoControl_;
    nvr::ComPtr<IRemoteInfo> info_;
    nvr::ComPtr<nvr::EventSink> infoSink_;

    MmPacingClock clock_;
    MmPacingTimer timer_;
    std::unique_ptr<PanePacer> pacer_;
    PaneStrikes strikes_;
    std::array<std::atomic<int>, kPaneCount> shown_{};

    bool started_ = false;
    std::string baseUrl_ = "http://127.0.0.1:80";
    std::string host_ = "127.0.0.1";
    int port_ = 80;
    std::string clickedDate_;
    // The tree of each day of the shown month (day - 1) as it was loaded: clicking the playing
    // date again takes its tree back at once.
    std::array<std::optional<RecordingTree>, 31> dayTreeCache_;
    RecordingTree tree_;
    HourTable hours_;
    MinuteMaps minuteMaps_;
    std::string selectedHourText_ = "0";
    int currentHour_ = -1;
    // SelectHour ran once: it then skips an hour that is already the selected one.
    bool hourSelected_ = false;
    int daylightSlot_ = 0;
    double normalSpeed_ = 1.0;
    int lastMinute_ = 0;
    int zoomMode_ = kZoom200;
    WindowMode windowMode_ = WindowMode::NoBars;
    int pickedHour_ = kNoHourYet, shownHour_ = kNoHourYet;
    // Set by Last until its panes are ready: the play time then leaves the slider alone. Cleared on
    // the raising thread when the resume is posted.
    std::atomic<bool> seekPending_{false};
    // A Last or Next step is showing its words: another step asked for meanwhile is ignored.
    bool stepping_ = false;
    bool gridFullScreen_ = false;
    bool singlePane_ = false;
    std::string playingDate_;
    int splitCount_ = 0;
    int shownPanes_ = 1;
    PaneCameras paneCamera_{};
    std::atomic<int> bufferingStep_{0};
    // The camera selection dialog is open: it takes the information control's status.
    std::atomic<bool> selCamOpen_{false};
    bool snapshotOpen_ = false;
    bool downloadOpen_ = false;
    // The first pane's latest frame time: yy, mm, dd, hh, mi, ss.
    std::optional<std::array<int, 6>> firstPaneTime_;
};

}  // namespace reeldesk
