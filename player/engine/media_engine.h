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
//
// Playback:
// - The timer waits wall time: the queue's delay (media time) divided by the rate. A gap forward
//   in a recording is crossed in at most one second; a late tick is kLateTickMs's.
// - The forward read-ahead is the rate's window (3 s of media at 1x, 12 s at 4x), held to
//   kQueueMemoryLimit. A seek or a change of direction forgets an end an earlier read-ahead met.
//   The reader (engine/queue_reader.h) is woken by every tick, every sound fill and Play. Play,
//   and so a seek while playing and a change of rate or direction, reads only the first frames
//   before the clock starts (kSoundStartMs), then on for kStartCushionMs at most; while they
//   read afresh the reader starts no refill, and Play cuts short a window it reads meanwhile.
// - A change of rate or of direction is one step: ticks, sound and clock stand, the queued sound
//   is dropped, the change is made, and a playing engine plays on from the frame on screen:
//   through the frames queued after it at a new rate without sound, else replayed from it (a
//   new direction, or the sound coming back at 1x: a seek to that picture by its position,
//   CMediaFile::seek_at, or while playing forward past it, seek_after, so it is not shown twice
//   and a second picture of its time is not passed over); a paused one stays paused and shows
//   that frame from the new direction (the Play that brings the sound back seeks to it by its
//   position too). Right after a seek, before a picture at the new place is shown, the change
//   plays on from the place sought (a seek to its time).
// - A paused Seek runs its one-frame tick at once, on the calling thread; its position report
//   (flag 1) is owed until a tick shows a frame, so a Play right after the seek still sends it.
// - Sound plays only at 1x forward: media without video (WAV files) refuse the other rates and
//   backward play (SetRate with an index other than 0 and SetDirection(1) change nothing), so
//   such a file never plays silent without end. A sound the sound layer cannot play (no device;
//   IMA ADPCM, which is not decoded) leaves the file playing as one without sound; a sound file
//   without a sound output stops at once. When one stream ends first the other plays to its end:
//   the engine stops when the video and the sound (after its ring of silence) have both ended.
//   While the sound plays, the picture's clock follows it (kSoundSlackMs): the sound device
//   keeps a pace of its own, and a pause resumes the sound where it stopped. The sound runs on
//   as read while its times run on (times that jitter around the sound's pace, a block stamped
//   early or late, run on too: media/play_timeline.h); a sound started afresh starts at the
//   clock's origin. Each block is played in whole sample frames: the part of one at its end (a
//   stray byte) is left out, so the samples after it keep their bytes' order.
// - Sound that runs short (a gap in the recording, which the read-ahead window ends at; a slow
//   disk; a starved decoder) never plays a block twice: the sound output plays silence where
//   nothing was written in time (audio/dsound_output.h), and what was assembled is written,
//   padded with silence, before the ring runs dry. The sound after it, and sound whose times
//   part from the sound before it (kSoundPlaceMs), is placed by the picture's clock: after
//   silence where it lies ahead (so the sound crosses a gap in the recording with the pictures,
//   in about a second), its part already due passed over where it lies behind.
// - Sound is written only while the engine plays it: Pause, Stop, Seek and the rate and
//   direction changes stop (or pause) the sound output with no fill in flight, and a fill after
//   that writes nothing; once the operation returns, sound_playing is false unless it plays
//   sound again, and no end mark of the old play silences the next one.
// - A recording whose times jump back plays every picture once, in file order (backward in
//   reverse file order), at its pace, on the queue's play times (media/play_timeline.h), which
//   never fall back forward and never rise backward: the clock runs on them (backward on below
//   0; reverse play ends at the start of the media, which the queue finds), the window is told
//   the second of the frame on screen in the recording's own time, the duration runs from the
//   first time to the latest the file holds (media_file.h: get_latest_time; never negative, so
//   the seek bar stays enabled where the times fall below the first), and a seek to a time the
//   file holds twice lands on one of its pictures of that time (the media file's seek says
//   which: media/kv3_media_file.h), the timeline starting afresh there.
// - A play whose remaining sound fits in the sound output's prefill (two segments, from less than
//   3/8 s before the end) still ends: the output keeps the state of the last data written
//   through its start, so the ring of silence after it is recorded and the end reported.
// - Running out of memory while playing is no end of the media, in either direction and at any
//   rate: a frame, a decoding library, a packet buffer or a seek's search that cannot have it
//   (the media file and the queue say kNoMemory), an allocation that throws in a refill, and the
//   engine's own work on its timer and audio threads, which allocates nothing per picture where
//   it can (the listener lists fire without copying) and ends the play where it cannot (a
//   posted event the poster cannot queue, a listener or filter that throws std::bad_alloc, a
//   timer that cannot be armed). The engine then stops its reads, gives back kMemoryReserve and
//   the read-ahead, and stops, so its state event can be posted when nothing else is left:
//   play_error() kNoMemory. A video whose end comes without one picture read from the file
//   since the open (CMediaQueue::picture_read), whatever the play, ends with kNoPicture.
//
// How it is built: CMediaEngine is a handle on the engine's work and state (MediaEngineCore, in
// media_engine_core.h, which only the engine's own source includes), held with shared
// ownership: every operation holds the core while it runs, so a direct listener may destroy
// the CMediaEngine inside the operation's own event and the operation still finishes in a live
// engine, which then closes. The other way, posting every listener that may destroy or reopen
// the engine and forbidding engine calls inside a callback, would take from the window and
// the tests the direct listener that stops or destroys the engine, which they rely on; so the
// core stays, and this header is the one place the interface is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/window/window_types.h"
#include "player/engine/listener_list.h"
#include "player/filters/image_filter.h"
#include "player/media/media_file.h"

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
    // After those, Play reads on for this long at most (wall time) before the clock starts, so
    // that a reader the machine holds up a moment at the start does not run dry: a few
    // pictures at 4x on a busy machine, the first picture still at once.
    static constexpr int kStartCushionMs = 40;
    // While sound plays at 1x, the picture's clock follows the sound output: a clock found more
    // than kSoundSlackMs outside what the sound device plays now (the span of the output's
    // play-to-write distance before its play cursor: one device period, 21 to 32 ms from 6.4 kHz
    // up, 32 ms at 8 kHz; the cursor moves steadily within the period the device plays, so a
    // clock in step with the device stays inside it without being moved) is set back into the
    // middle of that span, so the picture stays in step with the sound however the device's
    // pace differs from the wall clock's and wherever a pause, a seek or a change left the two.
    // A clock further than kSoundFollowMs from the sound is not followed: that is no drift but
    // sound and pictures whose times part (a gap in the recording, crossed in a second by the
    // pictures only).
    static constexpr int kSoundSlackMs = 5;
    static constexpr int kSoundFollowMs = 500;
    // A clock found no more than kSoundDrawMs beyond kSoundSlackMs outside that span (a device
    // whose pace parts a little from the wall clock's: the dummy driver's by about 1 %) is drawn
    // to the middle by kSoundDrawMs a tick instead, so no picture's interval changes by more;
    // one further out is set there at once.
    static constexpr int kSoundDrawMs = 2;
    // Sound placed by the clock (after the sound ran short, or where its times part from the
    // sound before it by more than this) that lies more than kSoundPlaceMs after where the clock
    // puts the sound output's write position comes after silence; more than that before it, its
    // part already due is passed over. The span the clock follows the sound within (half the
    // device's period of at most 32 ms from 6.4 kHz up, and kSoundSlackMs) stays inside it, so
    // sound in step is written as it is.
    static constexpr int kSoundPlaceMs = 30;
    // Bytes an opened media holds back for the end of a play that runs out of memory: given
    // back before the stop, so that its state event can be posted when nothing else is left.
    // Enough for the allocator to map new memory with (64 KiB were trimmed back to the system
    // or taken by the reader, and the event was lost under some limits).
    static constexpr size_t kMemoryReserve = 2u << 20;

    static double RateFactor(int index);
    // The sound's follow (kSoundSlackMs, kSoundFollowMs, kSoundDrawMs): where the picture's
    // clock goes, given the clock, the play time at the sound output's play cursor and the
    // device's span before it (ms). *drawing carries from one tick to the next (false to start).
    static int64_t FollowSound(int64_t clock, int64_t sound, int spanMs, bool* drawing);

    // For tests: called with true when a sound fill begins, before it looks at the engine, and
    // with false when it has ended, on the thread that runs the fill (the audio thread, or the
    // owner's inside Play's prefill). A test holds a fill there to run an operation meanwhile.
    using FillHook = std::function<void(bool begins)>;
    // For tests: called with each media file Open makes, before it opens it (a test installs
    // a decoder of its own there: a slower machine, a count of the pictures decoded).
    using MediaHook = std::function<void(CMediaFile& media)>;
};

class MediaEngineCore;

class CMediaEngine : public MediaEngineTypes {
public:
    explicit CMediaEngine(CallPoster poster = {});
    ~CMediaEngine();
    CMediaEngine(const CMediaEngine&) = delete;
    CMediaEngine& operator=(const CMediaEngine&) = delete;

    // Opens the file (the reader chosen by its extension): paused at its start, or kNoMedia
    // with open_result() telling why not (kNoMemory when memory, or the timer thread that paces
    // the frames, cannot be had).
    void Open(const char* path, HWND window);
    void Play();   // from paused
    void Pause();  // from playing
    void Stop();   // from playing or paused; the file is opened again to play again
    // Seconds and microseconds of media time: 0, kNotPlaying, or the media file's error.
    int Seek(int sec, int usec);
    void SetRate(int index);           // 0 1x, 1 0.25x, 2 0.5x, 3 2x, 4 4x (RateFactor)
    void SetDirection(int direction);  // 0 forward, 1 backward
    // The frame on screen in a PictureFormat, into the caller's buffer; false without one.
    bool GetFrame(int format, uint8_t* destination);
    // From the start time to the latest time the file holds (its end time, unless its times
    // jump back below a time already passed); never negative.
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
    // Times of the frame on screen (for tools and tests); false without one. pts is 64-bit: a
    // KV3 time runs to 2^32 - 1 ms after the base time, and the window's position (its second)
    // is reported from it.
    bool GetFrameTime(int64_t* pts, int* sec, int* usec);
    // True when the media's audio is played through a working sound output.
    bool has_sound();
    // True when the media has a video stream (false for a WAV file).
    bool has_video();
    // True while the sound output plays (1x forward with sound only).
    bool sound_playing();
    // While sound of this play is playing: the play time of the sound the device plays now (the
    // middle of its buffer) and the picture clock's at the same moment, in milliseconds (for
    // tools and tests; on the owner's thread or inside a frame listener). False without it (the
    // picture clock's time is given all the same).
    bool sound_sync(int64_t* sound, int64_t* picture);
    // Bytes of frames held in the read-ahead queue (for measurements).
    size_t queued_bytes();
    // Clock ticks that found no video frame queued although the media went on (measurements).
    int underruns();
    // The allocator of the media's frames (tests make its allocations fail on demand).
    CFrameAllocator& frame_allocator();
    // For tests (MediaEngineTypes::FillHook, MediaHook).
    void set_fill_hook(FillHook hook);
    void set_media_hook(MediaHook hook);

private:
    // Runs an owner's operation on the engine, which it keeps alive until the operation ends.
    // Memory that cannot be had for it (an event the poster cannot queue) ends the play as out
    // of memory; the operation then gives its result type's zero.
    template <typename Operation>
    auto call(Operation operation);

    std::shared_ptr<MediaEngineCore> core_;

public:
    ListenerList<>& stateChangedListeners;
    ListenerList<>& frameReadyListeners;
    ListenerList<int, int>& videoSizeListeners;  // width, height
    ListenerList<>& mediaOpenedListeners;
    // Second as low and high 32-bit halves, then the seek flag.
    ListenerList<uint32_t, uint32_t, uint8_t>& positionListeners;
};
