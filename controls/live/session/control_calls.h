// ControlCalls: the live session's channel requests to the recorder (control/config, play, play
// again, destroy), each under way on a thread and a connection of its own, so that a request the
// recorder answers late, or never, holds no other: channel starts and stops and every channel's
// play-again go out at once, whatever the recorder does with an earlier one.
//
// Contract
// - Made, called and destroyed on the session thread. Every request ends within its deadline
//   (kControlDeadlineMs), whatever the recorder does: one with no answer by then has failed. A
//   request that ended posts `notifyMessage` (wParam its id, from start) to the session
//   thread; take(id) then gives its result, once.
// - Requests that clean up (destroys, and configurations of a channel closed meanwhile) and
//   the others each have at most kMaxAtOnce under way at once; later ones start in order as
//   those of their kind end. A channel closed and opened again many times while its clean-ups
//   get no answer still has each open sent at once (the session has at most two other
//   requests a channel under way, so those never wait).
// - abortChannel(channel): the channel's plays and play-agains end at once, failed; one that
//   had not started is dropped, unsent and with no result, as is a configuration not started.
//   A configuration under way and destroys go on to their answer or their deadline: a
//   configuration the recorder may have carried out is answered with the handler to destroy,
//   and a destroy stops the channel's stream. abortAll: every request ends at once, failed; it
//   waits for their threads and returns every result not taken yet, so a stop sees each
//   request's outcome before it goes on. Neither waits for the recorder.
// - Each request's thread and connection are owned here: the destructor aborts and joins them.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/live/session/live_links.h"

namespace nvr::live {

// A control request that got no answer by then has failed (it is never waited for longer: the
// recorder's receive time-out is minutes).
constexpr int kControlDeadlineMs = 3000;

enum class ControlCall { Config, Play, PlayAgain, Destroy };

struct ControlRequest {
    ControlCall call = ControlCall::Play;
    int channel = -1;  // -1: none (a destroy of a handler no channel holds any more)
    int epoch = 0;     // the channel's play it belongs to (the session's count)
    int value = 0;     // config: the dataflow's handler; the others: the channel's handler
};

struct ControlResult {
    ControlRequest request;
    bool ok = false;
    ConfigReply config;  // of a config request that succeeded
};

class ControlCalls {
public:
    static constexpr std::size_t kMaxAtOnce = 32;  // of each kind: clean-ups, the others

    ControlCalls(std::shared_ptr<LinkFactory> factory, std::string hostText, DWORD notifyThread,
                 UINT notifyMessage, int deadlineMs = kControlDeadlineMs);
    ~ControlCalls();
    ControlCalls(const ControlCalls&) = delete;
    ControlCalls& operator=(const ControlCalls&) = delete;

    void start(const ControlRequest& request);
    // The result of the request whose notice carried `id`; none when it was taken already.
    std::optional<ControlResult> take(WPARAM id);
    void abortChannel(int channel);
    std::vector<ControlResult> abortAll();

private:
    struct Call;

    void launch(std::unique_ptr<Call> call);
    void run(Call& call);
    void startQueued();

    std::shared_ptr<LinkFactory> factory_;
    std::string hostText_;
    DWORD notifyThread_;
    UINT notifyMessage_;
    int deadlineMs_;
    WPARAM nextId_ = 1;
    std::map<WPARAM, std::unique_ptr<Call>> running_;
    std::deque<ControlRequest> queued_;
};

}  // namespace nvr::live
