// TDVRSnapshot: a still picture of one camera fetched from the recorder over HTTP at a fixed
// interval ("/rmapi/misc/channel-snapshot?channel=N"), decoded from JPEG into a 320 x 240 picture
// (cut at the right and bottom edges, a smaller one extended) and handed on: drawn through the
// drawing surface control it is built on, or given as a device context to OnReceiveImage.
//
// Every transfer is synchronous on the window thread, watched by a testingconnect thread per
// phase (send, read) that closes a request idle for longer than the time-out: 10000 ms for
// ConnectTo's fetch, 1000 ms for a tick's.
//
// Contract
// - GUI thread: every method and event. Ticks never overlap (the timer is killed while a fetch
//   runs); the period is the interval plus the fetch time.
// - A reply body is held to kMaxSnapshotBytes while it is read; a longer one ends the fetch with
//   result 3 and shows nothing. A picture is decoded row by row into the 320 x 240 crop only, so
//   a large picture costs no more memory than the crop; one of more than kMaxSnapshotPixels is
//   dropped.
// - A reply that is not a JPEG picture, or a corrupt one, is dropped; the refresh goes on.
// - OnError: 0 the reply buffer could not be made, 1 the picture could not be drawn or handed on,
//   2 a received block could not be stored. A handler may call Pause or Stop, also in the middle
//   of a fetch; the fetch then ends without touching what they released.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "forms/setup/snapshot_control.h"
#include "forms/setup/tcdxsurface.h"
#include "platform/inet/internet.h"

namespace configdesk {

// Result codes of one fetch.
enum SnapshotFetchResult : int {
    SnapshotDone = 0,
    SnapshotNoConnection = 1,
    SnapshotTimedOut = 2,
    SnapshotException = 3,
    SnapshotNotFound = 4,      // 404
    SnapshotForbidden = 5,     // 403
    SnapshotBadRequest = 6,    // 400
    SnapshotOtherStatus = 7,   // any other status but 200
    SnapshotNoStatus = 8,      // the status text did not read as a number
    SnapshotUnauthorized = 9,  // 401
};

inline constexpr int kSnapshotWidth = 320;
inline constexpr int kSnapshotHeight = 240;
inline constexpr size_t kMaxSnapshotBytes = 8u << 20;
inline constexpr long long kMaxSnapshotPixels = 8192LL * 8192LL;

class testingconnect;

class TDVRSnapshot : public TCdxsurface, public SnapshotControl {
public:
    explicit TDVRSnapshot(QWidget* parent);
    ~TDVRSnapshot() override;

    void ConnectTo(const std::string& host, int port, const std::string& user,
                   const std::string& password) override;
    void SetCameraNo(int n) override;
    void SetInterval(int ms) override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void InitDisplay(int force);
    void Show(int result, int status);

    // One HTTP transfer into buffer; the result code, and status when one was read.
    int urldownload(const std::string& host, int port, const std::string& path,
                    const std::string& user, const std::string& password, int& status,
                    int timeoutMs, std::string& buffer);

    std::function<void(TObject* sender, int ret)> OnLoad;
    std::function<void(TObject* sender, int ret)> OnError;
    nvr::forms::TNotifyEvent OnShow;
    std::function<void(TObject* sender, long RL)> OnReceiveImage;
    // Draw through the surface (true, the default) or raise OnReceiveImage.
    bool ShowFlag = true;

    int cameraNo() const { return camera_; }
    int interval() const { return interval_; }
    bool singleShot() const { return singleShot_; }
    bool connected() const { return connected_; }
    bool timerArmed() const { return armed_; }
    int lastResult() const { return lastResult_; }
    int lastStatus() const { return lastStatus_; }
    const std::string& requestPath() const { return path_; }

private:
    void tick();
    // Ends a fetch in progress: a running transfer lets go of what this released.
    void abortFetch();
    // Ends the watch and closes the fetch's handles.
    void closeFetch();
    // Decodes the buffer into the 320 x 240 picture and hands it on; false: not a picture.
    bool present();

    std::string host_, user_, password_;
    int port_ = 80;
    int camera_ = 0;
    int interval_ = 1000;
    bool singleShot_ = false;
    bool armed_ = false;
    bool connected_ = false;
    bool displayInitialised_ = false;
    std::string path_;
    int lastResult_ = 0;
    int lastStatus_ = 0;
    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    std::unique_ptr<testingconnect> watchdog_;
    unsigned fetchGeneration_ = 0;  // bumped by abortFetch: a running fetch then lets go
    std::string buffer_;
    QTimer timer_;
};

}  // namespace configdesk
