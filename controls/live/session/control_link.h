// CControlLink: the control connection of a live session. Sends the live API's short GET
// requests one at a time on the asynchronous HTTP layer and keeps its caller in a message pump
// until each has finished. Its hidden window belongs to the session thread; the HTTP layer's
// status callback only posts messages to it. A reply's body is thrown away up to 64 KiB and a
// longer one fails the request (the live API's control replies say everything in their
// headers), so no reply holds the session thread for as long as it flows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "controls/live/session/live_links.h"
#include "platform/inet/internet.h"

namespace nvr::live {

// Window messages of the control connection.
constexpr UINT WM_CONTROL_ABORT = WM_USER;
constexpr UINT WM_INET_HANDLE_CREATED = WM_USER + 1;
constexpr UINT WM_INET_REQUEST_COMPLETE = WM_USER + 2;
constexpr UINT WM_INET_CONNECTION_CLOSED = WM_USER + 3;
constexpr UINT WM_INET_HANDLE_CLOSING = WM_USER + 4;

// The request settings both connections share.
constexpr const char* kLiveAgent = "QUELMARK REMOTE MONITOR";
constexpr DWORD kLiveRequestFlags = 0x04200300;
constexpr DWORD kLiveReadChunk = 16384;

// Where a request of either connection stands; the HTTP layer's notices move it on.
enum class RequestState {
    Idle,        // no request (also once the connect handle is closed)
    Connecting,  // waiting for the connect handle
    Opening,     // waiting for the request handle
    Sent,        // waiting for the reply
    Reading,     // reading the reply's body (the dataflow's stream)
    Closed,      // the connection closed; its handles are on their way out
};

// Splits the host text ("host:port") as "http://" + text cracks; false when it does not crack.
bool crackHostText(const std::string& hostText, std::string& hostName, INTERNET_PORT& port);
// "Closing the handles" of both connections: unless the connection is already closed, the
// request handle and then the connect handle, those that are set. Their closing notices finish
// the job.
void closeLinkHandles(RequestState state, HINTERNET request, HINTERNET connect);

class CControlLink : public ControlLinkApi {
public:
    explicit CControlLink(const std::string& hostText);
    ~CControlLink() override;
    CControlLink(const CControlLink&) = delete;
    CControlLink& operator=(const CControlLink&) = delete;

    bool Hello(HelloReply& out) override;
    bool ConfigureChannel(int dataflowHandler, int camera, ConfigReply& out) override;
    bool PlayChannel(int channelHandler) override;
    bool DestroyChannel(int channelHandler) override;
    bool CloseDataflow(int dataflowHandler) override;
    void Abort() override;
    void setRequestDeadline(int ms) override;

private:
    enum class Reply { Status200, Hello, Config };

    bool SendRequest(const char* path, std::string headers, Reply reply);
    void PumpUntilDone();
    bool runRequest(const char* path, std::string headers, Reply reply);
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    void onHandleCreated(HINTERNET handle);
    void onRequestComplete();
    void onConnectionClosed();
    void onHandleClosing(HINTERNET handle);
    void onAbort();
    void readBody();
    void closeHandles();
    void handleReply(int status);
    void readHelloReply();
    void readConfigReply();
    bool queryCustom(const char* name, std::string& value);
    bool queryNumber(const char* name, int& value);
    static void statusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                               DWORD infoLength);

    RequestState state_ = RequestState::Idle;
    std::string hostName_;
    INTERNET_PORT port_ = 0;
    std::string path_;
    std::string headers_;
    Reply reply_ = Reply::Status200;
    HINTERNET session_ = nullptr;
    HINTERNET connect_ = nullptr;
    HINTERNET request_ = nullptr;
    std::atomic<HWND> window_{0};
    bool failed_ = false;
    std::uint64_t bodyBytes_ = 0;  // of the current reply
    std::atomic<int> deadlineMs_{0};
    std::atomic<bool> abortAsked_{false};  // Abort was called (it fails a request not yet made)
    // The exchange area: the replies of the current request.
    HelloReply hello_;
    ConfigReply config_;
    char chunk_[kLiveReadChunk];
};

}  // namespace nvr::live
