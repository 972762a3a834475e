// CDSoundOutput: the player's sound output, a ring of 16 equal segments (3/16 s each for PCM) in
// one streaming sound buffer, with a notification at the last byte of every segment. It knows
// nothing of frames: its fill listeners write segments through Write when one may be written,
// the last data is padded with silence, and once a whole ring of silence has been written after
// it, the end listeners run. AudioNotifyThread serves the notification event.
//
// The ring never plays a sound twice: what the play cursor has passed is silenced (at the next
// call that reads the cursor: Write, CanWrite, GetAhead), so a ring that is not written in time (a
// sound that runs short, a writer held up) plays silence; and a write position the cursor has
// passed moves to the first segment boundary at or after the write cursor (the device may have
// read the ring up to it), so the next segment written plays next, not in part or a ring later. The
// cursor must be read at least once a ring (the notifications' fills do so each segment): a longer
// pause between reads cannot tell a ring's laps apart.
//
// The device reads the ring a period ahead of the play cursor, and a notification fires as the
// device reads its byte, so the play cursor then stands up to one device period (21 to 32 ms)
// before the segment's end. A ring that ran short up to that end is not yet passed then: the
// segment written at that notification goes to the boundary the device has just read across, and
// its first bytes, up to the part of that period past the boundary, play as silence. That sound
// was due already (placed by the clock after the ring ran short, it is the part passed over);
// moving it to the next boundary instead would leave a segment of silence.
//
// Contract: Write and CanWrite run on the audio thread (through the fill listeners); Play, Pause
// and Stop on any thread. The write position, the state and the end flags are shared under the
// output's lock; listeners are always called with no lock of the output held (Play's prefill on
// the calling thread, the end listeners on the thread whose Write found the end).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sound/dsound.h"
#include "player/engine/listener_list.h"

class CDSoundOutput {
public:
    enum State : int16_t { kStopped = 0, kPlaying = 1, kPaused = 2, kLastDataWritten = 5 };
    enum WriteKind : int { kWriteLast = 2, kWriteFull = 3, kWriteNone = 4 };
    enum WriteResult : int16_t { kNotWritten = 0, kWritten = 1, kNoBuffer = 5 };
    static constexpr int16_t kAlreadyPlaying = 6;
    static constexpr int kSegments = 16;

    CDSoundOutput() = default;
    ~CDSoundOutput();
    CDSoundOutput(const CDSoundOutput&) = delete;
    CDSoundOutput& operator=(const CDSoundOutput&) = delete;

    // 0 or the failing code; the output stays usable (Write/Play answer 5) after a failure.
    HRESULT Init(const WAVEFORMATEX& format, SoundEvent* event, HWND window);
    // Writes one segment at the write position (where it wrote: *offset, if given).
    int16_t Write(const uint8_t* data, unsigned length, int kind, unsigned* offset = nullptr);
    bool CanWrite();
    int16_t Play(DWORD priority, DWORD flags, LONG volume, LONG frequency, LONG pan);
    int16_t Stop();
    int16_t Pause();
    // The buffer's play and write cursors (bytes into the ring): the play cursor moves steadily
    // within the device period being played, and the write cursor lies one period past it, at
    // or past what the device has read; the sound the device plays now lies at most the
    // cursors' distance (one period) before the play cursor (platform/sound/dsound.h). False
    // without a buffer or when they cannot be read.
    bool GetPosition(unsigned* play, unsigned* write);
    // Where the next Write puts its segment (bytes into the ring).
    unsigned WriteOffset();
    // What lies between the play cursor and the write position, with the cursor's moves since
    // the last read taken in; false without a buffer or when the cursor cannot be read.
    struct Ahead {
        unsigned writeAt = 0;  // where the next Write puts its segment
        unsigned lead = 0;     // bytes from the play cursor to writeAt (the ring's at most)
        unsigned written = 0;  // of them, the bytes written last, ending at writeAt; silence before
        unsigned device = 0;   // bytes from the play cursor to the write cursor (the device's)
    };
    bool GetAhead(Ahead* ahead);
    unsigned GetSegmentSize() const { return segmentBytes_; }
    unsigned GetBufferSize() const { return bufferBytes_; }
    unsigned GetBlockAlign() const { return format_.nBlockAlign; }
    // The byte value of silence in the output's format.
    uint8_t GetSilence() const { return format_.wBitsPerSample == 8 ? 0x80 : 0; }
    bool HasBuffer() const { return buffer_ != nullptr; }
    int16_t state();

    // Segment size of the ring for a format: (rate x 3 x block align) / 16, lowered to a
    // multiple of the block alignment.
    static unsigned SegmentSizeFor(const WAVEFORMATEX& format);
    // Where notification i sits: the last byte of segment i.
    static DWORD NotificationOffset(int i, unsigned segment) {
        return static_cast<DWORD>(i * segment + segment - 1);
    }

    ListenerList<> fillListeners;
    ListenerList<> endListeners;

private:
    // Takes in the cursor's move since the last read: silences what it passed, and moves a write
    // position it passed to the segment boundary at or after the write cursor. The caller holds
    // mutex_.
    void settleLocked(unsigned play, unsigned write);
    void silenceLocked(unsigned from, unsigned bytes);

    std::mutex mutex_;
    int16_t state_ = kStopped;
    bool endReported_ = false;
    WAVEFORMATEX format_{};
    std::unique_ptr<IDirectSound> sound_;
    std::unique_ptr<IDirectSoundBuffer> buffer_;
    unsigned bufferBytes_ = 0;
    unsigned segmentBytes_ = 0;
    DWORD capabilities_ = 0;
    unsigned endPosition_ = 0;
    bool endRecorded_ = false;
    unsigned writePosition_ = 0;
    unsigned lastPlay_ = 0;  // the play cursor as last read
    unsigned lead_ = 0;      // Ahead::lead and Ahead::written as of that read
    unsigned written_ = 0;
    bool dataEnded_ = false;
};

// The thread that waits for the output's notification event and runs its fill listeners each
// time it is set. quit() ends it and waits for it; the destructor quits.
class AudioNotifyThread {
public:
    AudioNotifyThread(CDSoundOutput& output, SoundEvent& event);
    ~AudioNotifyThread() { quit(); }
    AudioNotifyThread(const AudioNotifyThread&) = delete;
    AudioNotifyThread& operator=(const AudioNotifyThread&) = delete;

    void quit();
    std::thread::id id() const { return thread_.get_id(); }

private:
    CDSoundOutput& output_;
    SoundEvent& event_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// The thread's procedure: waits on the event until told to quit.
int AudioNotifyThreadProc(CDSoundOutput& output, SoundEvent& event, const std::atomic<bool>& quit);
