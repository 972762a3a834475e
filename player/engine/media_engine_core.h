// MediaEngineCore: the playback engine's work and state behind CMediaEngine's handle
// (media_engine.h says what the engine does and promises; this header how). Included by the
// engine's own source only.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/dsound.h"
#include "player/audio/dsound_output.h"
#include "player/engine/listener_list.h"
#include "player/engine/media_engine.h"
#include "player/engine/queue_reader.h"
#include "player/filters/image_filter.h"
#include "player/media/media_file.h"
#include "player/media/media_queue.h"
#include "player/media/play_clock.h"

// CMediaEngine owns the core with shared ownership: an operation in flight holds it too, so a
// listener that destroys the CMediaEngine inside that operation's event leaves the operation a
// live engine to finish in, which then closes.
class MediaEngineCore : public MediaEngineTypes {
    friend class CMediaEngine;  // its queries read the state below themselves

public:
    explicit MediaEngineCore(CallPoster poster);
    ~MediaEngineCore();
    MediaEngineCore(const MediaEngineCore&) = delete;
    MediaEngineCore& operator=(const MediaEngineCore&) = delete;

    // An owner's operation in flight on the calling thread, from its start to its end.
    class Call {
    public:
        explicit Call(MediaEngineCore& core) : core_(core) { core_.enterCall(); }
        ~Call() { core_.leaveCall(); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        MediaEngineCore& core_;
    };
    // Where the close of an engine whose owner let it go is done.
    enum class Release { kCloseNow, kCloseWhenTheCallEnds, kCloseOnAThreadOfItsOwn };
    // The owner lets the engine go: from here on, ticks and fills return at once and the
    // engine raises no event; the result says where the close may run from this thread.
    Release release();
    // False inside a call of the engine (a listener's, a tick, a fill) and on the timer and
    // the audio thread: an Open there would close the file under the call in flight.
    bool mayCloseHere();
    void close();

    // CMediaEngine's operations of the same names (media_engine.h), and what the engine runs
    // itself: the end of the media stops, a seek plays on, a replay seeks.
    void Open(const char* path, HWND window);
    void Play();
    void Pause();
    void Stop();
    // The host's seek: until a picture at the new place is shown, that place is the one a
    // change of rate or direction replays from.
    int Seek(int sec, int usec);
    // A seek of the engine's own (a replay, the sound brought back), from the picture shown
    // last or the place sought. keysAhead: key frames the read-ahead has read past it
    // (CMediaQueue::KeyFramesQueued), which the media file steps back over before it seeks.
    // picture (a replay turned while playing): the seek goes to that picture
    // (CMediaFile::seek_at) or, past, on after it (CMediaFile::seek_after), not to the time.
    struct ShownPicture {
        int sec = 0, usec = 0;
        int64_t position = -1;  // media_frame::position
        // False for a place sought where no picture has been shown yet: a replay goes to its
        // time (its picture is shown first, whichever way), not to a picture by position.
        bool shown = true;
    };
    int seekTo(int sec, int usec, int keysAhead, const ShownPicture* picture = nullptr,
               bool past = false);
    void SetRate(int index);
    void SetDirection(int direction);

    ListenerList<> stateChangedListeners;
    ListenerList<> frameReadyListeners;
    ListenerList<int, int> videoSizeListeners;  // width, height
    ListenerList<> mediaOpenedListeners;
    // Second as low and high 32-bit halves, then the seek flag.
    ListenerList<uint32_t, uint32_t, uint8_t> positionListeners;

private:
    using Clock = std::chrono::steady_clock;
    // A sound format: bytes a second, bytes a sample frame (every length written is a whole
    // number of them) and the byte that is silence.
    struct SoundFormat {
        unsigned bytesPerSecond = 0;
        unsigned blockAlign = 1;
        uint8_t silence = 0;
    };

    static void VideoTimerProc(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    static void OnSoundFill(void* engine);
    static void OnSoundEnd(void* engine);

    // A tick called directly (not by the timer) runs with this id in timerId_.
    static constexpr UINT kDirectTick = 0;
    // The tick; memory that cannot be had for its work ends the play (endOutOfMemory).
    void OnVideoTick(UINT timerId);
    void tick(UINT timerId);

public:
    // Memory could not be had for the play's own work (a listener's call, a posted event, the
    // filters, the timer): the play stops as out of memory, its read-ahead given back first.
    void endOutOfMemory();

private:
    // Open's steps after the reset; they may throw when memory or threads run out.
    void openMedia(const char* path, HWND window);
    // Drops what a failed openMedia made: the open failed for want of memory.
    void failOpen();
    void FillAudio();
    void fillAudioSegments();
    // Stops the sound output with no fill in flight (see audioFillMutex_); with dropAudio also
    // turns the queue's sound off, as a change of rate or direction does.
    void stopSound(bool dropAudio);
    // Refills the queue (the reader's work, one refill at a time); true while it is still short.
    bool FillMediaQueue();
    // Reads the first frames only (the window given), on the calling thread.
    // With cushion (a Play), then frames beyond them for kStartCushionMs at most.
    void fillFirstFrames(int window = 1, bool cushion = false);
    // A change of rate or direction, one step for both: the play halts where it is (ticks,
    // sound and clock stand; the queued sound is dropped), the change is made, and the play
    // goes on from the frame on screen: while playing, through the frames queued after it at a
    // new rate without sound, else replayed from it (a seek to its time, so the first picture
    // at the new direction, or with the sound back, comes at once and the reader fills the
    // window behind it); shown again from the new direction's read while paused.
    enum class Change { kRate, kDirection };
    void replay(Change change, int value);
    // Key frames read ahead of the frame on screen (forward; 0 backward), with no refill in
    // flight: the replay's seek steps back over them (Seek's keysAhead).
    int keyFramesReadAhead();
    // While an owner's operation reads the queue afresh (a seek, a change of rate or
    // direction), the reader starts no refill: one it started then would read a window from
    // the old place first. A refill in flight ends at the operation's clear of the queue. The
    // reader is woken when the last hold ends.
    class ReadsHeld {
    public:
        explicit ReadsHeld(MediaEngineCore& core) : core_(core) { ++core_.readsHeld_; }
        ~ReadsHeld() {
            if (--core_.readsHeld_ == 0 && core_.reader_) core_.reader_->wake();
        }
        ReadsHeld(const ReadsHeld&) = delete;
        ReadsHeld& operator=(const ReadsHeld&) = delete;

    private:
        MediaEngineCore& core_;
    };
    void enterCall();
    void leaveCall();
    bool mayCloseHereLocked() const;
    // The end of the media: the video ended with no sound playing on (a tick, on the timer
    // thread) or the sound played out its ring of silence after the video had ended (the fill
    // routine, on the audio thread or in Play's prefill). The one place where the engine stops
    // itself, off the owner's thread; it does what Stop does.
    void endOfMedia();
    void killTimer();
    // Arms the one-shot timer; the caller holds mutex_. False when no timer can be had.
    bool armTimerLocked(unsigned delay);
    int64_t targetLocked();
    void setClockOriginLocked();
    // Hands the clock to the readers: running from the origin while playing, else standing
    // (no picture is late). Called wherever the state, the origin, the rate or the direction
    // changes, once the origin is set again.
    void publishClockLocked();
    bool audioWantedLocked() const;
    // The play time of the sound at the output's play cursor and the span the device plays out
    // before it (ms); false unless sound of this play is playing there.
    bool soundPositionLocked(int64_t* play, int* spanMs);
    // While sound plays: sets the clock back into what the sound device plays now (see
    // kSoundSlackMs).
    void followSoundLocked();
    int64_t soundMs(unsigned bytes) const;
    int64_t soundUs(unsigned bytes) const;
    // The bytes of a block of `bytes` that hold whole sample frames.
    int wholeSoundBytes(int bytes) const;
    unsigned soundBytes(int64_t us) const;  // whole sample frames
    // The fill's assembly of one segment in staging_ (under audioFillMutex_ and mutex_): the
    // sound runs on as read while its times run on; after the sound ran short, or where its
    // times part from the sound before it, it is placed by the clock at the output's write
    // position (kSoundPlaceMs): its part already due is passed over, and silence leads up to it
    // within the segment; *later when it lies beyond the segment (it waits, and is placed again
    // at the next fill). kQueueOk with the segment full or *later, else the take's result (an
    // under-run keeps what was assembled).
    int assembleSoundLocked(const CDSoundOutput::Ahead& ahead, bool* later);
    void placeSilenceLocked(unsigned bytes);
    void notePieceLocked(int64_t play);
    // Forgets the play times of the ring's segments that hold no sound written since the play
    // cursor passed them (played out, silence now). Under mutex_.
    void forgetPlayedSegmentsLocked(const CDSoundOutput::Ahead& ahead);
    bool replayPointLocked(ShownPicture* picture) const;
    void firePosition(int64_t second, uint8_t seek);
    void fireState();
    // A listener call in flight: the calling thread raises events of the engine from
    // beginRaisingLocked (under mutex_, with the check that the events are still due) to
    // endRaising.
    void beginRaisingLocked();
    void endRaising();
    // The same as a scope: made before the caller takes mutex_, so that it ends (also when an
    // allocation throws) with the lock released.
    class RaisingScope {
    public:
        explicit RaisingScope(MediaEngineCore& core) : core_(core) {}
        ~RaisingScope() { end(); }
        RaisingScope(const RaisingScope&) = delete;
        RaisingScope& operator=(const RaisingScope&) = delete;
        void beginLocked() {
            core_.beginRaisingLocked();
            begun_ = true;
        }
        void end() {
            if (begun_) core_.endRaising();
            begun_ = false;
        }

    private:
        MediaEngineCore& core_;
        bool begun_ = false;
    };
    // Waits until no other thread raises events of the engine; returns at once on a thread
    // inside a tick, a fill or a listener call of the engine. The caller holds no lock.
    void waitForListeners();
    void applyFilters(media_frame& frame);
    // Waits until a tick in flight on the timer thread has ended; false when the timer thread
    // cannot run (no timer can be set).
    bool waitForTimerThread();
    template <typename T>
    T readLocked(const T& field) {
        std::lock_guard lock(mutex_);
        return field;
    }

    // Lock order: audioFillMutex_ before mutex_ (the fill routine, and the operations that drop
    // the sound it assembled). fillMutex_ and filterMutex_ are taken with no other lock of the
    // engine held. Below them come the queue's own locks (under mutex_ and fillMutex_), the
    // media file's (under fillMutex_) and the sound output's (under audioFillMutex_; its
    // cursors are read under mutex_ too, where the clock follows the sound). No lock
    // of the engine is held while an event is raised, while a timer is killed off the timer
    // thread (timeKillEvent waits for its tick in flight) or while the sound output is played
    // (its prefill runs the fill routine). It is stopped (stopSound) and paused under
    // audioFillMutex_ only: a fill in flight ends before the stop rewinds what it wrote, and a
    // later fill finds the sound not wanted and writes nothing.

    CallPoster poster_;  // fixed at construction

    // The media and its readers, made by Open and dropped by close on the owner's thread while
    // no tick can run and the audio thread does not (close stops the clock, ends the audio
    // thread and waits for the tick in flight first; Open makes them before it arms the first
    // tick or starts the audio thread). The owner's thread, the ticks and the fill routine use
    // them without a lock; media_ and queue_ are also replaced under mutex_, and other threads
    // (GetFrame, GetVideoSize, queued_bytes) use them under it.
    CFrameAllocator allocator_;
    // The clock as the readers see it: the queue hands it to the media file, which passes over
    // B-pictures it has passed, and the forward refill stops at a frame it has passed. Set
    // under mutex_ (its own lock is taken under every other); it outlives the media and queue.
    PlayClock playClock_;
    std::unique_ptr<CMediaFile> media_;
    std::unique_ptr<CMediaQueue> queue_;
    // Tops the queue up on a thread of its own, woken by the ticks, the sound fills and Play.
    std::unique_ptr<QueueReader> reader_;
    std::atomic<int> readsHeld_{0};  // ReadsHeld on the owner's thread; the reader reads it
    // The play ran out of memory: no refill reads any more (until the next Open), so what the
    // engine gives back is left for its stop.
    std::atomic<bool> readsEnded_{false};
    SoundEvent soundEvent_;
    std::unique_ptr<CDSoundOutput> output_;
    std::unique_ptr<AudioNotifyThread> audioThread_;
    std::unique_ptr<uint8_t[]> staging_;  // one sound segment; its bytes under audioFillMutex_
    std::unique_ptr<uint8_t[]> memoryReserve_;  // kMemoryReserve bytes, under mutex_

    // What the opened media holds, written by Open under mutex_ before any tick or fill runs
    // and not changed until the next Open: the owner's thread reads it without the lock, the
    // others under it.
    bool hasVideo_ = false;
    bool playableAudio_ = false;  // the audio goes to a sound output that was created

    // The play state, shared by the three threads.
    std::mutex mutex_;
    int state_ = kNoMedia;
    int openResult_ = kOpenRefused;
    int playError_ = 0;
    int rate_ = 0;
    int direction_ = 0;
    bool closing_ = false;           // close has begun: ticks and fills return at once
    uint64_t epoch_ = 0;             // bumped by every change that makes a tick's frame stale
    UINT timerId_ = 0;               // the armed tick's timer; a tick with another id is stale
    bool showOnce_ = false;          // the next tick shows one frame while paused (a paused seek)
    bool seekPositionOwed_ = false;  // a paused seek's position report (flag 1) is not sent yet
    // The clock: media time basePosition_ at wall time baseWall_, scaled by the rate.
    int64_t basePosition_ = 0;
    Clock::time_point baseWall_;
    int64_t lastSecond_ = 0;  // the second last reported to the position listeners
    // The frame on screen, and the time and position of the last one shown (kept when a seek
    // drops it).
    MediaFramePtr currentVideo_;
    ShownPicture lastShown_;
    bool lastShownValid_ = false;
    // The streams' ends.
    bool videoDone_ = true;
    bool audioDone_ = true;       // the queue has no more sound to give
    bool soundEnded_ = false;     // the sound output has played out its data
    bool audioAccepted_ = false;  // the queue keeps the audio frames it reads
    int underruns_ = 0;           // ticks that found no video frame queued
    // The threads raising events now, once per call in flight (a listener's call may raise
    // another on the same thread); raisingEnded_ is told when one ends.
    std::vector<std::thread::id> raising_;
    std::condition_variable raisingEnded_;
    std::thread::id audioThreadId_;  // the opened media's audio thread, none without one
    // The threads in an owner's operation now (Call), once per call in flight; callsEnded_ is
    // told when one ends. After release, closeOnLeave_: the owner's thread closes the engine
    // when its outermost call ends.
    std::vector<std::thread::id> calls_;
    std::condition_variable callsEnded_;
    bool closeOnLeave_ = false;

    // The sound the fill routine assembles into staging_. audioFillMutex_ holds one fill
    // routine at a time (the audio thread's and Play's prefill), and keeps the fill and a stop
    // of the sound output apart; the sound frame being copied
    // and its offset are written under both audioFillMutex_ and mutex_, so either lock reads
    // them (Play reads the frame's time under mutex_).
    std::mutex audioFillMutex_;
    MediaFramePtr pendingAudio_;
    int pendingAudioOffset_ = 0;
    unsigned stagingFill_ = 0;  // bytes of staging_ assembled, under audioFillMutex_
    // The sound in the output's ring, which the clock follows: for each segment the play time
    // of its first byte (kNoSound: none of this play's, or sound whose times do not run on
    // through the segment) and its bytes of sound. Written by the fill (stagingPlay_: the
    // staging's first byte) under audioFillMutex_ and mutex_, emptied when the output stops.
    static constexpr int64_t kNoSound = INT64_MIN;
    struct RingSegment {
        int64_t play = kNoSound;
        unsigned bytes = 0;
    };
    std::array<RingSegment, CDSoundOutput::kSegments> ring_{};
    int64_t stagingPlay_ = kNoSound;
    // Where the assembled sound has come to (µs of play time; kNoSound before the first frame of
    // a play), whether the ring ran short since (the next sound is then placed by the clock), and
    // whether this play has written sound yet. Under audioFillMutex_ (and mutex_ where the fill
    // assembles).
    int64_t soundNextUs_ = kNoSound;
    bool soundShort_ = false;
    bool soundBegun_ = false;
    // The clock is being drawn to the middle of the sound device's span (kSoundDrawMs). Under
    // mutex_.
    bool soundDrawing_ = false;
    SoundFormat sound_;    // the opened media's, fixed by Open
    FillHook fillHook_;    // under mutex_
    MediaHook mediaHook_;  // under mutex_

    // One refill of the queue at a time, and no refill between a clear of the queue and the
    // seek (or re-attach) of the media file.
    std::mutex fillMutex_;

    // The borrowed filter list, held while a frame is filtered.
    std::mutex filterMutex_;
    filter_list* filterList_ = nullptr;
};
