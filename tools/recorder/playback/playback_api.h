// The stand-in recorder's playback API:
//   GET /rmapi/qrw/seek?dir=NEXT+cam=CCC+ymd=YYMMDD+hms=HH-MM-SS[+daylight=TAG]
//   GET /rmapi/qrw/seek?dir=NEXT+cam=CCC+sec=S
//   GET /rmapi/qrw/read?idx=NAME:...+frame=N[+daylight=TAG]
// Each reply is one playback record. A seek answers the first key frame at or after the given
// recorder local time (UTC+8; a daylight tag other than "out" means the clock ran one hour ahead),
// or after recorder second S; a read answers frame N of the named file. A record carries its
// frame's time in recorder seconds (the recorder's clock written as if it were UTC, see
// playback_archive.h), so 14:00:00 at the recorder is sent as 2026-12-13 14:00:00 UTC. The last
// frame of a file that has a successor carries frame number -1 (the client seeks onward), a read
// one past the camera's last frame answers frame number -2 (the end), anything further 413. Seek
// replies and frame 0 carry the INFO prefix with the picture size.
//
// Threads: handle() may be called from any number of server threads at once; the archive is read
// only, the fault plan is guarded by a lock. Stalls wait on a condition that stop() ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recorder/playback/playback_archive.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace standin {

// A fault the next replies carry, for tests: after `afterReplies` good replies (counted per
// matching camera), `times` replies (all when negative) go wrong this way: every `every`-th reply
// from there on (1: each one), the replies between them good.
struct PlaybackFault {
    enum class Kind {
        None,
        Stall,        // wait stallMs before answering
        Status,       // answer with `status` and an empty body
        DropMidBody,  // announce the whole record, send half, close the connection
        Oversized,    // a valid record padded past 1048576 bytes
        Truncated,    // a body of fewer than 128 bytes
        BadPrefix,    // an INFO prefix without its third number
    };
    Kind kind = Kind::None;
    int status = 0;
    int stallMs = 0;
    int afterReplies = 0;
    int times = -1;
    int every = 1;
    int camera = -1;  // -1: every camera
};

struct PlaybackReply {
    int status = 200;
    std::string body;
    int stallMs = 0;
    bool dropMidBody = false;
};

// The query of the recorder's form: "name=value" fields joined by '+'.
std::string queryField(std::string_view query, std::string_view name);

class PlaybackService {
public:
    explicit PlaybackService(std::shared_ptr<const PlaybackArchive> archive);

    void setFault(const PlaybackFault& fault);
    // Ends every stall in progress and makes later ones return at once.
    void stop();

    // path: "/rmapi/qrw/seek" or "/rmapi/qrw/read"; query: the raw text after '?'.
    PlaybackReply handle(std::string_view path, std::string_view query);
    // Waits out a reply's stall (interrupted by stop()).
    void stall(int ms);

    // Answers one request of either path with its faults (a cpp-httplib handler).
    void serve(const httplib::Request& req, httplib::Response& res);
    // Registers both paths on a server; the reply is sent with its faults.
    void mount(httplib::Server& server);

    // The first kLoggedRequests requests served, for tests and the log ("seek ..." /
    // "read ..."); a long-running service does not grow with every request.
    static constexpr std::size_t kLoggedRequests = 4096;
    std::vector<std::string> requestLog() const;
    // Requests served so far, all of them counted.
    std::size_t requestsServed() const;
    // Faulty replies given since the fault plan was set.
    int faultsGiven() const;

private:
    PlaybackReply answer(std::string_view path, std::string_view query, int& camera);
    PlaybackReply record(const FramePosition& at, bool withInfo) const;
    void applyFault(PlaybackReply& reply, int camera);

    std::shared_ptr<const PlaybackArchive> archive_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    PlaybackFault fault_;
    int goodReplies_ = 0;
    int faultsGiven_ = 0;
    int repliesInPlan_ = 0;  // replies after the first `afterReplies`, faulty or not
    std::vector<std::string> log_;
    std::size_t served_ = 0;
};

}  // namespace standin
