/*
 * Runs the download dialog for the panes of a playback page. On first show it plans a list round
 * over every pane with a valid camera, sends each pane's file-list requests through that pane's
 * own HTTP transfer control, fills the pane's tab with the entries, ticks the file the pane was
 * playing, and enables Save once the whole round has finished. Save copies every pane's rows into
 * the hidden LISTVIEW_All with the camera number in the tick column, asks for a folder, prepares
 * the folders of the first acceptable row, and then downloads ticked rows one at a time: startFile
 * hands one item to RecordingDownload, fileEnded moves on through nextFile, and leave stops
 * whatever is running. Control and download events are handled through zero-delay timers, after
 * the callback that raised them has returned.
 */
#include "forms/playback/download_dialog.h"

#include <sys/stat.h>

#include <QCloseEvent>
#include <QHeaderView>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/message_dlg.h"

namespace reeldesk {

using namespace nvr::forms;
namespace dl = nvr::download;

namespace {

// The entry's numbers kept on its row (the columns show them rounded or formatted).
constexpr int kSizeRole = Qt::UserRole;
// These roles are kept on the name column, so entryOf can rebuild an entry from a row, including a
// clone in LISTVIEW_All, without parsing formatted text.
constexpr int kStartRole = Qt::UserRole + 1;
constexpr int kDurationRole = Qt::UserRole + 2;
// A picked folder longer than this is cut to this many bytes before use.
constexpr std::size_t kMaxPickedPath = 260;

// In LISTVIEW_All the tick column also carries the row's camera number as text, which targetOf and
// startFile read back.
enum Column { cTick = 0, cName = 1, cDate = 2, cStart = 3, cEnd = 4, cSize = 5 };

// lstat does not follow links, so a link to a folder does not count as a folder here; isPresent is
// true for anything at the path, a dangling link included.
bool isFolder(const std::filesystem::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isPresent(const std::filesystem::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The headers stay clickable so that a click on the tick column can tick a whole pane.
QTreeWidget* makeList(QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(6);
    list->setHeaderLabels({"", "Filename", "Date", "Start Time", "End Time", "Size(KB)"});
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setStyleSheet("QTreeWidget { background-color: black; color: white; }");
    list->setColumnWidth(cTick, 24);
    list->setColumnWidth(cName, 150);
    list->setColumnWidth(cDate, 90);
    list->setColumnWidth(cStart, 70);
    list->setColumnWidth(cEnd, 70);
    list->header()->setSectionsClickable(true);
    return list;
}

}  // namespace

TFORM_Download::TFORM_Download(QWidget* owner, DownloadSetup setup)
    : TForm(owner), setup_(std::move(setup)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setObjectName("FORM_Download");
    SetCaption("Download");
    resize(544, 489);
    // The dialog is centred on the owner's centre when there is an owner.
    if (owner) move(owner->mapToGlobal(owner->rect().center()) - rect().center());
    buildComponents();
}

TFORM_Download::~TFORM_Download() {
    // The partial file of a running download goes with the dialog.
    download_.reset();
    // Each list control is closed after the download has gone.
    for (auto& list : lists_)
        if (list) list->control.close();
}

// The progress widgets share the tab control's area and stay covered by it until Save hides it.
void TFORM_Download::buildComponents() {
    setStyleSheet("background-color: rgb(20, 24, 32); color: white;");

    // The progress view, behind the tab control.
    Label1 = new TLabel(this);
    Label1->setObjectName("Label1");
    Label1->SetCaption("Downloading...................");
    Label1->SetBounds(24, 120, 400, 20);
    Label3 = new TLabel(this);
    Label3->setObjectName("Label3");
    Label3->SetBounds(24, 150, 496, 20);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setGeometry(24, 180, 496, 20);
    Label2 = new TLabel(this);
    Label2->setObjectName("Label2");
    Label2->SetCaption("(0/0)");
    Label2->SetBounds(24, 220, 200, 20);
    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName("ProgressBar2");
    // A 0..0 range shows a busy bar until Save sets the range to the ticked count.
    ProgressBar2->setRange(0, 0);
    ProgressBar2->setGeometry(24, 250, 496, 20);

    LISTVIEW_All = makeList(this);
    LISTVIEW_All->setObjectName("LISTVIEW_All");
    // This list is never shown: it is a work list of every pane's rows, rebuilt on each Save.
    LISTVIEW_All->hide();

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(8, 8, 528, 420);
    PageControl1->setStyleSheet("QTabBar::tab { height: 18px; }");
    PageControl1->tabBar()->setExpanding(false);
    PageControl1->setUsesScrollButtons(false);
    // Every possible tab is created hidden, and FormShow shows only the tabs of panes with a
    // camera; the header lambda passes the pane number counted from 1.
    for (int i = 0; i < kPaneCount; ++i) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QString("TabSheet%1").arg(i + 1));
        auto* list = makeList(sheet);
        list->setObjectName(QString("LISTVIEW_channel%1").arg(i + 1));
        list->setGeometry(0, 0, 520, 380);
        QObject::connect(list->header(), &QHeaderView::sectionClicked, this,
                         [this, i](int column) { LISTVIEW_channel1ColumnClick(i + 1, column); });
        TabSheet[i] = sheet;
        LISTVIEW_channel[i] = list;
        PageControl1->addTab(sheet, QString());
        PageControl1->setTabVisible(i, false);
    }

    LABEL_waiting = new TLabel(this);
    LABEL_waiting->setObjectName("LABEL_waiting");
    LABEL_waiting->SetCaption("Waiting...");
    LABEL_waiting->SetBounds(12, 446, 120, 20);

    auto button = [this](const char* name, const char* caption, int x, int width) {
        auto* b = new TSpeedButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->SetBounds(x, 440, width, 32);
        return b;
    };
    BUTTON_SelAll = button("BUTTON_SelAll", "Select All", 140, 90);
    BUTTON_SelNone = button("BUTTON_SelNone", "Select None", 236, 90);
    IMAGEBTN_Save = button("IMAGEBTN_Save", "Save", 380, 70);
    ImageBtn1 = button("ImageBtn1", "Exit", 458, 70);
    BUTTON_SelAll->OnClick = [this](TObject*) { BUTTON_SelAllClick(); };
    BUTTON_SelNone->OnClick = [this](TObject*) { BUTTON_SelNoneClick(); };
    IMAGEBTN_Save->OnClick = [this](TObject*) { IMAGEBTN_SaveClick(); };
    ImageBtn1->OnClick = [this](TObject*) { ImageBtn1Click(); };
    // Nothing to save or tick until the lists have arrived.
    IMAGEBTN_Save->setEnabled(false);
    BUTTON_SelAll->setEnabled(false);
    BUTTON_SelNone->setEnabled(false);
    PageControl1->setEnabled(false);
}

void TFORM_Download::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // Only the first show starts the listing; later shows add nothing.
    if (shown_) return;
    shown_ = true;
    // Listing starts once the dialog runs its loop.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TFORM_Download::closeEvent(QCloseEvent* event) {
    // Closing the window leaves like Exit: a running download's partial file is deleted.
    if (download_) download_->stop();
    TForm::closeEvent(event);
}

// Any failure returns false and drops the half-made control, which leaves the pane's slot empty so
// that the next sendList tries again. On success the slot owns the control, so raw stays valid for
// the handlers. OnData collects the reply, and OnDisconnected records the exit code that finish
// reads later.
bool TFORM_Download::createListControl(int pane) {
    auto list = std::make_unique<ListControl>();
    nvr::ComPtr<nvr::ClientSite> site;
    nvr::ClientSite::create(site, setup_.baseUrl + "/playback.htm", nvr::ComPtr<IWebBrowser2>());
    if (list->control.create(nvr::guidToString(CLSID_http), site.get()) != S_OK) return false;
    list->http = list->control.as<Ihttp>();
    if (!list->http) return false;
    nvr::EventSink::create(list->sink, DIID__IhttpEvents);
    ListControl* raw = list.get();
    list->sink->on(DISPID_OnData, [raw](uint8_t* ptr, int32_t size) {
        // Empty and negative chunks are ignored.
        if (size > 0) raw->reply.append(ptr, std::size_t(size));
    });
    list->sink->on(DISPID_OnDisconnected, [this, raw, pane](int32_t code) {
        raw->exitCode = code;
        // Handled after the control's own event has returned.
        QTimer::singleShot(0, this, [this, pane] { Chttp1Disnnected(pane); });
    });
    if (list->control.advise(list->sink->identity()) != S_OK) return false;
    list->control.activate(this, RECT{0, 0, 1, 1});
    lists_[pane - 1] = std::move(list);
    return true;
}

void TFORM_Download::FormShow() {
    IMAGEBTN_Save->setEnabled(false);
    BUTTON_SelAll->setEnabled(false);
    BUTTON_SelNone->setEnabled(false);
    PageControl1->setEnabled(false);
    // paneCount is clamped to 1..kPaneCount, so a count of 0 still shows one pane.
    const int panes = std::clamp(setup_.paneCount, 1, kPaneCount);
    for (int i = 0; i < panes; ++i) {
        const int camera = setup_.cameras[i];
        // A camera out of range leaves its tab hidden and sends no request.
        if (camera < 1 || camera > kPaneCount) continue;
        PageControl1->setTabText(i, QString::fromStdString(setup_.cameraNames[camera - 1]));
        PageControl1->setTabVisible(i, true);
    }
    // Every pane is planned before any request is sent, so round_ knows all the panes it waits
    // for.
    std::vector<dl::ListRequest> first;
    for (int i = 0; i < panes; ++i) {
        const int camera = setup_.cameras[i];
        if (camera < 1 || camera > kPaneCount) continue;
        first.push_back(round_.plan(setup_.baseUrl, i + 1, camera, setup_.at));
    }
    for (const auto& request : first) sendList(request);
    if (round_.finished()) Chttp1Disnnected(0);  // no pane with a camera: nothing to wait for
}

// The half is recorded per pane so the disconnect handler knows which part of the round ended; a
// pane's control is made on its first request and reused for the second.
void TFORM_Download::sendList(const dl::ListRequest& request) {
    const int pane = request.pane;
    halves_[pane - 1] = request.half;
    if (!lists_[pane - 1] && !createListControl(pane)) {
        // Without a control the tab stays empty; the round goes on.
        QTimer::singleShot(0, this, [this, pane] { Chttp1Disnnected(pane); });
        return;
    }
    ListControl& list = *lists_[pane - 1];
    // Reset before each request so that the second half's reply is not appended to the first
    // half's.
    list.reply.clear();
    list.exitCode = 0;
    if (list.http->OpenURL(nvr::Bstr(request.url), nvr::Bstr(""), nvr::Bstr(""), nvr::Bstr(""),
                           0) != S_OK) {
        // A request that did not start raises no event: end this pane's part of the round here.
        list.exitCode = 1;
        QTimer::singleShot(0, this, [this, pane] { Chttp1Disnnected(pane); });
    }
}

// Pane 0, like any out-of-range pane, skips the per-pane part and only checks whether the round
// has finished. For a real pane, the collected reply is parsed with the control's status and exit
// code and its entries are added; then the pane's next request is sent or, once the pane is done,
// its playing file is ticked.
void TFORM_Download::Chttp1Disnnected(int pane) {
    if (pane >= 1 && pane <= kPaneCount) {
        ListControl* list = lists_[pane - 1].get();
        const dl::ListHalf half = halves_[pane - 1];
        // A pane without a control adds no entries but still completes its part of the round.
        if (list && list->http) {
            LONG status = 0;
            list->http->get_StatusCode(&status);
            // A reply cut short (exit code 1) is no list, even after a 200.
            addEntries(pane, list->reply.finish(status, list->exitCode));
            list->reply.clear();
        }
        if (auto follow = round_.complete(pane, half)) {
            sendList(*follow);
        } else {
            markCurrentFile(pane);
        }
    }
    // Hiding LABEL_waiting makes this block run once per dialog.
    if (round_.finished() && LABEL_waiting->isVisible()) {
        LABEL_waiting->hide();
        IMAGEBTN_Save->setEnabled(true);
        BUTTON_SelAll->setEnabled(true);
        BUTTON_SelNone->setEnabled(true);
        // Every tab can be chosen, also when the first pane's file was not listed.
        PageControl1->setEnabled(true);
    }
}

// A reply that is not a file list adds nothing; the rows of both halves collect in the same tab.
void TFORM_Download::addEntries(int pane, const dl::FileList& list) {
    if (!list.isFileList) return;
    QTreeWidget* view = LISTVIEW_channel[pane - 1];
    for (const auto& e : list.entries) {
        auto* item = new QTreeWidgetItem(view);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(cTick, Qt::Unchecked);
        item->setText(cName, QString::fromStdString(e.name));
        item->setText(cDate, QString::fromStdString(dl::dateColumn(e)));
        item->setText(cStart, QString::fromStdString(dl::startColumn(e)));
        item->setText(cEnd, QString::fromStdString(dl::endColumn(e)));
        item->setText(cSize, QString::fromStdString(dl::sizeColumn(e)));
        item->setData(cName, kSizeRole, QVariant::fromValue<qulonglong>(e.size));
        item->setData(cName, kStartRole, QVariant::fromValue<qlonglong>(e.start));
        item->setData(cName, kDurationRole, QVariant::fromValue<qlonglong>(e.duration));
    }
}

// Only the first row named like the pane's playing file is ticked and selected, and the list is
// sorted only when such a row exists; otherwise the rows stay in arrival order. For pane 1,
// finding the row also enables the tabs and gives the list focus.
void TFORM_Download::markCurrentFile(int pane) {
    QTreeWidget* view = LISTVIEW_channel[pane - 1];
    const QString current = QString::fromStdString(setup_.currentFiles[pane - 1]);
    for (int r = 0; r < view->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = view->topLevelItem(r);
        if (item->text(cName) != current) continue;
        item->setCheckState(cTick, Qt::Checked);
        view->setCurrentItem(item);
        item->setSelected(true);
        if (pane == 1) {
            PageControl1->setEnabled(true);
            view->setFocus();
        }
        sortList(view);
        return;
    }
}

// The rows are taken out, ordered by date text and then by name ignoring case, and put back; the
// stable sort keeps arrival order for equal keys, and the current row is selected again
// afterwards.
void TFORM_Download::sortList(QTreeWidget* list) {
    QTreeWidgetItem* current = list->currentItem();
    std::vector<QTreeWidgetItem*> items;
    while (list->topLevelItemCount() > 0) items.push_back(list->takeTopLevelItem(0));
    std::stable_sort(items.begin(), items.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return QString::compare(a->text(cDate) + a->text(cName), b->text(cDate) + b->text(cName),
                                Qt::CaseInsensitive) < 0;
    });
    for (auto* item : items) list->addTopLevelItem(item);
    if (current) {
        list->setCurrentItem(current);
        current->setSelected(true);
    }
}

// Only a click on the tick column acts, and it ticks every row of the pane; it never unticks.
void TFORM_Download::LISTVIEW_channel1ColumnClick(int pane, int column) {
    if (column != cTick || pane < 1 || pane > kPaneCount) return;
    QTreeWidget* view = LISTVIEW_channel[pane - 1];
    for (int r = 0; r < view->topLevelItemCount(); ++r)
        view->topLevelItem(r)->setCheckState(cTick, Qt::Checked);
}

void TFORM_Download::BUTTON_SelAllClick() {
    // Covers all panes; hidden panes have no rows.
    for (int p = 1; p <= kPaneCount; ++p) LISTVIEW_channel1ColumnClick(p, cTick);
}

void TFORM_Download::BUTTON_SelNoneClick() {
    for (QTreeWidget* view : LISTVIEW_channel)
        for (int r = 0; r < view->topLevelItemCount(); ++r)
            view->topLevelItem(r)->setCheckState(cTick, Qt::Unchecked);
}

// The entry is rebuilt from the row's name text and stored roles, and a clone keeps both.
dl::FileListEntry TFORM_Download::entryOf(QTreeWidgetItem* row) const {
    dl::FileListEntry e;
    e.name = row->text(cName).toStdString();
    e.size = row->data(cName, kSizeRole).toULongLong();
    e.start = row->data(cName, kStartRole).toLongLong();
    e.duration = row->data(cName, kDurationRole).toLongLong();
    return e;
}

// The camera number comes from the tick column text, so rows must come from LISTVIEW_All; an
// unknown number gives an empty camera name. A refused target is reported with its control bytes
// escaped and then returned empty.
std::optional<dl::LocalTarget> TFORM_Download::targetOf(QTreeWidgetItem* row) {
    const int camera = row->text(cTick).toInt();
    const std::string name =
        camera >= 1 && camera <= kPaneCount ? setup_.cameraNames[camera - 1] : std::string();
    std::string why;
    auto target = dl::localTarget(picked_, setup_.baseUrl, name, entryOf(row), &why);
    if (!target) {
        MessageDlg("[" + dl::printableName(name) + "] " +
                       dl::printableName(row->text(cName).toStdString()) + "\n" + why,
                   TMsgDlgType::mtError, mbOK);
    }
    return target;
}

// Returns the first ticked row at or after from, treating a negative from as 0, or -1 when none is
// left.
int TFORM_Download::nextTicked(int from) const {
    for (int r = std::max(from, 0); r < LISTVIEW_All->topLevelItemCount(); ++r)
        if (LISTVIEW_All->topLevelItem(r)->checkState(cTick) == Qt::Checked) return r;
    return -1;
}

// Ticked rows whose target is refused are skipped, each with its own message, by moving nextIndex_
// past them; an accepted row leaves nextIndex_ for startFile to advance. On -1, target may hold
// the last refused result.
int TFORM_Download::nextAcceptable(std::optional<dl::LocalTarget>& target) {
    for (int row = nextTicked(nextIndex_); row >= 0; row = nextTicked(nextIndex_)) {
        target = targetOf(LISTVIEW_All->topLevelItem(row));
        if (target) return row;
        nextIndex_ = row + 1;
    }
    return -1;
}

// Each Save rebuilds the work list and its counters from all shown panes; the clones keep their
// tick state.
void TFORM_Download::IMAGEBTN_SaveClick() {
    LISTVIEW_All->clear();
    tickedCount_ = 0;
    nextIndex_ = 0;
    filesStarted_ = 0;
    const int panes = std::clamp(setup_.paneCount, 1, kPaneCount);
    for (int p = 0; p < panes; ++p) {
        QTreeWidget* view = LISTVIEW_channel[p];
        for (int r = 0; r < view->topLevelItemCount(); ++r) {
            QTreeWidgetItem* source = view->topLevelItem(r);
            auto* item = source->clone();
            item->setText(cTick, QString::number(setup_.cameras[p]));
            LISTVIEW_All->addTopLevelItem(item);
            if (source->checkState(cTick) == Qt::Checked) ++tickedCount_;
        }
    }
    if (tickedCount_ == 0) {
        MessageDlg("Please Select File to Download", TMsgDlgType::mtInformation, mbOK);
        return;
    }
    // The range counts every ticked row, refused rows too, so the bar need not reach its end.
    ProgressBar2->setRange(0, tickedCount_);
    ProgressBar2->setValue(0);
    std::string folder = SelectDirectory("Select Directory");
    if (folder.size() > kMaxPickedPath) folder.resize(kMaxPickedPath);
    // An empty path stops here, before anything is hidden.
    if (folder.empty()) return;
    picked_ = folder;

    PageControl1->hide();
    BUTTON_SelAll->hide();
    BUTTON_SelNone->hide();
    IMAGEBTN_Save->setEnabled(false);

    std::optional<dl::LocalTarget> target;
    // Only the first acceptable row's folders are checked and reported here; nextFile makes later
    // rows' folders without reporting.
    const int row = nextAcceptable(target);
    if (row < 0) {
        restoreView();
        return;
    }
    std::error_code error;
    // When the host folder is present, an existing camera folder needs the user's consent and a
    // missing one is created. When it is absent, anything else at its path, a failed create or a
    // create error aborts the run; otherwise both folders are made.
    if (isFolder(target->hostFolder)) {
        if (isFolder(target->cameraFolder)) {
            if (MessageDlg("There is a duplicate sub-direcoty in your selected directory.\nDo you "
                           "want to continue downloading?",
                           TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes) {
                restoreView();
                return;
            }
        } else if (!std::filesystem::create_directory(target->cameraFolder, error) || error) {
            restoreView();
            MessageDlg("Can't save files to this device.\nPlease select other device.",
                       TMsgDlgType::mtError, mbOK);
            return;
        }
    } else if (isPresent(target->hostFolder) ||
               !std::filesystem::create_directory(target->hostFolder, error) || error ||
               !std::filesystem::create_directory(target->cameraFolder, error) || error) {
        restoreView();
        MessageDlg("Can't save files to this device.\nPlease select other device.",
                   TMsgDlgType::mtError, mbOK);
        return;
    }
    startFile(row, *target);
}

// Shows the tabs again and re-enables Save, but the select buttons stay hidden.
void TFORM_Download::restoreView() {
    PageControl1->show();
    IMAGEBTN_Save->setEnabled(true);
}

void TFORM_Download::startFile(int row, const dl::LocalTarget& target) {
    QTreeWidgetItem* item = LISTVIEW_All->topLevelItem(row);
    const int camera = item->text(cTick).toInt();
    const dl::FileListEntry entry = entryOf(item);
    // "[camera name]yy-mm-dd/file name"
    Label3->SetCaption(target.cameraFolder.filename().string() + "/" + entry.name);
    // nextIndex_ moves past this row before any skip, so nextFile goes on after it.
    nextIndex_ = row + 1;
    ++filesStarted_;
    // This counts started files, skipped ones included, so the second of five ticked files shows
    // (2/5).
    ProgressBar2->setValue(filesStarted_);
    Label2->SetCaption("(" + std::to_string(ProgressBar2->value()) + "/" +
                       std::to_string(ProgressBar2->maximum()) + ")");
    ProgressBar1->setValue(0);

    // overwriteAnswer_ lasts for the whole run: YesToAll overwrites without asking, NoToAll skips
    // present files without asking, Yes or No covers this file only and asks again for the next
    // present one, and Cancel leaves the dialog.
    bool overwrite = false;
    if (overwriteAnswer_ == mrYesToAll) {
        overwrite = true;
    } else if (isPresent(target.file)) {
        if (overwriteAnswer_ == mrNoToAll) {
            // The next file is queued rather than called directly, so a run of skipped files does
            // not nest calls.
            QTimer::singleShot(0, this, [this] { nextFile(); });
            return;
        }
        overwriteAnswer_ =
            MessageDlg(target.file.string() + "\nhas existed!\nDo you want to overwrite it?",
                       TMsgDlgType::mtWarning, mbYes | mbYesToAll | mbNo | mbNoToAll | mbCancel);
        if (overwriteAnswer_ == mrYes || overwriteAnswer_ == mrYesToAll) {
            overwrite = true;
        } else if (overwriteAnswer_ == mrNo || overwriteAnswer_ == mrNoToAll) {
            QTimer::singleShot(0, this, [this] { nextFile(); });
            return;
        } else {
            leave(mrCancel);
            return;
        }
    }

    // One download core is made on first use and reused for every file.
    if (!download_) {
        download_ = std::make_unique<dl::RecordingDownload>(setup_.baseUrl + "/playback.htm", this);
        download_->onProgress = [this](std::size_t, double fraction) {
            // A negative fraction leaves the bar as it is.
            if (fraction >= 0) ProgressBar1->setValue(static_cast<int>(fraction * 100));
        };
        // onFileEnded keeps the result, and onFinished queues its handling.
        download_->onFileEnded = [this](const dl::FileResult& result) { lastResult_ = result; };
        download_->onFinished = [this](bool) {
            // Handled once the download core has ended its run of this one file.
            QTimer::singleShot(0, this, [this] { fileEnded(lastResult_); });
        };
    }
    dl::DownloadItem job;
    // Only the first file started in this Save gets the three-digit camno form.
    job.url = dl::downloadUrl(setup_.baseUrl, camera, entry, filesStarted_ == 1);
    job.target = target.file;
    job.listedSize = entry.size;
    job.overwrite = overwrite;
    current_ = row;
    downloading_ = true;
    // A start that fails is reported at once as CannotStart.
    if (!download_->start({job})) {
        downloading_ = false;
        dl::FileResult failed;
        failed.outcome = dl::Outcome::CannotStart;
        fileEnded(failed);
    }
}

void TFORM_Download::fileEnded(const dl::FileResult& result) {
    downloading_ = false;
    // Nothing follows a stop or a leave.
    if (leaving_ || result.outcome == dl::Outcome::Stopped) return;
    if (result.outcome == dl::Outcome::Done || result.outcome == dl::Outcome::Skipped) {
        ProgressBar1->setValue(100);
        nextFile();
        return;
    }
    // The file was not kept (the core deleted what arrived); say why beside it.
    Label3->SetCaption(Label3->Caption() + ": " + dl::outcomeText(result.outcome) +
                       (result.status ? " (" + std::to_string(result.status) + ")" : ""));
    // The status is added only when it is non-zero, as in ": <text> (404)"; after this message no
    // later file is started.
    MessageDlg("Network Error ", TMsgDlgType::mtCustom, mbOK);
}

// When no acceptable row is left, the run is complete and the dialog closes with mrOk.
void TFORM_Download::nextFile() {
    if (leaving_) return;
    std::optional<dl::LocalTarget> target;
    const int row = nextAcceptable(target);
    if (row < 0) {
        MessageDlg("Download Completed ", TMsgDlgType::mtCustom, mbOK);
        leave(mrOk);
        return;
    }
    // Folders that exist or cannot be made are not reported here; the file's own start says.
    std::error_code ignored;
    std::filesystem::create_directory(target->hostFolder, ignored);
    std::filesystem::create_directory(target->cameraFolder, ignored);
    startFile(row, *target);
}

void TFORM_Download::ImageBtn1Click() { leave(mrCancel); }

// leaving_ is set first, so fileEnded ignores any result queued by the stop.
void TFORM_Download::leave(int result) {
    leaving_ = true;
    if (download_) download_->stop();
    downloading_ = false;
    SetModalResult(result);
    close();
}

}  // namespace reeldesk
