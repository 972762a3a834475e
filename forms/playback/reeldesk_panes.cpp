// The 16 panes and the information control: their creation and their events. Events arrive on
// the thread that raised them: ready-to-play answers, readiness and a pane's end are handled
// there by the pacer (never waiting for the GUI thread); everything that touches a widget, a
// timer or another pane is posted to the GUI thread.
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "forms/playback/recorder_clock.h"
#include "forms/playback/reeldesk_form.h"

using namespace nvr::forms;

namespace reeldesk {

namespace {

// True when called on the thread that owns the object. Control events use it to choose between a
// direct call and a post.
bool onGuiThread(const QObject* o) { return QThread::currentThread() == o->thread(); }

}  // namespace

// One client site, built from the host's page address and browser or from empty values without a
// host, is shared by every pane and the information control.
void Treeldesk::createPanes() {
    const std::string page = formHost_ ? formHost_->pageAddress() : std::string();
    nvr::ClientSite::create(site_, page,
                            formHost_ ? formHost_->browser() : nvr::ComPtr<IWebBrowser2>());
    for (int i = 0; i < kPaneCount; ++i) {
        auto pane = std::make_unique<PlayerPane>();
        pane->tag = i;
        // If the control cannot be created, the pane is still stored and given to the pacer, but
        // with a null player. Later code checks player before every call.
        if (SUCCEEDED(pane->control.create(nvr::guidToString(CLSID_Cplayer5), site_.get()))) {
            pane->player = pane->control.as<Iplayer>();
            const RECT rect{1, 1, 1 + 160, 1 + 120};
            pane->control.activate(PANEL_Border, rect);
            nvr::EventSink::create(pane->sink, DIID__IplayerEvents);
            auto& sink = *pane->sink;
            // The frame time touches widgets, so it is handled directly only on the GUI thread and
            // otherwise posted with its values copied.
            sink.on(DISPID_OnPlayTimeInfo, [this, i](int32_t yy, int32_t mm, int32_t dd, int32_t hh,
                                                     int32_t mi, int32_t ss, int32_t ms) {
                if (onGuiThread(this))
                    panePlayTime(i, yy, mm, dd, hh, mi, ss, ms);
                else
                    post([=, this] { panePlayTime(i, yy, mm, dd, hh, mi, ss, ms); });
            });
            // Not posted: paneStatus itself splits pacing work on this thread from widget work
            // that it posts.
            sink.on(DISPID_OnStatus, [this, i](int32_t status, BSTR message, int32_t value) {
                paneStatus(i, static_cast<PaneStatus>(status), nvr::bstrToUtf8(message),
                           static_cast<PaneFailure>(value));
            });
            // Every pane's cache event drives the one cache bar; the pane index is not used.
            sink.on(DISPID_OnCacheStatus, [this](int32_t films, int32_t buffers) {
                if (onGuiThread(this))
                    Cplayer1CacheStatus(films, buffers);
                else
                    post([=, this] { Cplayer1CacheStatus(films, buffers); });
            });
            // Answered on the raising thread. When the control passes no cont pointer, the pacer
            // gets 1 as its starting answer and its reply is dropped; otherwise the reply is
            // written back.
            sink.on(DISPID_OnReadyToPlay,
                    [this, i](int32_t count, int32_t time, int32_t, LONG* cont) {
                        // Counts answers that carry a positive count for this pane.
                        if (count > 0) ++shown_[i];
                        long answer = cont ? *cont : 1;
                        pacer_->readyToPlay(i, count, time, &answer);
                        if (cont) *cont = static_cast<LONG>(answer);
                    });
            sink.on(DISPID_OnCancelFullScreen,
                    [this]() { post([this] { Cplayer1CancelFullScreen(); }); });
            sink.on(DISPID_OnLButtonDbClick,
                    [this, i]() { post([this, i] { Cplayer1LButtonDbClick(i); }); });
            // Advised only after all handlers are registered, so no event arrives before its
            // handler exists.
            pane->control.advise(pane->sink.get(), DIID__IplayerEvents);
            if (QWidget* w = pane->control.widget()) w->hide();
        }
        // The pacer gets the pane before ownership moves into panes_; the pointer stays valid
        // because the unique_ptr keeps the same object.
        pacer_->setPane(i, pane.get());
        panes_[i] = std::move(pane);
    }
    if (SUCCEEDED(infoControl_.create(nvr::guidToString(CLSID_RemoteInfo), site_.get()))) {
        info_ = infoControl_.as<IRemoteInfo>();
        nvr::EventSink::create(infoSink_, DIID__IRemoteInfoEvents);
        // Raised on the caller's thread or the control's worker: only posted here.
        infoSink_->on(DISPID_OnStatusInfo, [this](int32_t code) {
            // While selCamOpen_ is set, information status codes are dropped.
            if (selCamOpen_.load()) return;
            PostMessage(WM_INFO_STATUS, static_cast<WPARAM>(code), 0);
        });
        infoControl_.advise(infoSink_.get(), DIID__IRemoteInfoEvents);
    }
}

// Only the two private messages are handled; any other message is ignored.
void Treeldesk::dispatchMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_RESUME_PLAYBACK)
        ResumeAfterReady();
    else if (msg == WM_INFO_STATUS)
        HandleInfoStatus(static_cast<long>(wParam));
}

void Treeldesk::paneStatus(int tag, PaneStatus status, const std::string& message,
                           PaneFailure value) {
    // On the thread that raised it: the pacing state is handled here, widgets on the GUI thread.
    if (status == PaneStatus::Buffering) {
        // A buffering pane counts as ready for the pacer.
        pacer_->markChannelReady(tag);
        // The shared counter cycles the dots: the first event shows "buffering.", the fourth gives
        // 3 % 3 = 0 and shows "buffering." again.
        const int step = bufferingStep_.fetch_add(1) % 3;
        static const char* const texts[] = {"buffering.", "buffering..", "buffering..."};
        post([this, step] { ShowServerStatus(texts[step], 1000); });
    } else if (status == PaneStatus::Ended) {
        // When paneEnded reports true, the pacer is stopped on this thread right away, and only
        // the form's STOP look is posted.
        if (pacer_->paneEnded(tag)) {
            pacer_->suspend();
            pacer_->setPlaybackState(PLAYBACKSTATE_STOP);
            post([this] { enterState(PLAYBACKSTATE_STOP); });
        }
        post([this, message] { ShowServerStatus(message, kStatusUntimed); });
    } else if (status == PaneStatus::Failure) {
        switch (value) {
            case PaneFailure::Error:
            case PaneFailure::ServerError:
                post([this, message] { ShowServerStatus(message, kStatusUntimed); });
                break;
            // Besides the message, the slider goes back to the last minute it was moved to by
            // frame times.
            case PaneFailure::BadRequest:
                post([this, message] {
                    ShowServerStatus(message, kStatusUntimed);
                    TRACKBAR_Track->SetPosition(lastMinute_);
                });
                break;
            case PaneFailure::NoReply:
                handleError(message, tag);
                post([this, message] { ShowServerStatus(message, 2000); });
                break;
            // Only handleError runs; no message is posted here.
            case PaneFailure::BadReply:
                handleError(message, tag);
                break;
        }
    }
}

// Only the two exact messages count toward strikes_; any other text is just shown.
void Treeldesk::handleError(const std::string& message, int tag) {
    const int shown = pacer_->shownPanes();
    if (message == "404 Network Error") {
        if (tag >= shown) return;  // only panes with a camera count
        // When strikes_ reports that enough shown panes were not found, pacing stops here and the
        // panes are stopped on the GUI thread.
        if (strikes_.notFound(tag, shown)) {
            pacer_->suspend();
            pacer_->setPlaybackState(PLAYBACKSTATE_STOP);
            post([this, message] {
                ShowServerStatus(message, kStatusKeptMs);
                stopPanes(splitCount_);
                enterState(PLAYBACKSTATE_STOP);
            });
        }
    } else if (message == "1 Network Error") {
        // The timeout rule also takes the pacer's count of ended panes into account.
        if (strikes_.timeout(tag, shown, pacer_->endedCount())) {
            pacer_->suspend();
            pacer_->setPlaybackState(PLAYBACKSTATE_STOP);
            post([this] {
                // Clearing playingDate_ makes Play, Pause and Stop ignore clicks until an hour is
                // picked again.
                playingDate_.clear();
                stopPanes(splitCount_);
                ShowServerStatus("DVR Timeout", kStatusKeptMs);
                enterState(PLAYBACKSTATE_STOP);
            });
        }
    } else {
        post([this, message] { ShowServerStatus(message, kStatusKeptMs); });
    }
}

void Treeldesk::Cplayer1CacheStatus(int films, int buffers) {
    // The maximum is touched only when it changes, then the value follows the films count.
    if (buffers != PROGRESSBAR_Cache->maximum()) PROGRESSBAR_Cache->setMaximum(buffers);
    PROGRESSBAR_Cache->setValue(films);
}

void Treeldesk::panePlayTime(int tag, int yy, int mm, int dd, int hh, int mi, int ss, int ms) {
    // The first pane's frame time: where the download dialog lists around when the record
    // identifier does not say.
    if (tag == 0) firstPaneTime_ = {yy % 100, mm, dd, hh, mi, ss};
    const int seconds = recorderSecondOfDay(hh, mi, ss);
    // The recorder's second of the day is split into hours, minutes and seconds, for example 45296
    // gives 12, 34 and 56.
    const int H = seconds / 3600, M = seconds / 60 % 60, S = seconds % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", H, M, S, ms % 1000);
    LABEL_Time->SetCaption(text);
    // While a Last step's seek is pending, only the time label follows the frames.
    if (seekPending_) return;
    // The slider follows the frame's minute only when it shows another minute, its Tag is 0 and
    // the selected hour is not after the frame's hour.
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
    // A record name without the flag, at or after the repeated hour, moves to the next slot and
    // forgets the current hour. For example, with repeatedHour 2 and H 2 the slot is 3, capped at
    // kHourSlots - 1.
    if (!flag && hours_.repeatedHour != -1 && H >= hours_.repeatedHour) {
        daylightSlot_ = std::min(H + 1, kHourSlots - 1);
        shownHour_ = -1;
        currentHour_ = -1;
    } else {
        daylightSlot_ = H;
    }
    // The calendar is disabled while a tree or date loads; hours are not reselected then.
    if (!FCalendar1->isEnabled()) return;
    // In 4- and 16-pane splits, each pane's first reported hour is recorded. Only a frame at the
    // lowest hour across the split goes on to select that hour.
    if (splitCount_ == 4 || splitCount_ == 16) {
        if (pacer_->paneHour(tag) == kPaneHourDue) pacer_->setPaneHour(tag, H);
        int low = kPaneHourDue;
        for (int i = 0; i < splitCount_; ++i) low = std::min(low, pacer_->paneHour(i));
        if (H != low) return;
    }
    // An hour before the one the user picked, or the one already shown, is not selected again.
    if (pickedHour_ > H || shownHour_ == H) return;
    SelectHour(H);
    ApplyZoom(zoomMode_);
}

}  // namespace reeldesk
