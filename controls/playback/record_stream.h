// The record stream of one opened playback stream: the frame cache (one decoder, 20 frame slots,
// a free queue and a ready queue) and its HTTP specialisation (the kept URL parts, one GET per
// record through its own record request, the record parser and the next request).
//
// Threads: the stream is created, opened and deleted on the control window's thread, which also
// fetches the first record. Later fetching, parsing and decoding run on the fetch thread alone
// (the decoder and the slot being filled are its own). The frame step (timer thread or the host's
// thread) and the window thread take frames out. Every operation on the queues, every hand-over
// of the frame on show and every read of that frame (drawing, snapshot, play time) happens under
// the stream's one lock, held only for that operation, so a slot is never refilled or re-created
// while it is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/playback/play_state.h"
#include "controls/playback/playback_record.h"
#include "controls/playback/record_request.h"
#include "controls/playback/record_transfer.h"
#include "platform/window/gdi.h"

namespace QMSLib {
class CM4VDecoder;
}

namespace tapedeck5 {

inline constexpr int kFrameSlots = 20;
inline constexpr int kInitialWidth = 320;
inline constexpr int kInitialHeight = 240;
inline constexpr UINT WM_CACHE_STATUS = 0x040A;

// Stream conditions.
inline constexpr int kConditionOpening = 2;
inline constexpr int kConditionEnded = 6;
inline constexpr int kConditionReady = 7;

struct FrameSlot {
    BITMAPINFO info{};
    std::uint8_t* bits = nullptr;
    int frame = 0;
    std::uint32_t seconds = 0;
    int milliseconds = 0;
    HDC dc = 0;
    HBITMAP bitmap = 0;

    int width() const { return info.bmiHeader.biWidth; }
    int height() const { return info.bmiHeader.biHeight; }
    // seconds x 1000 + milliseconds as a 32-bit integer.
    std::int32_t time() const {
        return static_cast<std::int32_t>(seconds * 1000u +
                                         static_cast<std::uint32_t>(milliseconds));
    }
};

// What the stream uses of its control. The stream makes its requests itself; of the control it
// takes only the account, the flag and the watchdog that bound each request, and the state,
// window and status event it reports to.
class RecordStreamHost {
public:
    virtual ~RecordStreamHost() = default;
    // The user name and password of the control (read when the stream is made).
    virtual ConnectionSettings account() const = 0;
    // Set while the control replaces or ends its stream: a request in progress gives up.
    virtual const std::atomic<bool>& stopping() const = 0;
    // The control's request watchdog: armed around each send and read of a request.
    virtual RequestWatchdog& watchdog() = 0;
    virtual HWND window() const = 0;
    virtual int state() const = 0;
    virtual std::string daylight() const = 0;
    virtual void raiseStatus(int status, const char* message, int value) = 0;
};

class CFrameCache {
public:
    CFrameCache(const CFrameCache&) = delete;
    CFrameCache& operator=(const CFrameCache&) = delete;
    virtual ~CFrameCache();

    virtual int FetchNextRecord() = 0;
    virtual int Prefetch();
    virtual int PeekFrame(FrameSlot*& slot);
    virtual void PopFrame();
    virtual void ReleaseFrame(FrameSlot* slot);
    virtual int OpenRecordStream(const std::string& url) = 0;
    virtual bool IsUsable() const;
    virtual int ErrorCode() const;
    virtual void ParseRecord(const std::uint8_t* piece, std::size_t length) = 0;
    virtual int GetRecordName(char* buffer, std::size_t size) const;

    int readyCount() const;
    int freeCount() const;
    int condition() const { return condition_.load(); }
    int pictureWidth() const { return width_; }
    int pictureHeight() const { return height_; }

    // The frame step's hand-over, in one hold of the lock: takes the front ready frame as the
    // frame on show, gives the previous one back to the free queue, and reports the shown
    // frame's time and the next ready frame's time (0 when none). False when nothing is ready.
    bool showNextFrame(std::int32_t& current, std::int32_t& next);
    // Gives the frame on show back to the free queue and forgets it.
    void releaseFrameOnShow();
    // Runs `use` with the frame on show under the lock; false (and no call) without one.
    bool withFrameOnShow(const std::function<void(const FrameSlot&)>& use) const;
    bool hasFrameOnShow() const;

protected:
    explicit CFrameCache(RecordStreamHost& host);
    // Takes a filled slot in: appends it to the ready queue.
    void pushReady(FrameSlot* slot);
    // Takes the front free slot out of the free queue, or null.
    FrameSlot* takeFree();
    void setRecordName(const std::string& idx);
    void postCacheStatus();
    bool makeSlotBitmap(FrameSlot& slot, int width, int height);

    RecordStreamHost& host_;
    std::unique_ptr<QMSLib::CM4VDecoder> decoder_;
    int width_ = kInitialWidth;  // picture size of the latest INFO prefix
    int height_ = kInitialHeight;
    int third_ = 0;
    std::atomic<int> condition_{kConditionReady};

private:
    mutable std::mutex lock_;
    std::deque<FrameSlot*> ready_;
    std::deque<FrameSlot*> free_;
    FrameSlot* onShow_ = nullptr;
    std::string recordName_;  // the idx text of the latest record
    FrameSlot slots_[kFrameSlots];
};

class CHttpRecordStream final : public CFrameCache {
public:
    // Its requests go over HTTP, on a session of its own, with the host's account.
    explicit CHttpRecordStream(RecordStreamHost& host);
    // Its requests go to `source` (tests script the replies this way).
    CHttpRecordStream(RecordStreamHost& host, std::unique_ptr<RecordSource> source);

    int FetchNextRecord() override;
    // Closes the request in progress, if any, from any thread: a blocked send or read returns.
    void abortRequest() { source_->abort(); }
    int OpenRecordStream(const std::string& url) override;
    void ParseRecord(const std::uint8_t* piece, std::size_t length) override;

    // True when the latest FetchNextRecord took a reply in but dropped its record as broken: no
    // frame reached the ready queue and the request that follows is the same one.
    bool lastRecordDropped() const { return lastRecordDropped_; }
    // True once the recorder answered 413: the recording has ended. Its "END OF FILE" report is
    // the engine's to raise once the cached frames have been shown.
    bool endOfFile() const { return endOfFile_.load(); }
    // The recording has ended (an end record or 413): no request is made any more.
    bool ended() const { return condition() == kConditionEnded || endOfFile(); }
    unsigned camera() const { return camera_; }
    // The kept URL parts (for tests and the log).
    std::string currentUrl() const;
    const std::string& hostName() const { return host_name_; }

private:
    int OpenUrl(const std::string& url);
    void takeRecord(std::span<const std::uint8_t> body);

    std::unique_ptr<RecordSource> source_;
    std::string url_;
    std::string scheme_, host_name_, path_, query_;
    int port_ = 0;
    std::string firstPath_;
    unsigned camera_ = 0;
    RecordAssembler body_;
    std::vector<std::uint8_t> reply_;  // the reply body of the request in progress
    std::atomic<bool> endOfFile_{false};
    bool recordTaken_ = false;  // the body ended last was taken in as a frame or the end mark
    bool lastRecordDropped_ = false;
};

}  // namespace tapedeck5
