// CHttpRequest: one synchronous HTTP request at a time to the recorder, through the platform's
// HTTP layer, shared by both recorder link controls.
//
// Contract
// - Get and Post run on the calling thread and return when the request ended: true when it was
//   carried out and the reply accepted, false with GetLastResult() telling why (HttpResult).
// - The reply's status and body go to the callback on the calling thread while the request is
//   still open (ReadIntHeader works there); the callback accepts the reply by setting *handled.
//   The body is followed by one zero byte that the length counts; it is freed after the callback.
// - A watchdog thread ends a send that has not returned within the time-out (seconds; 0 or less:
//   none) by closing the handles; the send then fails (HttpResultSendFailed). The watchdog never
//   closes the handles once the send has returned. SetTimeout and GetTimeout may be called from
//   another thread while a request runs; a send keeps the time-out it started with.
// - A body is complete only when every announced block arrived and the layer reported its end; a
//   failed read or availability query before that is HttpResultReadFailed, never a short body.
// - Reply without a body: with EmptyReply::Callback (configuration control) the callback sees null
//   and 0; with EmptyReply::Fail (information control) the request fails with
//   HttpResultEmptyReply without calling the callback.
// - Construction sets the process-wide options (connections per server 20, connect 30 s, send
//   15 s, receive 30 s); the last object constructed in the process sets them.
// - Strings are UTF-8, the platform's "ANSI" text, and go out as they are.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/inet/internet.h"

class CHttpRequest;

enum HttpResult : int32_t {
    HttpResultOk = 0,
    HttpResultOpenFailed = -1,
    HttpResultConnectFailed = -2,
    HttpResultRequestFailed = -3,
    HttpResultSendFailed = -4,
    HttpResultStatusFailed = -5,
    HttpResultReadFailed = -6,
    HttpResultHeadersFailed = -7,
    HttpResultNotHandled = -8,
    HttpResultEmptyReply = -9,  // a reply without a body where one is required
};

struct HttpRequestParams {
    std::string host;
    int32_t port = 80;
    std::string path;  // with its query
    std::string user;
    std::string password;
    std::string headers;                     // extra header lines, may be empty
    std::string body;                        // Post: the text body, sent byte for byte
    const unsigned char* rawBody = nullptr;  // Post: a 128-byte block instead (not owned)
};

// (request, context, HTTP status, body or null, body length + 1 or 0, handled).
using HttpBodyCallback = void (*)(CHttpRequest* request, void* context, int32_t status,
                                  const char* body, size_t length, bool* handled);

class CHttpRequest {
public:
    enum class EmptyReply { Callback, Fail };
    static constexpr size_t kRawBodySize = 128;
    static constexpr const char* kAgent = "QUELLMARK REMOTE LINK";

    explicit CHttpRequest(EmptyReply emptyReply = EmptyReply::Callback);
    virtual ~CHttpRequest();
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    void SetTimeout(int32_t seconds) { timeout_ = seconds; }
    int32_t GetTimeout() const { return timeout_; }
    void SetCallback(HttpBodyCallback callback, void* context) {
        callback_ = callback;
        context_ = context;
    }
    int32_t GetLastResult() const { return lastResult_; }

    bool Get(HttpRequestParams params);
    bool Post(HttpRequestParams params);
    // The integer value of a reply header; only inside the callback.
    bool ReadIntHeader(const char* name, int32_t* value);

private:
    bool Send(const char* verb, bool rawBody);
    bool OpenAndSend(const char* verb, bool rawBody);
    bool ReadResponse();
    void Close();
    void takeParams(HttpRequestParams& params);
    static void RequestWatchdogProc(CHttpRequest* request, int32_t seconds);
    // The watchdog's close and the caller's "send returned" exclude each other.
    void markSendReturned(bool keepHandles);

    std::string host_;
    int32_t port_ = 80;
    std::string path_;
    std::string user_;
    std::string password_;
    std::string headers_;
    std::string body_;
    const unsigned char* rawBody_ = nullptr;
    int32_t lastResult_ = 0;
    HINTERNET internet_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    // Set by the owner's thread, also while another thread's request reads it.
    std::atomic<int32_t> timeout_{30};
    std::thread watchdog_;
    std::mutex watchdogMutex_;  // guards sendReturned_, closeOnExpiry_ and the handle closing
    bool sendReturned_ = false;
    bool closeOnExpiry_ = false;
    std::condition_variable watchdogWake_;
    HttpBodyCallback callback_ = nullptr;
    void* context_ = nullptr;
    const EmptyReply emptyReply_;
};
