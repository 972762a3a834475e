/*
 * Fetches JPEG snapshots of one channel over HTTP with WinINet and shows them as a 320 x 240
 * picture. ConnectTo stores the address and credentials and makes a first fetch whose body is
 * discarded. Play then arms a single-shot timer whose tick fetches again, shows the result and
 * rearms unless single-shot mode, a Pause or a Stop intervened. Each blocking WinINet phase runs
 * under a testingconnect watchdog that closes the request after a silent time-out.
 * fetchGeneration_ lets urldownload notice that abortFetch released its handles during an event
 * fired mid-fetch.
 */
#include "forms/setup/dvr_snapshot.h"

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "codec/jpeg/jpeg_error_guard.h"
#include "platform/window/gdi.h"

namespace configdesk {

// The watchdog of one transfer phase: closes the watched request when no activity was marked
// for the time-out, which makes the owner's blocked call return at once. The owner ends the
// watch with finish(); the handle is closed at most once, by whichever side takes it first.
class testingconnect {
public:
    // The thread starts in the body, after every member that run() reads has been initialised.
    testingconnect(HINTERNET request, int timeoutMs)
        : handle_(request), timeout_(timeoutMs), last_(now()) {
        thread_ = std::thread([this] { run(); });
    }
    ~testingconnect() { finish(); }

    // Atomic, so run() reads it without the mutex.
    void markActivity() { last_ = now(); }

    // Ends the watch and waits for the thread; true when the watchdog closed the request.
    bool finish() {
        // Taking the handle first means a watchdog waking later finds null and closes nothing. If
        // the watchdog took it already, timedOut_ is set and the caller learns the handle is gone.
        handle_.exchange(nullptr);
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return timedOut_;
    }

private:
    static long long now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void run() {
        std::unique_lock lock(mutex_);
        // Polls every 50 ms because markActivity does not notify. With a 1000 ms time-out and
        // activity at 900 ms, the loop keeps going until 1900 ms pass with no further activity.
        while (now() - last_ < timeout_) {
            if (ended_ || !handle_.load()) return;
            wake_.wait_for(lock, std::chrono::milliseconds(50));
        }
        // The exchange lets only one of run() and finish() obtain the handle, so it is closed
        // once.
        if (HINTERNET h = handle_.exchange(nullptr)) {
            timedOut_ = true;
            InternetCloseHandle(h);
        }
    }

    std::atomic<HINTERNET> handle_;
    const long long timeout_;
    std::atomic<long long> last_;
    std::atomic<bool> timedOut_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::thread thread_;
};

namespace {

constexpr DWORD kRequestFlags = 0x04200300;  // no cache write, no redirect, no UI, no-cache
constexpr size_t kBlockSize = 4096;

// Status 0 means no status was read; any unlisted code, such as 500, gives SnapshotOtherStatus.
int resultForStatus(int status) {
    switch (status) {
        case 404:
            return SnapshotNotFound;
        case 403:
            return SnapshotForbidden;
        case 400:
            return SnapshotBadRequest;
        case 0:
            return SnapshotNoStatus;
        case 401:
            return SnapshotUnauthorized;
        default:
            return SnapshotOtherStatus;
    }
}

// Decodes a JPEG picture into the top-left 320 x 240 of `out` (BGRX, 320 x 240 x 4 bytes, already
// cleared), row by row, keeping only what the crop shows. Only plain data lives in this frame, as
// an error leaves it by longjmp.
bool decodeCrop(const unsigned char* data, size_t size, unsigned char* out) {
    jpeg_decompress_struct info;
    nvr::JpegErrorGuard errors;
    info.err = errors.install();
    // setjmp returns nonzero when the guard jumps back from a libjpeg error; destroying the
    // decompressor then frees what it had allocated.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The pixel count comes from the header before any decompression memory is taken, multiplied
    // in long long so large dimensions cannot wrap.
    if (static_cast<long long>(info.image_width) * info.image_height > kMaxSnapshotPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // One row of output_width RGB triples from the image pool, released with the decompressor.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 3, 1);
    // A picture 640 wide keeps columns 0 to 319; a narrower one fills only its own width and
    // leaves the rest black.
    const unsigned width =
        info.output_width < kSnapshotWidth ? info.output_width : unsigned(kSnapshotWidth);
    // Rows past 240 are never read, which is why the decoder is aborted below rather than
    // finished.
    while (info.output_scanline < info.output_height &&
           info.output_scanline < static_cast<unsigned>(kSnapshotHeight)) {
        // The target row is taken before the read, since jpeg_read_scanlines advances
        // output_scanline.
        unsigned char* target =
            out + static_cast<size_t>(info.output_scanline) * kSnapshotWidth * 4;
        jpeg_read_scanlines(&info, row, 1);
        for (unsigned x = 0; x < width; ++x) {
            // RGB becomes BGRX: a pixel with R=10, G=20, B=30 is written as 30, 20, 10, 0.
            target[x * 4] = row[0][x * 3 + 2];
            target[x * 4 + 1] = row[0][x * 3 + 1];
            target[x * 4 + 2] = row[0][x * 3];
            target[x * 4 + 3] = 0;
        }
    }
    // Abort ends decompression without the check that every scanline was read, which finishing
    // would make.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// A 32-bit top-down 320 x 240 bitmap selected into a memory device context.
class SnapshotBitmap {
public:
    SnapshotBitmap() {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biWidth = kSnapshotWidth;
        // A negative height makes the bitmap top-down, so row 0 comes first in memory, as
        // decodeCrop lays rows out.
        bmi.bmiHeader.biHeight = -kSnapshotHeight;
        bmi.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(0);
        bitmap_ = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &bits_, nullptr, 0);
        // The previous object is kept so the destructor can put it back before the bitmap is
        // deleted.
        if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
    }
    ~SnapshotBitmap() {
        if (dc_ && old_) SelectObject(dc_, old_);
        if (bitmap_) DeleteObject(bitmap_);
        if (dc_) DeleteDC(dc_);
    }
    SnapshotBitmap(const SnapshotBitmap&) = delete;
    SnapshotBitmap& operator=(const SnapshotBitmap&) = delete;

    bool valid() const { return dc_ && bitmap_ && bits_; }
    HDC dc() const { return dc_; }
    unsigned char* bits() const { return static_cast<unsigned char*>(bits_); }

private:
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ old_ = 0;
    void* bits_ = nullptr;
};

}  // namespace

TDVRSnapshot::TDVRSnapshot(QWidget* parent) : TCdxsurface(parent) {
    // The picture never takes the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only children that exist when the widget is constructed are marked.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One session lasts the widget's lifetime; each fetch opens its own connection and request
    // under it.
    session_ = InternetOpen("DVRSnapshot /1.2", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    timer_.setSingleShot(true);
    // The timer is single-shot; Play rearms it after each tick.
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

TDVRSnapshot::~TDVRSnapshot() {
    // The timer stops first so no tick starts during teardown, and open handles close before the
    // session does.
    timer_.stop();
    abortFetch();
    if (session_) InternetCloseHandle(session_);
}

void TDVRSnapshot::ConnectTo(const std::string& host, int port, const std::string& user,
                             const std::string& password) {
    host_ = host;
    port_ = port;
    user_ = user;
    password_ = password;
    buffer_.clear();
    abortFetch();
    // The channel is read when the path is built; a later SetCameraNo takes effect at the next
    // tick, which rebuilds the path.
    path_ = "/rmapi/misc/channel-snapshot?channel=" + std::to_string(camera_);
    int status = 0;
    // Each phase of this first fetch gets a 10 s watch, against 1 s in tick.
    const int result = urldownload(host_, port_, path_, user_, password_, status, 10000, buffer_);
    lastResult_ = result;
    lastStatus_ = status;
    buffer_.clear();  // the first picture is not shown
    // Connected even when the fetch failed; OnLoad carries the result.
    connected_ = true;
    nvr::forms::fire(OnLoad, this, result);
}

// Clamped to 0..15: -3 gives 0, 20 gives 15.
void TDVRSnapshot::SetCameraNo(int n) { camera_ = n < 0 ? 0 : n > 15 ? 15 : n; }

void TDVRSnapshot::SetInterval(int ms) {
    // Zero selects single-shot and leaves interval_ as it was; other values are clamped to
    // 10..300000 ms, so 5 gives 10.
    if (ms == 0) {
        singleShot_ = true;
        return;
    }
    singleShot_ = false;
    interval_ = ms < 10 ? 10 : ms > 300000 ? 300000 : ms;
}

void TDVRSnapshot::Play() {
    timer_.start(interval_);
    armed_ = true;
}

void TDVRSnapshot::Pause() {
    // When not connected this returns without touching the timer.
    if (!connected_) return;
    abortFetch();
    if (armed_) {
        timer_.stop();
        armed_ = false;
    }
}

void TDVRSnapshot::Stop() {
    Pause();
    connected_ = false;
}

void TDVRSnapshot::InitDisplay(int force) {
    if (displayInitialised_ && !force) return;
    Initialize(kSnapshotWidth, kSnapshotHeight);
    displayInitialised_ = true;
}

void TDVRSnapshot::abortFetch() {
    // Raising the generation before closing lets a urldownload still on the stack see that its
    // handles were released.
    ++fetchGeneration_;
    closeFetch();
}

void TDVRSnapshot::closeFetch() {
    if (watchdog_) {
        watchdog_->finish();
        watchdog_.reset();
    }
    if (request_) InternetCloseHandle(request_);
    if (connection_) InternetCloseHandle(connection_);
    request_ = nullptr;
    connection_ = nullptr;
}

int TDVRSnapshot::urldownload(const std::string& host, int port, const std::string& path,
                              const std::string& user, const std::string& password, int& status,
                              int timeoutMs, std::string& buffer) {
    const unsigned generation = fetchGeneration_;
    auto released = [&] { return generation != fetchGeneration_; };
    // Ends the fetch: the watchdog (when its phase still runs) and both handles go.
    auto finishWith = [&](int result) {
        if (!released()) closeFetch();
        return result;
    };
    // Checked before the cast to INTERNET_PORT, which would wrap 70000.
    if (port < 0 || port > 65535) return SnapshotNoConnection;
    connection_ = InternetConnect(session_, host.c_str(), static_cast<INTERNET_PORT>(port),
                                  user.c_str(), password.c_str(), INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection_) return SnapshotNoConnection;
    const char* accept[] = {"*/*", nullptr};
    request_ = HttpOpenRequest(connection_, "GET", path.c_str(), nullptr, nullptr, accept,
                               kRequestFlags, 0);
    if (!request_) return finishWith(SnapshotException);
    try {
        // Send phase.
        watchdog_ = std::make_unique<testingconnect>(request_, timeoutMs);
        const BOOL sent = HttpSendRequest(request_, nullptr, 0, nullptr, 0);
        // The watchdog closed the handle it took, so request_ is cleared and closeFetch does not
        // close it a second time.
        if (watchdog_->finish()) request_ = nullptr;  // the watchdog closed it
        watchdog_.reset();
        if (!request_) return finishWith(SnapshotTimedOut);

        char text[5000] = {};
        DWORD length = sizeof text - 1;
        // A status other than 200 ends the fetch with its mapped code, so 404 gives
        // SnapshotNotFound. When no status can be read, status keeps the caller's value.
        if (sent && HttpQueryInfo(request_, HTTP_QUERY_STATUS_CODE, text, &length, nullptr)) {
            status = std::atoi(text);
            if (status != 200) return finishWith(resultForStatus(status));
        }

        // Read phase: blocks of up to 4096 bytes, the body held to kMaxSnapshotBytes.
        watchdog_ = std::make_unique<testingconnect>(request_, timeoutMs);
        char block[kBlockSize];
        bool complete = false;
        bool overflow = false;
        for (;;) {
            DWORD got = 0;
            if (!InternetReadFile(request_, block, sizeof block, &got)) break;
            if (got == 0) {
                complete = true;
                break;
            }
            // Activity is marked after each read and again after the append, so time spent
            // appending does not count as silence.
            watchdog_->markActivity();
            // The bound is checked before appending, so an oversized body never grows the buffer
            // past kMaxSnapshotBytes.
            if (buffer.size() + got > kMaxSnapshotBytes) {
                overflow = true;
                break;
            }
            try {
                buffer.append(block, got);
            } catch (const std::bad_alloc&) {
                // The OnError handler may abort the fetch; then the handles are gone and this
                // returns at once, otherwise reading goes on.
                nvr::forms::fire(OnError, this, 2);
                if (released()) return SnapshotException;
            }
            watchdog_->markActivity();
        }
        if (watchdog_->finish()) request_ = nullptr;
        watchdog_.reset();
        if (!request_) return finishWith(SnapshotTimedOut);
        // A body that ended short of its end (a failed read) or past the bound is no picture.
        if (!complete || overflow) {
            buffer.clear();
            // When the send failed, the result is SnapshotDone with an empty buffer and no 200
            // status, which Show drops.
            return finishWith(sent ? SnapshotException : SnapshotDone);
        }
        return finishWith(SnapshotDone);
    } catch (...) {
        if (released()) return SnapshotException;
        return finishWith(SnapshotException);
    }
}

void TDVRSnapshot::tick() {
    // The single-shot timer has fired already; clearing armed_ lets Play below rearm it.
    if (armed_) {
        timer_.stop();
        armed_ = false;
    }
    if (connected_) {
        abortFetch();
        // Taken after this tick's own abortFetch, so a later change means a Pause, Stop or
        // ConnectTo ran from an event during the fetch or the Show.
        const unsigned generation = fetchGeneration_;
        lastStatus_ = 0;
        buffer_.clear();
        path_ = "/rmapi/misc/channel-snapshot?channel=" + std::to_string(camera_);
        int status = 0;
        lastResult_ = urldownload(host_, port_, path_, user_, password_, status, 1000, buffer_);
        lastStatus_ = status;
        Show(lastResult_, status);
        // A Pause or Stop from an event of this tick stays in force.
        if (!singleShot_ && connected_ && generation == fetchGeneration_) Play();
    }
    // Fires on every tick, connected or not.
    nvr::forms::fire(OnShow, this);
}

void TDVRSnapshot::Show(int result, int status) {
    // Anything but a completed fetch with status 200 is discarded.
    if (result != SnapshotDone || status != 200) {
        buffer_.clear();
        return;
    }
    // The display is initialised lazily, at the first picture shown.
    InitDisplay(0);
    present();
    buffer_.clear();
}

bool TDVRSnapshot::present() {
    SnapshotBitmap picture;
    if (!picture.valid()) {
        nvr::forms::fire(OnError, this, 1);
        return false;
    }
    // Cleared so a narrower or shorter picture leaves the rest black.
    std::memset(picture.bits(), 0, static_cast<size_t>(kSnapshotWidth) * kSnapshotHeight * 4);
    if (buffer_.empty() || !decodeCrop(reinterpret_cast<const unsigned char*>(buffer_.data()),
                                       buffer_.size(), picture.bits()))
        return false;  // not a picture: dropped, the refresh goes on
    // With ShowFlag the picture is drawn; otherwise the handler gets the device context, which
    // lives only until present returns.
    if (ShowFlag) {
        if (!DxDrawDC(picture.dc())) nvr::forms::fire(OnError, this, 1);
    } else {
        nvr::forms::fire(OnReceiveImage, this, static_cast<long>(picture.dc()));
    }
    return true;
}

}  // namespace configdesk
