// CDataLink: one opening of the live dataflow. Sends the POST to dataflow/open on the
// asynchronous HTTP layer and hands every chunk of the reply body to the session's stream sink,
// on the session thread that owns its hidden window. Used for one opening only; the session
// deletes it after its "closed" notice.
#pragma once

#include <chrono>
#include <string>

#include "controls/live/session/control_link.h"
#include "controls/live/session/live_links.h"
#include "platform/inet/internet.h"

namespace nvr::live {

// Window messages of the dataflow connection.
constexpr UINT WM_DATA_HANDLE_CREATED = WM_USER;
constexpr UINT WM_DATA_REQUEST_COMPLETE = WM_USER + 1;
constexpr UINT WM_DATA_CONNECTION_CLOSED = WM_USER + 2;
constexpr UINT WM_DATA_HANDLE_CLOSING = WM_USER + 3;
// Posted to itself when a reading pass ended on its budget with data still waiting.
constexpr UINT WM_DATA_READ_ON = WM_USER + 4;

// Bits per second for the network-speed index 0 to 5 (other values: the 768K default).
int bandwidthForSpeed(int networkSpeed);

class CDataLink : public DataLinkApi {
public:
    explicit CDataLink(DataLinkParams params);
    ~CDataLink() override;
    CDataLink(const CDataLink&) = delete;
    CDataLink& operator=(const CDataLink&) = delete;

    bool Open(const std::string& hostText) override;
    void Close() override;
    bool IsOpen() const override { return handler_ >= 0; }
    int DataflowHandler() const override { return handler_; }
    int OpenResult() const override { return openResult_; }

private:
    LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    void onHandleCreated(HINTERNET handle);
    void onRequestComplete(DWORD_PTR result);
    void onConnectionClosed();
    void onHandleClosing(HINTERNET handle);
    void readBody();
    bool reading() const;
    void closeHandles();
    void failOpen(int result);
    static void statusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                               DWORD infoLength);

    RequestState state_ = RequestState::Idle;
    int handler_ = kNoDataflow;
    int openResult_ = kOpenNone;
    bool closing_ = false;
    DataLinkParams params_;
    std::string hostName_;
    INTERNET_PORT port_ = 0;
    HINTERNET session_ = nullptr;
    HINTERNET connect_ = nullptr;
    HINTERNET request_ = nullptr;
    HWND window_ = 0;
    // When the connection last waited for the stream (see StreamSink).
    std::chrono::steady_clock::time_point caughtUp_;
    // The pending read is a wait for the network (the socket held nothing unread either).
    bool waitedForNetwork_ = true;
    char chunk_[16384];
};

}  // namespace nvr::live
