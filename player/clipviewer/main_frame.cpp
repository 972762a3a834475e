/*
 * Builds the player's main window: a VideoView in the centre, one QAction per command id, and a
 * seek bar in a second bottom tool bar. The menus, the tool bar and the shortcuts all share those
 * actions. Every action goes through command(), which recomputes each action's enabled and checked
 * state from status() and commandState() before and after acting. As a result, a disabled command
 * does nothing even when called directly. The VideoPlayer reports media-opened, position and state
 * events through listeners run as queued calls on the window's thread, and onState keeps
 * playerState_, the title and the commands current. Dialogs go through ClipDialogs. Capture,
 * signature check and conversion pause a playing clip, ask, act and then resume.
 */
#include "player/clipviewer/main_frame.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolBar>

#include "player/avi/avi_converter.h"
#include "player/clipviewer/video_view.h"
#include "player/media/signature_check.h"

namespace nvr::clip {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Adapts the converter's callback to ConvertProgress. data is the object ConvertAVI passed to
// set_progress. This only ever sets *abort to true and never clears it.
void onConvertProgress(CAviConverter*, void* data, uint64_t done, uint64_t total, uint64_t bytes,
                       bool* abort) {
    if (static_cast<ConvertProgress*>(data)->update(done, total, bytes)) *abort = true;
}

// The wait cursor for the length of a scope.
class WaitCursor {
public:
    // The override cursor is restored when the scope ends. Copying is deleted so each set cursor
    // is restored exactly once.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// With no dialogs given, the window owns a QtClipDialogs; the headless job and tests pass their
// own. The 400x400 window is centred on the primary screen, when there is one.
MainFrame::MainFrame(ClipDialogs* dialogs) {
    if (!dialogs) {
        ownDialogs_ = std::make_unique<QtClipDialogs>();
        dialogs = ownDialogs_.get();
    }
    dialogs_ = dialogs;
    resize(400, 400);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.left() + (s.width() - 400) / 2, s.top() + (s.height() - 400) / 2);
    }
    view_ = new VideoView(this);
    setCentralWidget(view_);
    setFocusProxy(view_);  // the keyboard stays with the view and the window's accelerators
    // Actions must exist first: buildMenus and buildBars look them up by id, and action() returns
    // null for an id not yet added.
    buildActions();
    buildMenus();
    buildBars();

    // The engine's events come back to this window's thread as queued calls; a call queued for
    // a window that is gone is dropped.
    CallPoster poster = [this](std::function<void()> call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    };
    // Only the view pointer is captured. The repaint is queued to the window's thread like the
    // other engine calls.
    auto repaint = [view = view_] {
        QMetaObject::invokeMethod(
            view, [view] { view->update(); }, Qt::QueuedConnection);
    };
    player_ = std::make_unique<VideoPlayer>(std::move(poster), std::move(repaint));
    player_->mediaOpenedListeners.add(this, &MainFrame::onMediaOpened);
    player_->positionListeners.add(this, &MainFrame::onPosition);
    player_->stateListeners.add(this, &MainFrame::onState);
    FilterListPtr filters = filter_list_new();
    // The window starts with the same filter that the Image Enhance dialog's mode 1 installs.
    filter_list_add(filters.get(), filter_deinterlace_new(0));
    player_->SetFilterList(std::move(filters));
    view_->setPlayer(player_.get());
    // The title and the actions show the empty state before any player event arrives.
    retitle();
    updateCommands();
}

MainFrame::~MainFrame() {
    // The view and the three listeners let go of the window before the player is destroyed. The
    // player is reset here, while the widgets still exist.
    view_->setPlayer(nullptr);
    player_->mediaOpenedListeners.remove(this, &MainFrame::onMediaOpened);
    player_->positionListeners.remove(this, &MainFrame::onPosition);
    player_->stateListeners.remove(this, &MainFrame::onState);
    player_.reset();
}

QAction* MainFrame::addCommand(int id, const char* text, const QKeySequence& key) {
    // Each action is kept in actions_ under its id. An empty key sequence gives the action no
    // shortcut.
    auto* a = new QAction(QString::fromUtf8(text), this);
    a->setData(id);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, [this, id] { command(id); });
    addAction(a);  // its key works while the menus are closed
    actions_[id] = a;
    return a;
}

void MainFrame::buildActions() {
    QStyle* s = style();
    addCommand(kCmdOpen, "&Open...", QKeySequence("Ctrl+O"))
        ->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
    addCommand(kCmdCheckSignature, "&Check Signature");
    addCommand(kCmdExit, "E&xit", QKeySequence("Alt+F4"));
    addCommand(kCmdToolbar, "&Toolbar")->setCheckable(true);
    addCommand(kCmdSeekBar, "&Seek Bar")->setCheckable(true);
    addCommand(kCmdZoomFit, "Adjust &video size to fit player")->setCheckable(true);
    addCommand(kCmdZoom50, "&50%", QKeySequence("Alt+1"))->setCheckable(true);
    addCommand(kCmdZoom100, "&100%", QKeySequence("Alt+2"))->setCheckable(true);
    addCommand(kCmdZoom200, "&200%", QKeySequence("Alt+3"))->setCheckable(true);
    addCommand(kCmdRendererRgb, "RGB Surface")->setCheckable(true);
    addCommand(kCmdRendererOverlay, "YV12 Overlay")->setCheckable(true);
    addCommand(kCmdPlayPause, "&Play", QKeySequence("Ctrl+P"));
    addCommand(kCmdPlay, "Play")->setIcon(s->standardIcon(QStyle::SP_MediaPlay));
    addCommand(kCmdPause, "Pause")->setIcon(s->standardIcon(QStyle::SP_MediaPause));
    addCommand(kCmdStop, "&Stop", QKeySequence("Ctrl+S"))
        ->setIcon(s->standardIcon(QStyle::SP_MediaStop));
    addCommand(kCmdForward, "&Forward", QKeySequence("Ctrl+F"))
        ->setIcon(s->standardIcon(QStyle::SP_MediaPlay));
    addCommand(kCmdBackward, "&Backward", QKeySequence("Ctrl+B"))
        ->setIcon(s->standardIcon(QStyle::SP_MediaSeekBackward));
    addCommand(kCmdDecreaseRate, "&Decrease Rate", QKeySequence("Ctrl+Down"))
        ->setIcon(s->standardIcon(QStyle::SP_MediaSkipBackward));
    addCommand(kCmdIncreaseRate, "&Increase Rate", QKeySequence("Ctrl+Up"))
        ->setIcon(s->standardIcon(QStyle::SP_MediaSkipForward));
    addCommand(kCmdCapture, "&Capture Frame...", QKeySequence("Ctrl+C"));
    addCommand(kCmdConvert, "Convert to A&VI...");
    addCommand(kCmdImageEnhance, "Image Enhance Option", QKeySequence("Ctrl+I"));
    addCommand(kCmdAbout, "&About Clip Viewer...");
    // Tool tips of the tool bar's buttons.
    const std::pair<int, const char*> tips[] = {
        {kCmdOpen, "Open Media File"},       {kCmdPlay, "Play Media"},
        {kCmdPause, "Pause Media"},          {kCmdStop, "Stop Media"},
        {kCmdBackward, "Backward Play"},     {kCmdForward, "Forward Play"},
        {kCmdDecreaseRate, "Decrease Rate"}, {kCmdIncreaseRate, "Increase Rate"}};
    // Uses actions_[id] directly, so each id in tips must already have been added above.
    for (const auto& [id, tip] : tips) actions_[id]->setToolTip(tip);
}

void MainFrame::buildMenus() {
    auto update = [this] { updateCommands(); };
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(action(kCmdOpen));
    file->addAction(action(kCmdCheckSignature));
    file->addSeparator();
    file->addAction(action(kCmdExit));
    QMenu* viewMenu = menuBar()->addMenu("&View");
    viewMenu->addAction(action(kCmdToolbar));
    viewMenu->addAction(action(kCmdSeekBar));
    viewMenu->addSeparator();
    QMenu* size = viewMenu->addMenu("Video Si&ze");
    size->addAction(action(kCmdZoomFit));
    size->addSeparator();
    size->addAction(action(kCmdZoom50));
    size->addAction(action(kCmdZoom100));
    size->addAction(action(kCmdZoom200));
    QMenu* play = menuBar()->addMenu("&Play");
    play->addAction(action(kCmdPlayPause));
    play->addAction(action(kCmdStop));
    play->addAction(action(kCmdForward));
    play->addAction(action(kCmdBackward));
    play->addSeparator();
    play->addAction(action(kCmdDecreaseRate));
    play->addAction(action(kCmdIncreaseRate));
    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->addAction(action(kCmdCapture));
    tools->addAction(action(kCmdConvert));
    tools->addSeparator();
    tools->addAction(action(kCmdImageEnhance));
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(action(kCmdAbout));
    // Each menu refreshes the command states as it opens, because player events change them
    // between openings.
    for (QMenu* m : {file, viewMenu, size, play, tools, help})
        connect(m, &QMenu::aboutToShow, this, update);
}

void MainFrame::buildBars() {
    toolbar_ = new QToolBar("Toolbar", this);
    toolbar_->setIconSize(QSize(16, 15));
    toolbar_->setMovable(false);
    for (int id : {kCmdOpen, kCmdPlay, kCmdPause, kCmdStop}) toolbar_->addAction(action(id));
    toolbar_->addSeparator();
    for (int id : {kCmdBackward, kCmdForward, kCmdDecreaseRate, kCmdIncreaseRate})
        toolbar_->addAction(action(id));
    addToolBar(Qt::BottomToolBarArea, toolbar_);

    // The bar starts with an empty range and disabled; onMediaOpened gives it the media's length
    // in seconds.
    seekBar_ = new QSlider(Qt::Horizontal, this);
    seekBar_->setMinimum(0);
    seekBar_->setMaximum(0);
    seekBar_->setPageStep(10);
    seekBar_->setEnabled(false);
    seekBar_->setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the view
    rebar_ = new QToolBar("Seek Bar", this);
    rebar_->setMovable(false);
    rebar_->addWidget(seekBar_);
    // The break puts the seek bar on its own row below the tool bar.
    addToolBarBreak(Qt::BottomToolBarArea);
    addToolBar(Qt::BottomToolBarArea, rebar_);

    // While dragging_ is true, onPosition leaves the slider under the user's hand. Release seeks
    // to where the slider was left, then clears the flag.
    connect(seekBar_, &QSlider::sliderPressed, this, [this] { dragging_ = player_ != nullptr; });
    connect(seekBar_, &QSlider::sliderReleased, this, [this] {
        seekTo(seekBar_->sliderPosition());
        dragging_ = false;
    });
    connect(seekBar_, &QSlider::actionTriggered, this, [this](int a) { onSeekAction(a); });
}

void MainFrame::onSeekAction(int a) {
    if (!player_) {
        dragging_ = false;
        seekBar_->setValue(0);
        return;
    }
    // Only page clicks seek here, and dragging_ stays true only for the length of the seek call. A
    // drag seeks on release instead.
    if (a == QAbstractSlider::SliderPageStepAdd || a == QAbstractSlider::SliderPageStepSub) {
        // The slider's position already holds the step's result.
        dragging_ = true;
        seekTo(seekBar_->sliderPosition());
        dragging_ = false;
    }
}

void MainFrame::seekTo(int second) {
    if (player_) player_->Seek(second, 0);
}

QAction* MainFrame::action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

WindowStatus MainFrame::status() const {
    WindowStatus s;
    s.path = path_;
    // With no player, each field falls back to its empty-state value. isHidden is used rather than
    // isVisible, so a bar not explicitly hidden counts as shown even before the window is.
    s.state = player_ ? player_->GetState() : kNoMedia;
    s.rate = player_ ? player_->GetRate() : 0;
    s.backward = player_ && player_->IsBackward();
    s.soundOnly = player_ && player_->IsSoundOnly();
    s.toolbarVisible = toolbar_ && !toolbar_->isHidden();
    s.seekBarVisible = rebar_ && !rebar_->isHidden();
    s.zoom = player_ ? player_->GetZoom() : 0;
    s.renderer = player_ ? player_->GetRenderer() : 1;
    return s;
}

void MainFrame::updateCommands() {
    const WindowStatus s = status();
    for (const auto& [id, a] : actions_) {
        const CommandState c = commandState(id, s);
        a->setEnabled(c.enabled);
        if (a->isCheckable()) a->setChecked(c.checked);
    }
    // Only the part before the tab is kept, because the action shows its own shortcut. For
    // example, "&Pause\tCtrl+P" becomes "&Pause".
    action(kCmdPlayPause)->setText(qs(playPauseText(s.state)).section('\t', 0, 0));
}

void MainFrame::command(int id) {
    // States are refreshed first, so a direct call (as the headless job makes) is judged by the
    // current state, not by the last menu opening.
    updateCommands();
    QAction* a = action(id);
    if (!a || !a->isEnabled()) return;
    switch (id) {
        case kCmdOpen:
            openCommand();
            break;
        case kCmdCheckSignature:
            checkSignatureCommand();
            break;
        case kCmdExit:
            close();
            break;
        case kCmdToolbar:
            // Toggles the bar: a hidden bar is shown, a shown one hidden.
            toolbar_->setVisible(toolbar_->isHidden());
            break;
        case kCmdSeekBar:
            rebar_->setVisible(rebar_->isHidden());
            break;
        case kCmdZoomFit:
            player_->SetZoom(0);
            break;
        case kCmdZoom50:
            player_->SetZoom(0.5);
            break;
        case kCmdZoom100:
            player_->SetZoom(1);
            break;
        case kCmdZoom200:
            player_->SetZoom(2);
            break;
        case kCmdRendererRgb:
            player_->SetRenderer(1);
            break;
        case kCmdRendererOverlay:
            player_->SetRenderer(0);
            break;
        case kCmdPlayPause:
            PlayPause();
            break;
        case kCmdPlay:
            Play();
            break;
        case kCmdPause:
            Pause();
            break;
        case kCmdStop:
            Stop();
            break;
        case kCmdForward:
            Forward();
            break;
        case kCmdBackward:
            Backward();
            break;
        case kCmdDecreaseRate:
            DecreaseRate();
            break;
        case kCmdIncreaseRate:
            IncreaseRate();
            break;
        case kCmdCapture:
            captureCommand();
            break;
        case kCmdConvert:
            ConvertAVI();
            break;
        case kCmdImageEnhance:
            imageEnhanceCommand();
            break;
        case kCmdAbout:
            dialogs_->about(this);
            break;
        default:
            break;
    }
    // Refreshes again so the actions reflect what the command changed.
    updateCommands();
}

void MainFrame::retitle() {
    const int rate = player_ ? player_->GetRate() : 0;
    const bool backward = player_ && player_->IsBackward();
    // Uses playerState_, the last state onState received, not the player's current state.
    setWindowTitle(qs(titleText(path_, playerState_, rate, backward)));
}

void MainFrame::showMessage(const Message& message) { dialogs_->message(this, message); }

bool MainFrame::mayWrite(const std::string& path) {
    struct stat st {};
    // Any lstat failure counts as no file, so nothing is asked. Any existing entry, a symbolic
    // link included, asks first.
    if (::lstat(path.c_str(), &st) != 0) return true;
    return dialogs_->confirmReplace(this, path);
}

void MainFrame::LoadFile(const std::string& path) {
    if (!player_) return;
    // The current media is closed before the open. On success the path is kept and play starts; on
    // failure openFailed clears everything.
    Close();
    if (player_->Open(path)) {
        path_ = path;
        retitle();
        Play();
        return;
    }
    openFailed(path);
}

void MainFrame::openFailed(const std::string& path) {
    // The file kept from before is no longer the one the player has: forget it, so that the
    // title, the seek bar and Check / Convert do not act on it.
    path_.clear();
    playerState_ = kNoMedia;
    seekBar_->setValue(0);
    seekBar_->setEnabled(false);
    retitle();
    updateCommands();
    // The message comes last, after the window already shows the empty state.
    showMessage(openFailedMessage(path));
}

void MainFrame::PlayPause() {
    if (!player_) return;
    if (player_->GetState() == kPlaying)
        Pause();
    else
        Play();
}

void MainFrame::Play() {
    if (!player_ || path_.empty()) return;
    // From kStopped, the file is closed and opened again from path_ before Play.
    if (player_->GetState() == kStopped) {
        Close();
        if (!player_->Open(path_)) {
            // Passes a copy because openFailed clears path_ first, and a reference to path_ would
            // then name an empty file.
            openFailed(std::string(path_));
            return;
        }
    }
    player_->Play();
}

void MainFrame::Pause() {
    if (player_) player_->Pause();
}

void MainFrame::Stop() {
    if (player_) player_->Stop();
}

void MainFrame::Close() {
    if (player_) player_->Close();
}

void MainFrame::Backward() {
    // Direction 1 is backward and 0 is forward. The title is redrawn at once because it shows the
    // direction.
    if (player_) player_->SetDirection(1);
    retitle();
}

void MainFrame::Forward() {
    if (player_) player_->SetDirection(0);
    retitle();
}

void MainFrame::setRate(int rate) {
    if (!player_) return;
    player_->SetRate(rate);
    retitle();
}

void MainFrame::DecreaseRate() {
    // For example, at rate index 0 (1x) this sets index 2 (0.5x).
    if (player_) setRate(slowerRate(player_->GetRate()));
}

void MainFrame::IncreaseRate() {
    if (player_) setRate(fasterRate(player_->GetRate()));
}

int MainFrame::CaptureFrame(const std::string& path) {
    // Returns 0 when there is no player, which captureCommand reports as a failed capture.
    return player_ ? player_->CaptureFrame(path) : 0;
}

void MainFrame::openCommand() {
    if (const auto name = dialogs_->openFileName(this)) LoadFile(*name);
}

void MainFrame::captureCommand() {
    if (!player_ || !player_->HasEngine() || !player_->HasFrame()) {
        showMessage({kCaptureUnavailable, MessageIcon::kWarning});
        return;
    }
    const bool wasPlaying = player_->GetState() == kPlaying;
    // The frame is held while the save dialog is open. Cancelling, or declining to replace, ends
    // without a message, and play resumes only if it was playing.
    if (wasPlaying) Pause();
    const auto name = dialogs_->saveFileName(this, SaveKind::kCapture, {});
    if (name && mayWrite(*name) && CaptureFrame(*name) == 0)
        showMessage({kCaptureFailed, MessageIcon::kWarning});
    if (wasPlaying) Play();
}

void MainFrame::checkSignatureCommand() {
    if (path_.empty()) return;
    // Works on a copy of the kept path. The cursor scope closes before the message, so the normal
    // cursor is back while the box shows.
    const std::string path = path_;
    bool wasPlaying = false;
    SignatureReport report;
    {
        WaitCursor wait;
        wasPlaying = player_ && player_->GetState() == kPlaying;
        if (wasPlaying) Pause();
        CheckFileSignature(path.c_str(), report);
    }
    showMessage(signatureMessage(report, path));
    if (wasPlaying) Play();
}

void MainFrame::ConvertAVI() {
    if (!isKv3Path(path_)) return;
    const std::string source = path_;
    const bool wasPlaying = player_ && player_->GetState() == kPlaying;
    if (wasPlaying) Pause();
    const auto name = dialogs_->saveFileName(this, SaveKind::kAvi, defaultAviName(source));
    if (!name || !mayWrite(*name)) return;  // cancelled: stays paused
    int result = 0;
    {
        WaitCursor wait;
        CAviConverter converter;
        converter.set_compression_chooser([this](avi::CompressionChoice& choice) {
            return dialogs_->chooseCompression(this, choice);
        });
        // The progress object must outlive run(), because the callback receives its raw pointer.
        const std::unique_ptr<ConvertProgress> progress = dialogs_->convertProgress(this);
        converter.set_progress(&onConvertProgress, progress.get());
        result = converter.run(source.c_str(), name->c_str());
        // Only a file this run created or truncated is removed, never one it did not touch.
        if (result != kAviConverted) converter.discard_destination();
    }
    // The converter is already destroyed here, so its output file is no longer held open while the
    // result is shown.
    showMessage(convertMessage(result, source, *name));
    if (wasPlaying) Play();
}

void MainFrame::imageEnhanceCommand() {
    if (!player_) return;
    ImageEnhanceOptions options;
    // The dialog opens preset from the current filter names. A later deinterlace filter overrides
    // an earlier one.
    if (filter_list* list = player_->GetFilterList()) {
        for (filter_t* f = list->first.get(); f; f = f->next.get()) {
            const std::string name = f->name ? f->name : "";
            if (name == "sharpen") options.sharpen = true;
            if (name == "deinterlace even only") options.deinterlace = 1;
            if (name == "deinterlace weave") options.deinterlace = 2;
        }
    }
    // Cancelling keeps the current filters. On OK the list is rebuilt from scratch: deinterlace
    // first, then sharpen.
    if (!dialogs_->imageEnhance(this, options)) return;
    FilterListPtr list = filter_list_new();
    if (options.deinterlace == 1) filter_list_add(list.get(), filter_deinterlace_new(0));
    if (options.deinterlace == 2) filter_list_add(list.get(), filter_deinterlace_new(1));
    if (options.sharpen) filter_list_add(list.get(), filter_sharpen_new());
    player_->SetFilterList(std::move(list));
    // A paused picture is shown again through the new filters.
    if (player_->GetState() == kPaused) seekTo(seekBar_->value());
}

// The listeners are static and get the window through self. The duration is in seconds, and a
// media with none leaves the bar at 0 and disabled.
void MainFrame::onMediaOpened(void* self) {
    auto* w = static_cast<MainFrame*>(self);
    const SeekBarRange r = seekBarRange(w->player_->GetDuration());
    if (r.enabled) {
        w->seekBar_->setMaximum(r.maximum);
        w->seekBar_->setPageStep(r.page);
        w->seekBar_->setEnabled(true);
    } else {
        w->seekBar_->setValue(0);
        w->seekBar_->setEnabled(false);
    }
}

void MainFrame::onPosition(void* self, uint32_t low, uint32_t, uint8_t seek) {
    auto* w = static_cast<MainFrame*>(self);
    // Only the low word is used, as seconds. A seek report moves the slider even during a drag.
    if (!w->dragging_.load() || seek) w->seekBar_->setValue(int(low));
}

void MainFrame::onState(void* self, int state) {
    auto* w = static_cast<MainFrame*>(self);
    // Counts only a change into kStopped, so a repeated stop report neither resets the bar nor
    // shows the error again.
    const bool stopped = state == kStopped && state != w->playerState_;
    if (state == kNoMedia || stopped) {
        w->seekBar_->setValue(0);
        w->seekBar_->setEnabled(false);
    }
    // Set before retitle, which reads playerState_.
    w->playerState_ = state;
    w->retitle();
    w->updateCommands();
    // A play that ran out of memory did not reach the end of the file, and one that showed
    // nothing because no picture decodes would leave the window blank: the window says so.
    const int error = stopped && w->player_ ? w->player_->PlayError() : 0;
    // PlayError is asked only on that change into kStopped; other states give 0 and show nothing.
    if (error == CMediaEngine::kNoMemory)
        w->showMessage({kOutOfMemoryWhilePlaying, MessageIcon::kError});
    else if (error == CMediaEngine::kNoPicture)
        w->showMessage({kNoPictureDecoded, MessageIcon::kError});
}

}  // namespace nvr::clip
