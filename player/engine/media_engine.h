// CMediaEngine: plays one media file. It opens the file by its extension, keeps a queue of
// decoded frames filled ahead of the play position, paces video against the wall clock with a
// one-shot multimedia timer re-armed for every frame, feeds audio to the sound output from the
// output's notification thread, runs the image filter list over every new video frame and
// converts the frame on screen into the pixel format the presentation asks for.
//
// Contract:
// - Every operation (Open, Play, Pause, Stop, Seek, SetRate, SetDirection, SetFilterList, the
//   listener lists' add and remove, destruction) is called on the owner's thread (the UI
//   thread). The engine itself stops off the owner's thread in one place only, the end of the
//   media (endOfMedia, on the timer or the audio thread), where it runs Stop. Stop's steps are
//   safe on any thread, but the stop is not atomic with an operation of the owner's that runs
//   at the same moment: the state is that of whichever of the two set it last.
// - What a direct listener may do to the engine from inside its call, on whichever thread it
//   runs (the owner's, inside an operation that raised the event, such as a paused Seek's
//   tick; the timer thread; the audio thread): Stop, Pause and the accessors, and destroy the
//   engine. A destruction there lets go of the file, the sound output and the threads once the
//   calls in flight have returned (on the owner's thread when the operation the listener runs
//   in returns; from the timer or the audio thread, on a short thread of the engine's own), and
//   the engine raises no event after it returns. Open from inside a listener call is refused: it
//   changes nothing (the open file stays open); a listener that wants another file posts the
//   Open to the owner's thread.
// - A direct listener never waits for the owner's thread (a lock the owner holds while it calls
//   the engine, a call sent to the window and waited for): the owner's Stop and destruction
//   wait for the listener calls in flight, so they would wait as long as it does, for ever.
// - GetFrame, GetFrameTime, GetVideoSize and the state accessors (state, rate, direction,
//   open_result, play_error, has_sound, has_video, queued_bytes, underruns) may be called from
//   any thread, also from listeners, also while the owner opens another file. GetDuration,
//   GetStartTime, IsSeekable and sound_playing are called on the owner's thread: they use the
//   media file or the sound output, which Open and close replace there.
// - Three threads enter the engine: the owner's, the timer thread (clock ticks: frame ready,
//   position, the end of the video) and the audio thread (the fill routine, the end of the
//   audio; the sound output's prefill runs the fill routine on the owner's thread inside Play).
//   Each event is raised with no lock of the engine held.
// - A listener added with ListenerDelivery::kPosted is called through the poster given at
//   construction (a call queued to the window thread), never on the timer or audio thread:
//   listeners that touch windows are added that way. Frame-ready listeners that draw through
//   the non-blocking surfaces may stay direct (they run on the timer thread).
// - When Stop returns on the owner's thread, no listener call of the engine runs on another
//   thread and none starts there until the next Open: Stop waits for the calls in flight (a
//   frame or position listener on the timer thread, the end of the media's state event on the
//   timer or the audio thread), so every event raised before it has been delivered, or posted.
//   Destruction (and the close of the file that Open begins with) waits the same way. A Stop
//   called on the timer or the audio thread (the end of the media, or a listener that stops the
//   engine) does not wait: its own caller is such a call, and waiting there could close a
//   cycle with the other thread.
// - Destruction stops the clock, ends the audio thread and waits for a tick in flight; it never
//   waits for a posted call. Posted calls that run after the engine is gone are dropped.
// - SetFilterList: after it returns, the engine no longer uses the previous list, which the
//   caller may then free. A tick in flight finishes its frame with the old list first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/sound/dsound.h"
#include "platform/window/window_types.h"
#include "player/audio/dsound_output.h"
#include "player/engine/listener_list.h"
#include "player/engine/queue_reader.h"
#include "player/filters/image_filter.h"
#include "player/media/media_file.h"
#include "player/media/media_queue.h"
#include "player/media/play_clock.h"

// The engine's states, results and constants.
struct MediaEngineTypes {
    enum State : int { kNoMedia = 0, kStopped = 1, kPlaying = 2, kPaused = 3 };
    enum OpenResult : int { kOpened = 0, kOpenRefused = 1, kUnknownType = 4, kNoMemory = 12 };
    // play_error() of a video that ended without one picture that decodes (kNoMemory, above,
    // of a play that ran out of memory).
    static constexpr int kNoPicture = 2;
    enum PictureFormat : int { kYuv420 = 0, kRgb555 = 1, kRgb565 = 2, kRgb24 = 3 };
    static constexpr int kNotPlaying = -102;
    static constexpr int kRates = 5;
    // The forward read-ahead holds at most this many bytes of frames (plus one frame) whatever
    // the rate's window: 64 MiB is 132 pictures of 704 x 480, 1.3 s of wall time at 4x.
    static constexpr size_t kQueueMemoryLimit = 64u << 20;
    // An under-run (no frame queued yet) is tried again after this long.
    static constexpr unsigned kUnderrunRetryMs = 20;
    // A tick that comes late still shows a frame that fell due less than this long ago (wall
    // time), and the frames due after it follow at once: only frames later than that are passed
    // over, so a tick that the machine delays loses no picture.
    static constexpr int kLateTickMs = 40;
    // Before the clock starts with sound, the queue reads this far ahead (media time): the sound
    // output's first two segments (3/16 s each) and the pictures beside them. Without sound
    // only the first frames are read; the reader reads the rest while they play.
    static constexpr int kSoundStartMs = 500;
    // Bytes an opened media holds back for the end of a play that runs out of memory: given
    // back before the stop, so that its state event can be posted when nothing else is left.
    static constexpr size_t kMemoryReserve = 64u << 10;

    static double RateFactor(int index);
};

// The engine's work and state. CMediaEngine owns it with shared ownership: an operation in
// flight holds it too, so a listener that destroys the CMediaEngine inside that operation's
// event leaves the operation a live engine to finish in, which then closes.
class MediaEngineCore : public MediaEngineTypes {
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

    void Open(const char* path, HWND window);
    void Play();
    void Pause();
    void Stop();
    int Seek(int sec, int usec);
    void SetRate(int index);
    void SetDirection(int direction);
    bool GetFrame(int format, uint8_t* destination);
    int GetDuration(int* sec, int* usec);
    int GetStartTime(int* sec, int* usec);
    bool IsSeekable();
    void GetVideoSize(int* width, int* height);
    void SetFilterList(filter_list* list);

    int state();
    int rate();
    int direction();
    int open_result();
    // kNoMemory when the play stopped because memory for a frame could not be had (no end of
    // the media), else 0; set again by Open.
    int play_error();
    // Times of the frame on screen (for tools and tests); false without one.
    bool GetFrameTime(int* pts, int* sec, int* usec);
    // True when the media's audio is played through a working sound output.
    bool has_sound();
    // True when the media has a video stream (false for a WAV file).
    bool has_video();
    // True while the sound output plays (1x forward with sound only).
    bool sound_playing();
    // Bytes of frames held in the read-ahead queue (for measurements).
    size_t queued_bytes();
    // Clock ticks that found no video frame queued although the media went on (measurements).
    int underruns();
    // The allocator of the media's frames (tests make its allocations fail on demand).
    CFrameAllocator& frame_allocator();
    // For tests: called with true when a sound fill begins, before it looks at the engine, and
    // with false when it has ended, on the thread that runs the fill (the audio thread, or the
    // owner's inside Play's prefill). A test holds a fill there to run an operation meanwhile.
    using FillHook = std::function<void(bool begins)>;
    void set_fill_hook(FillHook hook);
    // For tests: called with each media file Open makes, before it opens it (a test installs
    // a decoder of its own there: a slower machine, a count of the pictures decoded).
    using MediaHook = std::function<void(CMediaFile& media)>;
    void set_media_hook(MediaHook hook);

    ListenerList<> stateChangedListeners;
    ListenerList<> frameReadyListeners;
    ListenerList<int, int> videoSizeListeners;  // width, height
    ListenerList<> mediaOpenedListeners;
    // Second as low and high 32-bit halves, then the seek flag.
    ListenerList<uint32_t, uint32_t, uint8_t> positionListeners;

private:
    using Clock = std::chrono::steady_clock;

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
    void fillFirstFrames(int window = 1);
    // A change of rate or direction, one step for both: the play halts where it is (ticks,
    // sound and clock stand; the queued sound is dropped), the change is made, and the play
    // goes on from the frame on screen: replayed from it while playing (a seek to its time, so
    // the first picture at the new rate or direction comes at once and the reader fills the
    // window behind it), shown again from the new direction's read while paused.
    enum class Change { kRate, kDirection };
    void replay(Change change, int value);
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
    bool replayPointLocked(int* sec, int* usec) const;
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
    // media file's (under fillMutex_) and the sound output's (under audioFillMutex_). No lock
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
    // The frame on screen, and the times of the last one shown (kept when a seek drops it).
    MediaFramePtr currentVideo_;
    int lastShownSec_ = 0, lastShownUsec_ = 0;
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
    FillHook fillHook_;         // under mutex_
    MediaHook mediaHook_;       // under mutex_

    // One refill of the queue at a time, and no refill between a clear of the queue and the
    // seek (or re-attach) of the media file.
    std::mutex fillMutex_;

    // The borrowed filter list, held while a frame is filtered.
    std::mutex filterMutex_;
    filter_list* filterList_ = nullptr;
};

class CMediaEngine : public MediaEngineTypes {
public:
    explicit CMediaEngine(CallPoster poster = {});
    ~CMediaEngine();
    CMediaEngine(const CMediaEngine&) = delete;
    CMediaEngine& operator=(const CMediaEngine&) = delete;

    void Open(const char* path, HWND window);
    void Play();
    void Pause();
    void Stop();
    int Seek(int sec, int usec);
    void SetRate(int index);
    void SetDirection(int direction);
    bool GetFrame(int format, uint8_t* destination);
    int GetDuration(int* sec, int* usec);
    int GetStartTime(int* sec, int* usec);
    bool IsSeekable();
    void GetVideoSize(int* width, int* height);
    void SetFilterList(filter_list* list);

    int state();
    int rate();
    int direction();
    int open_result();
    // Why the play stopped short, else 0; set again by Open. kNoMemory: memory could not be
    // had (for a frame, inside a decoding library, for the engine's own work on its timer or
    // audio thread, for a seek's search): no end of the media, in either direction and at any
    // rate. kNoPicture: the video ended and not one of its pictures decodes.
    int play_error();
    // Times of the frame on screen (for tools and tests); false without one.
    bool GetFrameTime(int* pts, int* sec, int* usec);
    // True when the media's audio is played through a working sound output.
    bool has_sound();
    // True when the media has a video stream (false for a WAV file).
    bool has_video();
    // True while the sound output plays (1x forward with sound only).
    bool sound_playing();
    // Bytes of frames held in the read-ahead queue (for measurements).
    size_t queued_bytes();
    // Clock ticks that found no video frame queued although the media went on (measurements).
    int underruns();
    // The allocator of the media's frames (tests make its allocations fail on demand).
    CFrameAllocator& frame_allocator();
    // For tests: see MediaEngineCore::set_fill_hook and set_media_hook.
    void set_fill_hook(MediaEngineCore::FillHook hook);
    void set_media_hook(MediaEngineCore::MediaHook hook);

private:
    // Runs an owner's operation on the engine, which it keeps alive until the operation ends.
    // Memory that cannot be had for it (an event the poster cannot queue) ends the play as out
    // of memory; the operation then gives its result type's zero.
    template <typename Operation>
    auto call(Operation operation) {
        const std::shared_ptr<MediaEngineCore> core = core_;
        MediaEngineCore::Call inFlight(*core);
        try {
            return operation(*core);
        } catch (const std::bad_alloc&) {
            core->endOutOfMemory();
            return decltype(operation(*core))();
        }
    }

    std::shared_ptr<MediaEngineCore> core_;

public:
    ListenerList<>& stateChangedListeners;
    ListenerList<>& frameReadyListeners;
    ListenerList<int, int>& videoSizeListeners;  // width, height
    ListenerList<>& mediaOpenedListeners;
    // Second as low and high 32-bit halves, then the seek flag.
    ListenerList<uint32_t, uint32_t, uint8_t>& positionListeners;
};
