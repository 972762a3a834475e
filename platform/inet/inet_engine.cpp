/*
 * Runs the transfers of all request handles on one worker thread that drives a libcurl multi
 * handle, and keeps the table that turns HINTERNET values back into shared objects. Callers hand a
 * request over through start(), which queues it and wakes the worker. Each pass of run() takes the
 * queued work under mutex_, checks idle time-outs, then adds, resumes and removes easy handles
 * outside the lock, performs the transfers and passes each ended one to finish(). finish() and
 * close() queue status notices, which deliverNotices() hands to the session's callback with the
 * mutex released. Waiters sleep on changed_ or on a request's own condition variable.
 */
#include "platform/inet/inet_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "platform/inet/inet_transfer.h"

namespace nvr::inet {

namespace {

// Besides 0, this value switches the idle time-out off in run().
constexpr DWORD kNoTimeout = 0xFFFFFFFF;

// For these codes on a request that had connected, finish() queues
// INTERNET_STATUS_CONNECTION_CLOSED before the completion.
bool lostConnection(CURLcode code) {
    switch (code) {
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return true;
        default:
            return false;
    }
}

// Turns a libcurl result into the Windows internet error the caller reads; any code not listed
// becomes ERROR_INTERNET_INTERNAL_ERROR.
DWORD errorFor(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_TOO_MANY_REDIRECTS:
            return ERROR_HTTP_REDIRECT_FAILED;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return ERROR_INTERNET_CONNECTION_ABORTED;
        case CURLE_SEND_ERROR:
            return ERROR_INTERNET_CONNECTION_RESET;
        case CURLE_ABORTED_BY_CALLBACK:
        case CURLE_WRITE_ERROR:
            return ERROR_INTERNET_OPERATION_CANCELLED;
        default:
            return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// The handles opened under a session or connection; null for a request.
std::vector<std::weak_ptr<Object>>* childrenOf(Object& object) {
    switch (object.kind) {
        case Kind::Session:
            return &static_cast<Session&>(object).children;
        case Kind::Connection:
            return &static_cast<Connection&>(object).children;
        default:
            return nullptr;
    }
}

}  // namespace

// A function-local static, so the worker thread starts on first use and is stopped when static
// objects are destroyed at exit.
Engine& Engine::instance() {
    static Engine engine;
    return engine;
}

Engine::Engine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    worker_ = std::thread([this] { run(); });
    workerId_ = worker_.get_id();
}

// stopping_ is set under the lock so that run() sees it at the top of its next pass, and wake()
// cuts the current poll short. The join comes before curl_multi_cleanup so the multi handle is no
// longer in use.
Engine::~Engine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    worker_.join();
    curl_multi_cleanup(multi_);
}

// The HINTERNET value is the object's id cast to a pointer type, never an address; find() maps it
// back through handles_.
HINTERNET Engine::add(const std::shared_ptr<Object>& object) {
    object->id = nextId_++;
    handles_[object->id] = object;
    return reinterpret_cast<HINTERNET>(object->id);
}

// Gives nullptr for an unknown handle and for any handle already closed, since close() erases it.
std::shared_ptr<Object> Engine::find(HINTERNET handle) const {
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    return it == handles_.end() ? nullptr : it->second;
}

// A second close is a no-op. Children are closed depth first, so a session's requests and
// connections queue their HANDLE_CLOSING notices before the session queues its own.
void Engine::close(Object& object) {
    if (object.closed) return;
    auto closeChildren = [this](std::vector<std::weak_ptr<Object>>& children) {
        // Taken out first: closing a child removes it from its parent's list.
        const auto taken = std::exchange(children, {});
        for (auto& weak : taken)
            if (auto child = weak.lock()) close(*child);
    };
    if (auto* children = childrenOf(object)) closeChildren(*children);
    // The parent forgets the child now, not when the parent closes: a weak reference keeps the
    // memory of a closed object (its control block and storage) for as long as it is listed.
    if (Object* parent = object.parent())
        if (auto* siblings = childrenOf(*parent))
            std::erase_if(*siblings, [&](const std::weak_ptr<Object>& weak) {
                // The erase also drops entries whose object has already expired.
                auto child = weak.lock();
                return !child || child.get() == &object;
            });

    // self is taken before the erase so the object stays alive for its closing notice; the count
    // check keeps operator[] from inserting an empty entry.
    auto self = handles_.count(object.id) ? handles_[object.id] : nullptr;
    handles_.erase(object.id);
    object.closed = true;
    // notify() lets HANDLE_CLOSING through even though closed is already set.
    if (self) notify(self, INTERNET_STATUS_HANDLE_CLOSING);
    if (object.kind == Kind::Request) {
        auto& request = static_cast<Request&>(object);
        // The worker drops the transfer at its next round; a blocked caller returns at once.
        if (request.started && !request.finished) wake();
        request.changed.notify_all();
    }
    changed_.notify_all();
}

// run() applies only maxConnsPerServer, and only when it differs from the value it last applied.
void Engine::optionsChanged() {
    optionsDirty_ = true;
    wake();
}

// The first handle up the parent chain with this slot set decides; for example, a request with no
// receive time-out under a connection that set 5000 gets 5000. With none set, the engine-wide
// option is used.
DWORD Engine::timeout(Object& object, TimeoutSlot slot) const {
    for (Object* o = &object; o; o = o->parent())
        if (o->timeouts[slot]) return *o->timeouts[slot];
    switch (slot) {
        case kConnectTimeout:
            return options_.connectTimeout;
        case kSendTimeout:
            return options_.sendTimeout;
        default:
            return options_.receiveTimeout;
    }
}

// Time-outs are copied at start, so changing a handle's time-outs later does not affect a transfer
// already under way. lastActivity starts the idle clock now.
void Engine::start(const std::shared_ptr<Request>& request) {
    request->started = true;
    request->lastActivity = std::chrono::steady_clock::now();
    request->sendTimeout = timeout(*request, kSendTimeout);
    request->receiveTimeout = timeout(*request, kReceiveTimeout);
    toStart_.push_back(request);
    wake();
}

void Engine::socketOpened(curl_socket_t fd) {
    auto socket = std::make_shared<CurlSocket>();
    socket->fd = fd;
    std::lock_guard lock(mutex_);
    sockets_.push_back(std::move(socket));
}

// open is cleared before the entry is erased, so any other holder of the shared socket can see
// that the descriptor is gone.
void Engine::socketClosing(curl_socket_t fd) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sockets_.begin(), sockets_.end(), [fd](auto& s) { return s->fd == fd; });
    if (it == sockets_.end()) return;
    (*it)->open = false;
    sockets_.erase(it);
}

namespace {

// The port of a socket's local (`peer` false) or remote end; -1 when it cannot be read.
long portOf(curl_socket_t fd, bool peer) {
    // sockaddr_storage is large enough for both IPv4 and IPv6 addresses.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* name = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(fd, name, &length) : getsockname(fd, name, &length)) != 0) return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

}  // namespace

// Each listed socket costs two name lookups, for the local and then the remote port.
std::shared_ptr<CurlSocket> Engine::socketOnPorts(long localPort, long remotePort) const {
    // Two connections to different servers may share a local port; the remote one tells them
    // apart.
    for (const auto& socket : sockets_)
        if (portOf(socket->fd, false) == localPort && portOf(socket->fd, true) == remotePort)
            return socket;
    return nullptr;
}

// A paused transfer resumes only once the buffer has fallen below half of kBodyBufferLimit, and
// unpauseWanted keeps repeated reads from waking the worker again before run() has acted.
void Engine::readerMadeRoom(Request& request) {
    if (request.paused && !request.unpauseWanted && request.buffered < kBodyBufferLimit / 2) {
        request.unpauseWanted = true;
        wake();
    }
}

void Engine::notify(const std::shared_ptr<Object>& object, DWORD status, DWORD_PTR result,
                    DWORD error) {
    // Only asynchronous sessions with a nonzero context get notices; everything else is dropped
    // here.
    if (!object->session().isAsync || object->context == 0) return;
    if (object->closed && status != INTERNET_STATUS_HANDLE_CLOSING) return;
    HINTERNET handle = reinterpret_cast<HINTERNET>(object->id);
    // For HANDLE_CREATED the result is the new handle itself.
    if (status == INTERNET_STATUS_HANDLE_CREATED) result = reinterpret_cast<DWORD_PTR>(handle);
    notices_.push_back({object, status, {result, error}, handle});
    // The worker does not wake itself: it calls deliverNotices() later in the same pass.
    if (!onWorkerThread()) wake();
}

// On the worker this returns at once, since the worker is the thread that delivers the notices.
// Elsewhere it waits until no callback of this session is running and, with queuedToo, until none
// of its notices is queued.
void Engine::waitForCallbacks(std::unique_lock<std::mutex>& lock, Session& session,
                              bool queuedToo) {
    if (onWorkerThread()) return;
    changed_.wait(lock, [&] {
        if (delivering_ == &session) return false;
        if (queuedToo)
            for (auto& notice : notices_)
                if (&notice.object->session() == &session) return false;
        return true;
    });
}

// curl_multi_wakeup interrupts the curl_multi_poll at the end of each pass of run().
void Engine::wake() { curl_multi_wakeup(multi_); }

void Engine::deliverNotices() {
    std::unique_lock lock(mutex_);
    if (notices_.empty()) return;
    while (!notices_.empty()) {
        Notice notice = std::move(notices_.front());
        notices_.pop_front();
        Session& session = notice.object->session();
        INTERNET_STATUS_CALLBACK callback = session.callback;
        // A session with no callback loses its notices here.
        if (!callback) continue;
        // A handle closed since the notice was queued gets nothing but its closing notice.
        if (notice.object->closed && notice.status != INTERNET_STATUS_HANDLE_CLOSING) continue;
        delivering_ = &session;
        // The lock is released around the callback so that the callback can call back into the
        // engine, which takes mutex_; delivering_ tells waitForCallbacks that this session is
        // busy.
        lock.unlock();
        void* info = nullptr;
        DWORD infoLength = 0;
        // HANDLE_CLOSING carries the handle, CONNECTION_CLOSED carries nothing, and every other
        // status carries the result and error pair.
        if (notice.status == INTERNET_STATUS_HANDLE_CLOSING) {
            info = &notice.handle;
            infoLength = sizeof(notice.handle);
        } else if (notice.status != INTERNET_STATUS_CONNECTION_CLOSED) {
            info = &notice.result;
            infoLength = sizeof(notice.result);
        }
        callback(notice.handle, notice.object->context, notice.status, info, infoLength);
        lock.lock();
        delivering_ = nullptr;
        changed_.notify_all();
    }
    changed_.notify_all();  // a session close waits for its queue to empty, delivered or dropped
}

// A transfer ended (mutex held): record the outcome and owe the completions the contract says.
void Engine::finish(Request& request, CURLcode code) {
    request.finished = true;
    request.socket.reset();
    // A closed request gets no notices, only the state change and the wake-ups below.
    std::shared_ptr<Object> self = request.closed ? nullptr : handles_[request.id];
    // The first failure recorded stays: a later code does not overwrite request.error.
    if (code != CURLE_OK && !request.failed) {
        request.failed = true;
        request.error = errorFor(code);
        if (self && lostConnection(code) && request.connected)
            notify(self, INTERNET_STATUS_CONNECTION_CLOSED);
    }
    // Header lines that were collected but not yet handed over are processed when the transfer
    // ended without failure.
    if (self && !request.failed && !request.headersDone && !request.pendingLines.empty())
        headersArrived(request, std::move(request.pendingLines));
    if (self) {
        if (!request.headersDone) {
            if (!request.failed) {
                // A reply that ended without a final header block cannot be read as HTTP.
                request.failed = true;
                request.error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
            }
            notify(self, INTERNET_STATUS_REQUEST_COMPLETE, 0, request.error);
        } else if (request.readPending) {
            request.readPending = false;
            notify(self, INTERNET_STATUS_REQUEST_COMPLETE, request.failed ? 0 : 1,
                   request.failed ? request.error : 0);
        }
    }
    request.changed.notify_all();
    changed_.notify_all();
}

// The owed requests are collected under the lock and notified after it is released.
void Engine::wakeReaders() {
    std::vector<std::shared_ptr<Request>> owed;
    {
        std::lock_guard lock(mutex_);
        for (auto& request : toWatch_) {
            if (!request->readerWakeOwed) continue;
            request->readerWakeOwed = false;
            owed.push_back(request);
        }
    }
    for (auto& request : owed) request->changed.notify_all();
}

void Engine::run() {
    // Starting at 0 means a maxConnsPerServer of 0 never calls setopt.
    DWORD appliedConns = 0;
    for (;;) {
        std::vector<std::shared_ptr<Request>> starting, resuming, dropping;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            if (optionsDirty_ && options_.maxConnsPerServer != appliedConns) {
                appliedConns = options_.maxConnsPerServer;
                curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, long(appliedConns));
            }
            optionsDirty_ = false;
            // The swap takes every queued start at once and leaves toStart_ empty for callers.
            starting.swap(toStart_);
            auto now = std::chrono::steady_clock::now();
            for (auto& request : toWatch_) {
                if (request->closed || request->finished) {
                    dropping.push_back(request);
                    continue;
                }
                if (request->unpauseWanted) {
                    request->unpauseWanted = false;
                    request->paused = false;
                    request->lastActivity = now;
                    resuming.push_back(request);
                }
                // Requests that have not connected yet, or are paused, are not timed.
                if (!request->connected || request->paused) continue;
                DWORD limit = request->uploading ? request->sendTimeout : request->receiveTimeout;
                if (limit == 0 || limit == kNoTimeout) continue;
                // For example, with a receive time-out of 30000 ms, a download idle for 30 s since
                // lastActivity ends as CURLE_OPERATION_TIMEDOUT; the 20 ms poll bounds how late
                // that is noticed.
                if (now - request->lastActivity >= std::chrono::milliseconds(limit)) {
                    finish(*request, CURLE_OPERATION_TIMEDOUT);
                    dropping.push_back(request);
                }
            }
        }
        // Easy handles are removed outside the lock; a request that was closed but had not
        // finished ends as CURLE_ABORTED_BY_CALLBACK.
        for (auto& request : dropping) {
            curl_multi_remove_handle(multi_, request->easy.get());
            toWatch_.erase(std::find(toWatch_.begin(), toWatch_.end(), request));
            std::lock_guard lock(mutex_);
            if (!request->finished) finish(*request, CURLE_ABORTED_BY_CALLBACK);
        }
        for (auto& request : starting) {
            bool closed;
            {
                std::lock_guard lock(mutex_);
                closed = request->closed;
            }
            // A request closed before it reached the worker is never added to the multi handle.
            if (closed) continue;
            curl_multi_add_handle(multi_, request->easy.get());
            toWatch_.push_back(request);
        }
        // A request is resumed only if it is still watched, since it may have been dropped earlier
        // in this pass.
        for (auto& request : resuming)
            if (std::find(toWatch_.begin(), toWatch_.end(), request) != toWatch_.end())
                curl_easy_pause(request->easy.get(), CURLPAUSE_CONT);

        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = std::find_if(toWatch_.begin(), toWatch_.end(),
                                   [&](auto& r) { return r->easy.get() == message->easy_handle; });
            // A finished handle that is no longer watched was already dealt with and is skipped.
            if (it == toWatch_.end()) continue;
            std::shared_ptr<Request> request = *it;
            CURLcode code = message->data.result;
            curl_multi_remove_handle(multi_, message->easy_handle);
            toWatch_.erase(it);
            std::lock_guard lock(mutex_);
            finish(*request, code);
        }
        wakeReaders();
        // Readers are woken before notices are delivered, and both happen after the transfers have
        // been performed.
        deliverNotices();
        // Idle time-outs are checked at this pace while transfers run.
        curl_multi_poll(multi_, nullptr, 0, toWatch_.empty() ? 1000 : 20, nullptr);
    }
    // On stop, every easy handle still watched is detached before the destructor cleans up the
    // multi handle.
    for (auto& request : toWatch_) curl_multi_remove_handle(multi_, request->easy.get());
    toWatch_.clear();
}

}  // namespace nvr::inet
