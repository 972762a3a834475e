// The media-file interface the playback engine plays every kind of file through, the decoded
// frame record media files hand out, and the frame allocator they share with the engine.
//
// Contract: a media file serialises its own operations (each takes the file's lock), so the
// engine may call it from its UI, timer and audio threads. A frame taken from a media file
// belongs to the caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "player/media/codec.h"
#include "player/media/play_clock.h"

struct mpeg4_decoder;

// Frees a frame's data block the way its allocator made it.
struct FrameBlockDeleter {
    size_t guardedSize = 0;  // 0: made with new[]; otherwise a guarded block of this size
    void operator()(uint8_t* block) const;
};
using FrameBlockPtr = std::unique_ptr<uint8_t[], FrameBlockDeleter>;

// When a decoded picture came out, in a stream that reorders its pictures (B-pictures).
enum class PictureRelease : uint8_t {
    kOwnPacket,  // with its own packet: a B-picture, or any picture of a stream that does not
                 // reorder
    kKeptBack,  // a reference picture kept back, handed out when the next reference packet was read
                // (or at the end of the stream)
    kKeptBackToAKeyFrame,  // the same, handed out when a key frame's packet was read: the last
                           // reference picture of the group before that key frame
};

// One decoded frame. Video: one planar 4:2:0 picture (Y, then U, then V) of width x height x 3/2
// bytes; audio: the packet's bytes.
struct media_frame {
    // Milliseconds (for KV3: relative to the file's base time, up to 2^32 - 1; for KV2:
    // relative to the first record, up to 2^32 s either way): 64 bits, so a time more than
    // 2^31 ms (24.8 days) after the base stays positive.
    int64_t pts = 0;
    int sec = 0;  // absolute time of the frame
    int usec = 0;
    FrameBlockPtr data;
    int size = 0;
    int type = -1;  // -1 just allocated, 0 audio, 1 video
    int key = 0;    // 1 when the packet was a key frame
    // Video: when the picture came out.
    PictureRelease release = PictureRelease::kOwnPacket;
    // The player's time of the frame (milliseconds): pts on a timeline that never falls back,
    // set by the media queue (media/play_timeline); pts where no queue placed it.
    int64_t play = 0;
    // Which picture of the file this is, where its time alone cannot tell (a recording whose
    // clock was set back holds a time more than once): where the file holds the packet whose
    // time the picture carries (KV3: the packet's offset; KV2: its record number), the same
    // however the picture was reached. -1 where the file names none (raw MPEG-4, sound).
    int64_t position = -1;
};

using MediaFramePtr = std::unique_ptr<media_frame>;

enum MediaFrameType : int { kFrameNew = -1, kFrameAudio = 0, kFrameVideo = 1 };

// How a frame allocator makes data blocks: from the heap, or (tests and fuzz targets) each
// block ending at an inaccessible page, so that a write past the end of a picture by the
// decoding library, which the sanitizers do not see, faults at once.
enum class FrameMemory { kHeap, kGuarded };

// Holds only its memory kind; the engine creates one and passes it to every media file it opens.
class CFrameAllocator {
public:
    explicit CFrameAllocator(FrameMemory memory = FrameMemory::kHeap) : memory_(memory) {}
    // A frame with a data block of size bytes; null when memory is exhausted.
    MediaFramePtr alloc_frame(int size);
    void free_frame(MediaFramePtr frame) { frame.reset(); }
    // For tests: the allocations from the n-th on (0 the next one) fail as when memory is
    // exhausted; a negative n lets them succeed again.
    void fail_from(int64_t n);

private:
    FrameMemory memory_;
    std::atomic<int64_t> untilFailure_{-1};  // allocations left before they fail; -1 none fail
};

enum MediaFormatFlags : int { kMediaHasVideo = 1, kMediaHasAudio = 2 };

struct MediaFormat {
    int flags = 0;
    int width = 0;
    int height = 0;
    int codec_data_size = 0;
    const uint8_t* codec_data = nullptr;  // not owned; valid while the file is open
    std::string audio_format_name;        // "S16_LE", "IMA_ADPCM" or empty
    WAVEFORMATEX audio_format{};
};

// What the last read_frame gave: a frame; no frame after passing over kMaxSkippedPackets packets
// that gave none (pictures that failed to decode, packets of streams not played; calling again
// reads on); no frame at the end of the media; no frame at an error that stops reading (it
// sticks: later reads give no frame either, until a seek where the file has them); no frame
// because memory for it could not be had (the media has not ended).
enum class MediaReadState { kFrame, kSkipping, kEnd, kError, kNoMemory };

// Pictures handed to the decoding library, by kind: reference pictures (intra, predicted,
// sprite) and B-pictures. A B-picture passed over, a placeholder that is not coded and a
// picture refused before it reaches the library are none of them.
struct DecodedPictures {
    uint64_t references = 0;
    uint64_t bPictures = 0;
};

class CMediaFile {
public:
    // One read_frame passes over at most this many packets that give no frame, so a damaged
    // file is never decoded whole inside one call (the engine calls it on its timer thread).
    static constexpr int kMaxSkippedPackets = 32;

    explicit CMediaFile(CFrameAllocator& allocator) : allocator_(allocator) {}
    virtual ~CMediaFile() = default;
    CMediaFile(const CMediaFile&) = delete;
    CMediaFile& operator=(const CMediaFile&) = delete;

    virtual bool open(const char* path) = 0;
    // The next frame in file order; null at the end or on an error that stops reading.
    virtual MediaFramePtr read_frame() = 0;
    virtual int get_start_time(int* sec, int* usec) = 0;
    virtual int get_end_time(int* sec, int* usec) = 0;
    // The latest time the file holds: its end time, unless its times jump back (the recorder's
    // clock was set back) and the earlier run reaches further. KV3 and KV2 read the pictures'
    // times after each run's last key frame (KV3: indexed) up to the run's end, for the few runs
    // whose key frames lie latest (kMaxRunsRead in their headers): the latest time of any
    // picture the file holds, short of a hostile file of many runs. The span from the start
    // time to it is the file's duration.
    virtual int get_latest_time(int* sec, int* usec) { return get_end_time(sec, usec); }
    // The time of the last frame read; before the first one, the start time (also after the end
    // time was asked for).
    virtual int get_current_time(int* sec, int* usec) = 0;
    // Every seek starts decoding afresh: the picture the decoder keeps back is dropped, and no
    // picture that depends on a reference from before the seek's key frame is shown. A seek to a
    // time gives first the picture shown at that time, or the first after it: the search reads
    // on past the target's packet until that picture comes out and keeps what it read for
    // read_frame (searchFromKeyFrame, below). A KV2 file's seek to a second does the same.
    virtual int seek(int sec, int usec) = 0;
    // A seek past a picture read from this file (sec, usec: its time; position: its frame's):
    // the next picture read is the one shown after it. A seek by time cannot tell two pictures
    // of one time apart and would give the first of them, so going on after the first would
    // show it again and after the second would pass over none; a millisecond past the time
    // would pass over the second. KV3 and KV2 decode from the key frame at or before the
    // picture's packet up to the picture (a key frame earlier when it does not come out from
    // there: searchPastFromKeyFrame, below) and keep what they read after its packet for
    // read_frame, sound included. A picture without a position, or one the search does not
    // find (its packet failed since): a seek a millisecond past its time, this default.
    virtual int seek_after(int sec, int usec, int64_t position);
    // The same to the picture itself: the next picture read is that one (then reverse play from
    // there ends before it, not before the first picture of its time). Without a position, or
    // when the search does not find it: a seek to its time, this default.
    virtual int seek_at(int sec, int usec, int64_t position);
    // -2 start of the current key-frame group, -1 previous key frame, 0 and 1 next key frame.
    // Going back at the first packet or frame (-2 or -1) fails instead of wrapping to the last
    // key frame, so reverse play ends there. Decoding starts afresh as for a seek.
    virtual int seek_key_frame(int direction) = 0;
    virtual bool is_eof() = 0;
    virtual bool is_seekable() = 0;
    virtual int get_error() = 0;

    MediaReadState read_state() {
        std::lock_guard lock(mutex_);
        return readState_;
    }

    // How many key frames of the played video read_frame has passed over without a frame (a
    // picture that failed to decode), since the file was opened. Reverse play counts the
    // key-frame groups it crossed with it, also those whose pictures it does not show.
    uint64_t key_frames_passed_over() {
        std::lock_guard lock(mutex_);
        return keyFramesPassedOver_;
    }

    // How many key frames of the played video read_frame has read since the file was opened,
    // whatever they gave (a picture, one that came out later or none). Reverse play steps back
    // over as many key frames as a pass read, so it never reads the same group twice.
    uint64_t key_frames_read() {
        std::lock_guard lock(mutex_);
        return keyFramesRead_;
    }

    // The playback clock the frames read are shown against (the media queue sets it for the
    // engine), or null: then every picture is decoded (conversion, capture, tools). While it
    // runs, a B-picture already late by it when its packet is read is passed over undecoded,
    // as one before a seek's target is: it takes its time, and no other picture changes.
    void set_play_clock(const PlayClock* clock) {
        std::lock_guard lock(mutex_);
        playClock_ = clock;
    }

    // Where the play clock stands against this file's times, as the reader of its frames (the
    // media queue) placed them on its timeline: forward (direction 0) a packet of time `from` or
    // later is shown at its time plus `offset`; an earlier one lies behind a jump back of the
    // recording's times that has not been placed yet, and is never late. Backward (1, reverse
    // play) the mirror image: a packet of time `from` or earlier is shown at its time plus
    // `offset`, a later one lies behind a jump not placed yet and is shown after the one of time
    // `from` (the reverse timeline goes on below it): it is judged as that one. The queue sets
    // it back to the file's own times (from the lowest time on, no offset) whenever its reading
    // starts afresh.
    void set_play_time_mapping(int64_t from, int64_t offset, int direction = 0) {
        std::lock_guard lock(mutex_);
        mappedFrom_ = from;
        mappedOffset_ = offset;
        mappedBackward_ = direction != 0;
    }

    // The pictures this file's decoding library has decoded since the file was made (counts that
    // only rise; none for a file without video). A backward pass of the media queue measures the
    // play clock's move per picture decoded with them, and the references a group takes.
    virtual DecodedPictures decoded_pictures() { return {}; }

    // How far the play clock moves on (media ms) before the pictures read from now on reach the
    // queue: a backward pass hands its group over only once it has read all of it. A B-picture
    // that will be late by then is passed over undecoded. 0 (as a new file has): they reach it
    // as they are read.
    void set_late_lead(int64_t milliseconds) {
        std::lock_guard lock(mutex_);
        lateLead_ = milliseconds;
    }

    // For tests: what makes the video decoder at the open, in place of mpeg4_decoder_create
    // (a test wraps a decoding library's driver to count what reaches it).
    void set_decoder_maker(std::function<mpeg4_decoder*()> maker) {
        std::lock_guard lock(mutex_);
        decoderMaker_ = std::move(maker);
    }

    MediaFormat format;

protected:
    // The video decoder for an open: the test's maker's, or mpeg4_decoder_create's.
    mpeg4_decoder* makeDecoder();
    // Whether a picture of media time pts is late by the play clock moved on by the late lead
    // (never without a clock).
    bool lateByPlayClock(int64_t pts) const {
        const bool placed = mappedBackward_ ? pts <= mappedFrom_ : pts >= mappedFrom_;
        if (!playClock_) return false;
        // Backward, a picture behind a jump not placed yet is shown after the last one placed
        // (the reverse timeline goes on below it), with the group that holds it: where that one
        // is late by the time the group is handed over, so is the group's top, and a B-picture
        // decoded would only hand it over later. Never judging it late decoded every one.
        if (!placed && mappedBackward_)
            pts = mappedFrom_;
        else if (!placed)
            return false;
        return playClock_->lateAfter(pts + mappedOffset_, lateLead_);
    }
    // Whether a B-picture of packet time pts, shown at shownAt (no later than pts, but where the
    // times jump back in front of its packet), is late: both times are, so that it is judged
    // by the time nearer the clock's side. Forward that is its packet's time, as before;
    // backward the time it is shown at: in a stream timed in packet order a B-picture is shown
    // a picture's interval before its packet's time, and by that time one the engine still
    // shows (or that is not due yet) would be passed over.
    bool bPictureLate(int64_t pts, int64_t shownAt) const {
        return lateByPlayClock(pts) && lateByPlayClock(shownAt);
    }

    // Runs the steps of an open: running out of memory while opening is a failed open, like
    // any other (the caller reports it the usual way), never an exception through the caller.
    template <typename Steps>
    static bool openGuarded(Steps&& steps) noexcept {
        try {
            return steps();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // A seek to a time decodes from a key frame on. When the first picture that comes out is
    // shown after the target, the pictures up to the target needed pictures of before that key
    // frame (the B-pictures in front of an open group's intra picture, or the group behind a
    // key frame that is a keyed placeholder): the search starts again a key frame earlier, at
    // most kMaxSeekRestarts times. search(key, &firstShown) decodes from that key frame and
    // lowers firstShown to the time of each picture that comes out; it starts at the largest
    // time, so a pass that shows nothing starts a key frame earlier too. earlier(key) is the
    // key frame before, or key itself at the first. False when a search failed.
    static constexpr int kMaxSeekRestarts = 4;
    template <typename Key, typename Search, typename Earlier>
    static bool searchFromKeyFrame(Key key, int64_t target, Search&& search, Earlier&& earlier) {
        for (int attempt = 0;; ++attempt) {
            int64_t firstShown = std::numeric_limits<int64_t>::max();
            if (!search(key, &firstShown)) return false;
            if (firstShown <= target || attempt == kMaxSeekRestarts) return true;
            const Key before = earlier(key);
            if (before == key) return true;
            key = before;
        }
    }

    // A seek past a picture decodes from the key frame at or before the picture's packet until
    // the picture comes out. Where it does not (its references lie before that key frame: a
    // B-picture in front of an open group's intra picture, or a group behind a keyed
    // placeholder) the search starts a key frame earlier, at most kMaxSeekRestarts times.
    // search(key) says whether the picture came out from that key frame (kFailed: the search
    // cannot go on, memory ran out); earlier(key) is the key frame before, or key itself at the
    // first. kNotFound when it never came out.
    enum class PastSearch { kFound, kNotFound, kFailed };
    template <typename Key, typename Search, typename Earlier>
    static PastSearch searchPastFromKeyFrame(Key key, Search&& search, Earlier&& earlier) {
        for (int attempt = 0;; ++attempt) {
            const PastSearch result = search(key);
            if (result != PastSearch::kNotFound) return result;
            const Key before = earlier(key);
            if (attempt == kMaxSeekRestarts || before == key) return PastSearch::kNotFound;
            key = before;
        }
    }

    CFrameAllocator& allocator_;
    std::recursive_mutex mutex_;
    MediaReadState readState_ = MediaReadState::kFrame;
    uint64_t keyFramesPassedOver_ = 0;
    uint64_t keyFramesRead_ = 0;
    const PlayClock* playClock_ = nullptr;  // not owned
    int64_t mappedFrom_ = std::numeric_limits<int64_t>::min();
    int64_t mappedOffset_ = 0;
    int64_t lateLead_ = 0;
    bool mappedBackward_ = false;

private:
    std::function<mpeg4_decoder*()> decoderMaker_;
};

// Media files without an index (raw MPEG-4, WAV): no times and no seeks. The time slots
// answer 0 and write nothing, the seeks answer 0 and move nothing.
class CStreamMediaFile : public CMediaFile {
public:
    using CMediaFile::CMediaFile;
    int get_start_time(int*, int*) override { return 0; }
    int get_end_time(int*, int*) override { return 0; }
    int get_current_time(int*, int*) override { return 0; }
    int seek(int, int) override { return 0; }
    int seek_key_frame(int) override { return 0; }
    bool is_seekable() override { return false; }
    int get_error() override { return 0; }
};

// Writes t milliseconds as seconds and microseconds.
inline void splitMilliseconds(int64_t t, int* sec, int* usec) {
    if (sec) *sec = static_cast<int>(t / 1000);
    if (usec) *usec = static_cast<int>((t % 1000) * 1000);
}
