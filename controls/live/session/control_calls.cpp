/*
 * Runs each channel request on a thread of its own, with a connection made on that thread, and
 * queues requests beyond kMaxAtOnce per kind until running ones of that kind end. start queues the
 * request and launches what fits. run performs it and posts the call's id to the notify thread.
 * take joins that thread, hands back the result and starts queued requests. running_ and queued_
 * are used only by the public methods' caller. Each Call's mutex guards its link and aborted flag
 * against an abort racing run.
 */
#include "controls/live/session/control_calls.h"

#include <atomic>
#include <system_error>

#include "platform/window/thread_queue.h"

namespace nvr::live {

// One request under way. Its thread writes result, which is read only after a join. Destroying a
// Call aborts and joins it, so no Call outlives its thread.
struct ControlCalls::Call {
    WPARAM id = 0;
    ControlResult result;
    std::mutex mutex;
    ControlLinkApi* link = nullptr;  // while its request is under way
    bool aborted = false;
    bool cleanup = false;  // a destroy, or a configuration of a channel closed meanwhile
    std::thread thread;

    // Taking the mutex means either the link run has published is aborted here, or run sees
    // aborted and never sends the request.
    void abort() {
        std::lock_guard lock(mutex);
        aborted = true;
        if (link) link->Abort();
    }
    ~Call() {
        abort();
        if (thread.joinable()) thread.join();
    }
};

namespace {

bool perform(ControlLinkApi& link, ControlResult& result) {
    const ControlRequest& r = result.request;
    switch (r.call) {
        case ControlCall::Config:
            return link.ConfigureChannel(r.value, r.channel, result.config);
        case ControlCall::Play:
        case ControlCall::PlayAgain:
            return link.PlayChannel(r.value);
        case ControlCall::Destroy:
            return link.DestroyChannel(r.value);
    }
    return false;
}

}  // namespace

ControlCalls::ControlCalls(std::shared_ptr<LinkFactory> factory, std::string hostText,
                           DWORD notifyThread, UINT notifyMessage, int deadlineMs)
    : factory_(std::move(factory)),
      hostText_(std::move(hostText)),
      notifyThread_(notifyThread),
      notifyMessage_(notifyMessage),
      deadlineMs_(deadlineMs) {}

ControlCalls::~ControlCalls() { abortAll(); }

void ControlCalls::start(const ControlRequest& request) {
    queued_.push_back(request);
    startQueued();
}

void ControlCalls::startQueued() {
    std::size_t cleanups = 0;
    // Counts by the cleanup flag rather than the call kind, so a configuration that abortChannel
    // has marked counts with the clean-ups.
    for (const auto& [id, call] : running_) cleanups += call->cleanup;
    std::size_t others = running_.size() - cleanups;
    for (auto it = queued_.begin(); it != queued_.end();) {
        const bool cleanup = it->call == ControlCall::Destroy;
        std::size_t& running = cleanup ? cleanups : others;
        // A full kind skips only this request: a queued request of the other kind behind it can
        // still start, while within one kind the order holds.
        if (running >= kMaxAtOnce) {
            ++it;
            continue;
        }
        ++running;
        auto call = std::make_unique<Call>();
        call->result.request = *it;
        call->cleanup = cleanup;
        it = queued_.erase(it);
        launch(std::move(call));
    }
}

void ControlCalls::launch(std::unique_ptr<Call> call) {
    call->id = nextId_++;
    Call& c = *call;
    running_.emplace(c.id, std::move(call));
    try {
        // The lambda holds c by reference. That is sound because the Call stays in running_ under
        // its unique_ptr until take or abortAll has joined the thread.
        c.thread = std::thread([this, &c] { run(c); });
    } catch (const std::system_error&) {
        // No thread: the request fails, as one the recorder did not answer.
        PostThreadMessage(notifyThread_, notifyMessage_, c.id, 0);
    }
}

void ControlCalls::run(Call& call) {
    // The connection is made, used and destroyed on this thread (its window belongs to it).
    std::unique_ptr<ControlLinkApi> link = factory_->makeControlLink(hostText_);
    bool ok = false;
    if (link) {
        link->setRequestDeadline(deadlineMs_);
        bool go = false;
        {
            std::lock_guard lock(call.mutex);
            go = !call.aborted;
            if (go) call.link = link.get();
        }
        // When aborted before the link was published, the request is never sent and ok stays
        // false.
        if (go) ok = perform(*link, call.result);
        std::lock_guard lock(call.mutex);
        call.link = nullptr;
    }
    // The connection is destroyed before the notice is posted, so when take joins, the thread has
    // only to return.
    link.reset();
    call.result.ok = ok;
    PostThreadMessage(notifyThread_, notifyMessage_, call.id, 0);
}

std::optional<ControlResult> ControlCalls::take(WPARAM id) {
    auto it = running_.find(id);
    if (it == running_.end()) return std::nullopt;
    // Its thread has posted the notice: it ends at once.
    std::unique_ptr<Call> call = std::move(it->second);
    running_.erase(it);
    if (call->thread.joinable()) call->thread.join();
    ControlResult result = call->result;
    startQueued();
    return result;
}

void ControlCalls::abortChannel(int channel) {
    for (auto& [id, call] : running_) {
        const ControlRequest& r = call->result.request;
        if (r.channel != channel || r.call == ControlCall::Destroy) continue;
        if (r.call == ControlCall::Config)
            call->cleanup = true;  // its answer names what to destroy
        else
            call->abort();
    }
    // Unstarted requests of the channel, destroys excepted, vanish with no result and no notice.
    std::erase_if(queued_, [channel](const ControlRequest& r) {
        return r.channel == channel && r.call != ControlCall::Destroy;
    });
    // A configuration now counted with the clean-ups leaves room for the others.
    startQueued();
}

std::vector<ControlResult> ControlCalls::abortAll() {
    std::vector<ControlResult> results;
    // Unstarted requests come back failed, with an empty config. Every Call is aborted before any
    // is joined, so their endings overlap instead of following one another.
    for (const ControlRequest& request : queued_) results.push_back({request, false, {}});
    queued_.clear();
    for (auto& [id, call] : running_) call->abort();
    for (auto& [id, call] : running_) {
        if (call->thread.joinable()) call->thread.join();
        results.push_back(call->result);
    }
    running_.clear();
    return results;
}

}  // namespace nvr::live
