// TFORM_Download, the recording download dialog of the playback form. On show it asks the
// recorder, through one HTTP transfer control per pane, for the files of every shown pane's camera
// in the two hours around the play position (two requests around midnight) and lists them on a tab
// per camera with the file the pane plays ticked. Save collects the ticked files, asks for a
// folder and downloads them one after another through the download core (a file counts only when
// it arrived whole; a name that would leave the folder is refused and reported, nothing written).
// Exit closes the dialog at any time; leaving during a download deletes the partial file.
//
// Contract: GUI thread only (the transfer controls raise their events there). Run modally; the
// form kit's message and folder dialogs ask the user.
#pragma once

#include <QTabWidget>
#include <QTreeWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "controls/transfer/http_itf.h"
#include "forms/playback/download/file_list.h"
#include "forms/playback/download/list_requests.h"
#include "forms/playback/download/local_layout.h"
#include "forms/playback/download/recording_download.h"
#include "forms/playback/pane_layout.h"
#include "platform/com/connection_point.h"
#include "platform/com/host.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"

class QProgressBar;

namespace reeldesk {

// What the form hands the dialog when it opens it.
struct DownloadSetup {
    int paneCount = 1;                                 // 1, 4 or 16
    PaneCameras cameras{};                             // per pane: 1..16, kNoCamera for none
    std::array<std::string, kPaneCount> cameraNames;   // by camera number - 1
    std::array<std::string, kPaneCount> currentFiles;  // per pane: the file it plays
    nvr::download::PlayPosition at;                    // read from the first pane
    std::string baseUrl;                               // "http://host:port"
};

class TFORM_Download : public nvr::forms::TForm {
public:
    TFORM_Download(QWidget* owner, DownloadSetup setup);
    ~TFORM_Download() override;

    QTabWidget* PageControl1;
    std::array<QWidget*, kPaneCount> TabSheet{};
    std::array<QTreeWidget*, kPaneCount> LISTVIEW_channel{};
    QTreeWidget* LISTVIEW_All;
    nvr::forms::TLabel* Label1;
    nvr::forms::TLabel* Label2;
    nvr::forms::TLabel* Label3;
    nvr::forms::TLabel* LABEL_waiting;
    QProgressBar* ProgressBar1;
    QProgressBar* ProgressBar2;
    nvr::forms::TSpeedButton* IMAGEBTN_Save;  // "Save"
    nvr::forms::TSpeedButton* ImageBtn1;      // "Exit"
    nvr::forms::TSpeedButton* BUTTON_SelAll;
    nvr::forms::TSpeedButton* BUTTON_SelNone;

    void FormShow();
    void LISTVIEW_channel1ColumnClick(int pane, int column);  // pane 1..16
    void BUTTON_SelAllClick();
    void BUTTON_SelNoneClick();
    void IMAGEBTN_SaveClick();
    void ImageBtn1Click();

    // ---- state read by the form's tests ----
    bool listed() const { return round_.finished() && shown_; }
    bool downloading() const { return downloading_; }
    int filesStarted() const { return filesStarted_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // One pane's list control and what it received.
    struct ListControl {
        nvr::HostedControl control;
        nvr::ComPtr<Ihttp> http;
        nvr::ComPtr<nvr::EventSink> sink;
        nvr::download::ListReply reply;
        int32_t exitCode = 0;  // the last OnDisconnected's code: 0 only when the reply ended whole
    };

    void buildComponents();
    bool createListControl(int pane);
    void sendList(const nvr::download::ListRequest& request);
    void Chttp1Disnnected(int pane);
    void addEntries(int pane, const nvr::download::FileList& list);
    void markCurrentFile(int pane);
    void sortList(QTreeWidget* list);
    void restoreView();
    // The entry of a row of the collecting list, its camera and the places it goes to; nothing
    // (reported) when a name from the recorder is refused.
    std::optional<nvr::download::LocalTarget> targetOf(QTreeWidgetItem* row);
    nvr::download::FileListEntry entryOf(QTreeWidgetItem* row) const;
    int nextTicked(int from) const;
    // The next ticked row from the next index whose names are accepted (refused ones reported
    // and passed), and its places; -1 when there is none.
    int nextAcceptable(std::optional<nvr::download::LocalTarget>& target);
    void startFile(int row, const nvr::download::LocalTarget& target);
    void fileEnded(const nvr::download::FileResult& result);
    void nextFile();
    void leave(int result);

    DownloadSetup setup_;
    std::array<std::unique_ptr<ListControl>, kPaneCount> lists_;
    std::array<nvr::download::ListHalf, kPaneCount> halves_{};  // the request each pane runs
    nvr::download::ListRound round_;
    std::unique_ptr<nvr::download::RecordingDownload> download_;
    nvr::download::FileResult lastResult_;  // of the file the core ran last
    std::string picked_;
    int tickedCount_ = 0;
    int nextIndex_ = 0;
    int filesStarted_ = 0;
    int current_ = -1;  // the row of LISTVIEW_All being downloaded
    int overwriteAnswer_ = nvr::forms::mrYes;
    bool shown_ = false;
    bool downloading_ = false;
    bool leaving_ = false;
};

}  // namespace reeldesk
