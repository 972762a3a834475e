// The objects behind the handles, and the reply of a request as the worker fills it.
// Every field below is guarded by Engine::mutex() unless marked "worker only".
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/inet/internet.h"

namespace nvr::inet {

enum class Kind { Session, Connection, Request };

// Time-outs in milliseconds, indexed by TimeoutSlot; unset means "ask the parent".
enum TimeoutSlot { kConnectTimeout, kSendTimeout, kReceiveTimeout, kTimeoutSlots };
using TimeoutOverrides = std::array<std::optional<DWORD>, kTimeoutSlots>;

struct Session;

struct Object {
    Object(Kind k, DWORD_PTR ctx) : kind(k), context(ctx) {}
    virtual ~Object() = default;
    virtual Session& session() = 0;
    virtual Object* parent() = 0;

    const Kind kind;
    const DWORD_PTR context;
    uintptr_t id = 0;
    bool closed = false;
    TimeoutOverrides timeouts;
};

struct Session final : Object {
    Session(std::string a, bool async)
        : Object(Kind::Session, 0), agent(std::move(a)), isAsync(async) {}
    Session& session() override { return *this; }
    Object* parent() override { return nullptr; }

    const std::string agent;
    const bool isAsync;
    INTERNET_STATUS_CALLBACK callback = nullptr;
    std::vector<std::weak_ptr<Object>> children;  // the open ones; closing one removes it
};

struct Connection final : Object {
    Connection(std::shared_ptr<Session> s, DWORD_PTR ctx)
        : Object(Kind::Connection, ctx), owner(std::move(s)) {}
    Session& session() override { return *owner; }
    Object* parent() override { return owner.get(); }

    const std::shared_ptr<Session> owner;
    std::string host;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
    std::string user;
    std::string password;
    std::vector<std::weak_ptr<Object>> children;  // the open ones; closing one removes it
};

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A socket curl has open (Engine): `open` turns false, under the engine's mutex, before curl
// closes it, so that its number is never taken for a later socket's.
struct CurlSocket {
    curl_socket_t fd = CURL_SOCKET_BAD;
    bool open = true;
};

struct Request final : Object {
    Request(std::shared_ptr<Connection> c, DWORD_PTR ctx)
        : Object(Kind::Request, ctx), owner(std::move(c)) {}
    Session& session() override { return owner->session(); }
    Object* parent() override { return owner.get(); }

    const std::shared_ptr<Connection> owner;
    std::string verb;
    std::string object;
    std::string referrer;
    std::string accept;
    DWORD flags = 0;
    std::vector<std::string> headerLines;  // added request headers, each sent unchanged

    // Transfer, set up by HttpSendRequest.
    std::unique_ptr<CURL, CurlEasyDeleter> easy;
    std::unique_ptr<curl_slist, CurlListDeleter> curlHeaders;
    std::string url;
    std::string postData;
    bool started = false;
    bool connected = false;
    bool uploading = false;
    curl_off_t uploaded = 0;
    bool headersDone = false;  // final reply headers are in; the status is readable
    bool finished = false;     // the transfer is over (see failed)
    bool failed = false;
    DWORD error = 0;           // with failed
    bool readPending = false;  // a read answered ERROR_IO_PENDING; one completion owed
    bool paused = false;       // the body buffer is full; the worker paused the transfer
    bool unpauseWanted = false;
    bool inMulti = false;  // worker only
    // The socket of the transfer's connection (new or reused), from when it is connected until
    // the transfer ends: what the kernel holds there that the worker has not read yet
    // (InternetQueryUnreadSocketBytes).
    std::shared_ptr<CurlSocket> socket;
    // Worker only: the final headers came in during the current round of the multi handle. The
    // synchronous caller is woken when body data follows in that round or once it is over, not
    // at the header: it then finds the body too instead of waking a second time for it.
    bool readerWakeOwed = false;
    std::chrono::steady_clock::time_point lastActivity;
    DWORD sendTimeout = 0;
    DWORD receiveTimeout = 0;

    // Reply.
    std::vector<std::string> pendingLines;  // header block being received
    std::vector<std::string> replyLines;    // status line then header lines, CR LF removed
    int status = 0;
    std::deque<std::string> body;          // chunks not yet read
    size_t bodyOffset = 0;                 // read position in body.front()
    size_t buffered = 0;                   // bytes in body not yet read
    std::vector<std::string> spareChunks;  // read chunks kept for reuse: no fresh pages per chunk

    // The request's synchronous callers wait here (with the mutex) for closed, headersDone,
    // finished or buffered to change; whoever changes one of them notifies it. Waiting on the
    // engine's own condition instead would wake every blocked caller of the process at each
    // piece of any reply.
    std::condition_variable changed;
};

}  // namespace nvr::inet
