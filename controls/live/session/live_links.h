// The two kinds of connection a live session holds to the recorder's live API, as the session
// sees them: the control connection (hello, channel config / play / destroy, dataflow close; one
// request at a time, the caller waits) and the dataflow connection (one POST whose reply body is
// the record stream). The HTTP ones are CControlLink and CDataLink; tests give the session fakes
// through a LinkFactory.
//
// Contract
// - Both live on the session thread: they are made, called and destroyed there. The control
//   connection's Abort and setRequestDeadline may be called from any thread.
// - A control request keeps dispatching the thread's window messages while it waits (so the
//   dataflow keeps streaming) and leaves the thread's own messages (0x8000 and up) queued.
// - The dataflow connection hands every chunk of the body to its sink on the session thread and
//   posts its notices to the session thread: notifyMessage with wParam 0 (opened) and 1 (closed;
//   always its last notice, also when Open failed after it returned true).
// - It reads the body in passes of bounded work: a pass ends once it has spent kReadPassBudget
//   (the sink's work included) and the next one starts from a message the connection posts to
//   its own window, so the thread's other messages (a stop, channel starts, the control
//   connection's notices) are served between passes however much data is waiting. A pass also
//   ends at once when stopAsked() holds; no pass follows then until the connection is closed.
// - The HTTP ones ask for their connection to be closed with each request ("Connection:
//   close"), so no connection of a stopped session stays open in the HTTP layer's pool: the
//   recorder ends the dataflow's body when asked to close it, often before the session closes
//   its side, and a connection whose body ended went back to the pool.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/window_types.h"

namespace nvr::live {

struct HelloReply {
    char product[32] = {};
    char productVersion[16] = {};
    int channelCount = 0;
    int protocolVersion = 0;
    int clientMinVersion = 0;
    char token[33] = {};
};

struct ConfigReply {
    int code = 0;
    int handler = 0;
    char video[5] = {};
};

// Open results of a dataflow connection.
constexpr int kOpenNone = 0;
constexpr int kOpenFailed = 1;
constexpr int kOpenRefused100 = 2;
constexpr int kOpenRefused200 = 3;

// DataflowHandler() before the recorder gave one, and after the request handle is gone.
constexpr int kNoDataflow = -1;
// DataflowHandler() once the opening was refused or failed; it stays so to the end.
constexpr int kDataflowFailed = -2;

class ControlLinkApi {
public:
    virtual ~ControlLinkApi() = default;
    virtual bool Hello(HelloReply& out) = 0;
    virtual bool ConfigureChannel(int dataflowHandler, int camera, ConfigReply& out) = 0;
    virtual bool PlayChannel(int channelHandler) = 0;
    virtual bool DestroyChannel(int channelHandler) = 0;
    virtual bool CloseDataflow(int dataflowHandler) = 0;
    // Any thread: the request in progress, if any, fails soon after; called before the
    // connection's first request, that request fails at once.
    virtual void Abort() = 0;
    // Any thread: from now on every request fails when it has not finished within `ms`
    // (0: no limit, the default).
    virtual void setRequestDeadline(int ms) = 0;
};

class DataLinkApi {
public:
    virtual ~DataLinkApi() = default;
    // True when the connection was started; notices follow.
    virtual bool Open(const std::string& hostText) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual int DataflowHandler() const = 0;
    virtual int OpenResult() const = 0;
};

// The most work one reading pass of the dataflow does before it lets the thread's other
// messages in.
constexpr std::chrono::milliseconds kReadPassBudget{10};

// A chunk of the dataflow's body. `caughtUp` is when the connection last waited for the stream
// (a read found nothing waiting, in the HTTP layer nor in its socket, the notice that more had
// come after such a wait, or the stream began): waiting for data is keeping up with the
// recorder, so a time long past means every read since has found a backlog, in the client or
// held back behind it.
using StreamSink = std::function<void(const unsigned char* data, unsigned length,
                                      std::chrono::steady_clock::time_point caughtUp)>;

struct DataLinkParams {
    StreamSink sink;
    // Asked on the session thread before each read; once it holds (set from any thread, e.g. an
    // atomic flag) the connection reads nothing more. None: never.
    std::function<bool()> stopAsked;
    DWORD notifyThread = 0;
    UINT notifyMessage = 0;
    std::string token;
    int quality = 1;
    int bandwidth = 768000;
};

class LinkFactory {
public:
    virtual ~LinkFactory() = default;
    virtual std::unique_ptr<ControlLinkApi> makeControlLink(const std::string& hostText) = 0;
    virtual std::unique_ptr<DataLinkApi> makeDataLink(DataLinkParams params) = 0;
};

// The HTTP connections (CControlLink, CDataLink).
std::shared_ptr<LinkFactory> httpLinkFactory();

}  // namespace nvr::live
