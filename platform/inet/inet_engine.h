// The process-wide engine behind the handle calls: the handle table, the process-wide options,
// and one worker thread that runs every transfer on a curl multi handle and delivers the status
// notices of asynchronous sessions.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/inet/inet_objects.h"

namespace nvr::inet {

struct Options {
    DWORD connectTimeout = 60000;
    DWORD sendTimeout = 30000;
    DWORD receiveTimeout = 30000;
    DWORD maxConnsPerServer = 6;
};

class Engine {
public:
    static Engine& instance();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    std::mutex& mutex() { return mutex_; }
    std::condition_variable& changed() { return changed_; }

    // Handle table (mutex held).
    HINTERNET add(const std::shared_ptr<Object>& object);
    std::shared_ptr<Object> find(HINTERNET handle) const;
    // Marks object and its children closed, drops them from the table and queues their
    // closing notices, children first (mutex held).
    void close(Object& object);

    Options& options() { return options_; }                 // mutex held
    void optionsChanged();                                  // mutex held
    DWORD timeout(Object& object, TimeoutSlot slot) const;  // mutex held

    // Hands a prepared request to the worker (mutex held).
    void start(const std::shared_ptr<Request>& request);
    // Asks the worker to resume a paused transfer when its reader has made room (mutex held).
    void readerMadeRoom(Request& request);
    // Queues a notice for an asynchronous session's handle (mutex held); dropped for a closed
    // handle unless it is the closing notice itself.
    void notify(const std::shared_ptr<Object>& object, DWORD status, DWORD_PTR result = 0,
                DWORD error = 0);
    // Waits until no callback of this session is running on the worker (unless called from it)
    // and, with queuedToo, until every queued notice of the session has been delivered.
    void waitForCallbacks(std::unique_lock<std::mutex>& lock, Session& session, bool queuedToo);
    bool onWorkerThread() const { return std::this_thread::get_id() == workerId_; }
    // Delivers the queued notices now (worker thread, mutex not held): called from inside a
    // transfer's callbacks so that a reader hears of new data before curl reads on.
    void deliverNotices();

    // The sockets curl opens and closes (worker thread, mutex not held), and the open one whose
    // local and remote ports are these (mutex held; null for none).
    void socketOpened(curl_socket_t fd);
    void socketClosing(curl_socket_t fd);
    std::shared_ptr<CurlSocket> socketOnPorts(long localPort, long remotePort) const;

    // Body buffer limit per request; the transfer pauses above it until the reader catches up.
    static constexpr size_t kBodyBufferLimit = 8 * 1024 * 1024;

private:
    Engine();
    void run();
    void wake();
    void finish(Request& request, CURLcode code);
    // Wakes the synchronous callers of requests whose headers came in during the round just over
    // with no body data after them (worker thread, mutex not held).
    void wakeReaders();

    struct Notice {
        std::shared_ptr<Object> object;
        DWORD status;
        INTERNET_ASYNC_RESULT result;
        HINTERNET handle;
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> handles_;
    uintptr_t nextId_ = 0x1000;
    Options options_;
    bool optionsDirty_ = true;
    std::vector<std::shared_ptr<Request>> toStart_;
    std::vector<std::shared_ptr<Request>> toWatch_;  // worker only: in the multi handle
    std::deque<Notice> notices_;
    std::vector<std::shared_ptr<CurlSocket>> sockets_;
    Session* delivering_ = nullptr;
    bool stopping_ = false;
    CURLM* multi_ = nullptr;
    std::thread worker_;
    std::thread::id workerId_;
};

}  // namespace nvr::inet
