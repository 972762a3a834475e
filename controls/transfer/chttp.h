// Chttp: the HTTP transfer control. One asynchronous request at a time on the HTTP layer
// (platform/inet), in text mode (OpenURL: the body as OnData events) or file mode
// (DownloadURLtoFile: the body into a file, with OnGetPercent), optionally carrying one
// multipart/form-data field (AddPostHeader); every transfer ends with OnDisconnected.
//
// Threads: the start methods, Stop, the window's message handlers and every event but
// OnSpindleInternetStatus run on the GUI thread that owns the control window. The HTTP layer's
// status callback runs on its worker thread: it raises OnSpindleInternetStatus there and queues a
// private message for the window (only while the window exists); it touches nothing else.
// A transfer makes progress only while the control window exists (the control is window-only).
// Stop called on another thread than the window's (an OnSpindleInternetStatus handler, a worker
// of the host) is refused with RPC_E_WRONG_THREAD and changes nothing.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/transfer/http_typelib.h"
#include "controls/transfer/message_queue.h"
#include "controls/transfer/output_file.h"
#include "platform/com/ole_interfaces.h"
#include "platform/inet/internet.h"
#include "platform/window/window.h"

enum ChttpState : int32_t {
    ChttpIdle = 0,
    ChttpConnecting = 1,
    ChttpOpening = 2,
    ChttpSending = 3,
    ChttpReading = 4,
    ChttpClosing = 5,
};

// Private messages of the control window.
enum : UINT {
    WM_INET_HANDLE_CREATED = WM_USER + 1,
    WM_INET_REQUEST_COMPLETE = WM_USER + 2,
    WM_TRANSFER_DONE = WM_USER + 3,
    WM_INET_HANDLE_CLOSING = WM_USER + 4,
    WM_INET_MESSAGES_QUEUED = WM_USER + 5,  // wake-up: drain the private message queue
    // A reading pass ended on its budget with data still waiting (wParam: the transfer).
    WM_TRANSFER_READ_ON = WM_USER + 6,
};

class Chttp
    : public nvr::ComObject<Chttp, nvr::ProvideClassInfo2Impl<&webfetch2::httpCoClass>,
                            nvr::DispatchImpl<Ihttp, &webfetch2::ihttpInfo>,
                            nvr::OleControlPersistImpl<Chttp, CLSID_http>,
                            nvr::OleControlImpl<Chttp>, nvr::OleControlViewImpl<Chttp, CLSID_http>,
                            nvr::ObjectSafetyImpl<>,
                            nvr::ConnectionPointContainerImpl<DIID__IhttpEvents>> {
public:
    static constexpr size_t kReceiveBufferSize = 30000;
    static constexpr int32_t kFileError = 20480;

    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT OpenURL(BSTR url, BSTR username, BSTR password, BSTR AdditionalRequestHeader,
                    LONG verb) override;
    HRESULT Stop() override;
    HRESULT get_hUserResponse(BSTR index, BSTR* pVal) override;
    HRESULT DownloadURLtoFile(BSTR url, BSTR username, BSTR password, BSTR AdditionalRequestHeader,
                              BSTR filename, LONG verb) override;
    HRESULT get_StatusCode(LONG* pVal) override;
    HRESULT AddPostHeader(BSTR Name, BSTR value) override;

    QWidget* createControlWindow(QWidget* parent);

    HWND window() const { return hwnd_; }
    // The container's request to draw (IViewObject::Draw): the same draw handler as WM_PAINT.
    void drawForContainer(HDC hdc, const RECT& bounds) { OnDraw(hdc, bounds); }

private:
    enum class Mode { Text, File };

    HRESULT Start(Mode mode, BSTR url, BSTR username, BSTR password, BSTR headers, LONG verb,
                  BSTR filename);
    bool StartRequest(BSTR url);
    static void InternetStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status,
                                       void* info, DWORD infoLength);
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void dispatchPrivate(const MSG& message);
    void OnHandleCreated(HINTERNET handle);
    void OnRequestComplete();
    void OnHandleClosing(HINTERNET handle);
    void FinishTransfer(int32_t exitCode);
    void ReadBody();
    void HandleStatus();
    void HandleData(DWORD length);
    void CloseTransfer();
    void FailTransfer();
    void WaitUntilIdle();
    void OnDraw(HDC hdc, const RECT& bounds);
    void closeOutputFile(bool remove);
    bool transferGoesOn(uint64_t transfer, ChttpState state) const;
    bool bodyEndedShort() const;

    ChttpState state_ = ChttpIdle;
    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    nvr::Bstr url_;
    nvr::Bstr userName_;
    nvr::Bstr password_;
    nvr::Bstr additionalHeaders_;
    nvr::Bstr fileName_;
    LONG verb_ = 0;
    // The cracked canonical URL.
    std::vector<char> scheme_, hostName_, urlUserName_, urlPassword_, urlPath_, extraInfo_;
    INTERNET_PORT port_ = 0;
    Mode mode_ = Mode::Text;
    OutputFile outputFile_;
    // Counted in 64 bits: bodies beyond 4 GiB keep their percentages right. The events carry
    // 32-bit values (see progressEvent).
    uint64_t receivedBytes_ = 0;
    uint64_t totalSize_ = 0;  // Content-Length; 0 when absent or not a number
    // Each start gets a new number: a handler that stops the transfer (or starts another) from
    // inside one of its events is noticed by the code that raised the event.
    uint64_t transfer_ = 0;
    // The body ended short (a failed read, the idle time-out, fewer bytes than Content-Length):
    // the transfer ends with OnDisconnected(1) and its file goes.
    bool failed_ = false;
    int32_t statusCode_ = 0;
    nvr::Bstr responseHeaders_;
    std::string boundary_;
    bool postPending_ = false;
    std::string postText_;
    std::vector<char> postBuffer_;  // the copy the running send uses
    unsigned char receiveBuffer_[kReceiveBufferSize + 1] = {};

    std::atomic<HWND> hwnd_{0};
    PrivateMessageQueue messages_;
};
