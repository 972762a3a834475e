// A DirectSound-shaped streaming sound buffer on SDL2 audio: the device object, secondary
// buffers with a play cursor that moves in real time, locked writes and notification positions.
//
// Contract:
// - DirectSoundCreate opens SDL's audio subsystem (whatever SDL_AUDIODRIVER selects; tests use
//   "dummy" and "disk"); without a usable driver it fails with DSERR_NODRIVER and the caller
//   plays without sound. A buffer owns one SDL audio device, opened in the buffer's format:
//   8-bit unsigned or 16-bit signed little-endian PCM, 1 or 2 channels; any other format is
//   DSERR_BADFORMAT.
// - Every method may be called from any thread. SDL's audio callback only copies the ring at the
//   play cursor into SDL's buffer and sets the events of the notification positions it passed;
//   it never calls back into the caller. Notification events are set after the buffer's own
//   lock is released.
// - Lock hands out a private scratch area; Unlock copies it into the ring under the buffer's
//   lock, so a writer never races the callback's reads.
// - Play, Stop and the destructor must not be called while the caller holds a lock that a
//   notification handler needs: they wait for a callback in flight (never for a handler).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/base/hresult.h"
#include "platform/base/wave_format.h"
#include "platform/window/window_types.h"

inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
inline constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
inline constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
inline constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);

enum : DWORD { DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2 };
enum : DWORD {
    DSBCAPS_CTRLFREQUENCY = 0x20,
    DSBCAPS_CTRLPAN = 0x40,
    DSBCAPS_CTRLVOLUME = 0x80,
    DSBCAPS_CTRLPOSITIONNOTIFY = 0x100,
    DSBCAPS_GETCURRENTPOSITION2 = 0x10000,
};
enum : DWORD { DSBPLAY_LOOPING = 1 };
enum : DWORD { DSBSTATUS_PLAYING = 1, DSBSTATUS_LOOPING = 4 };
enum : DWORD { DSBLOCK_FROMWRITECURSOR = 1, DSBLOCK_ENTIREBUFFER = 2 };

// An auto-reset event: Set wakes one Wait (or the next one), then the event is clear again.
class SoundEvent {
public:
    void Set();
    void Wait();

private:
    std::atomic<bool> signalled_ = false;
};

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    SoundEvent* hEventNotify;  // borrowed; must outlive the buffer
};

struct DSBUFFERDESC {
    DWORD dwSize = sizeof(DSBUFFERDESC);
    DWORD dwFlags = 0;
    DWORD dwBufferBytes = 0;
    DWORD dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr;
};

struct DSBCAPS {
    DWORD dwFlags = 0;
    DWORD dwBufferBytes = 0;
};

class SdlSoundBuffer;

class IDirectSoundBuffer {
public:
    ~IDirectSoundBuffer();
    IDirectSoundBuffer(const IDirectSoundBuffer&) = delete;
    IDirectSoundBuffer& operator=(const IDirectSoundBuffer&) = delete;

    HRESULT GetCaps(DSBCAPS* caps);
    // play: where the device plays now. SDL reads the ring one device period at a time (a power
    // of two of at least 256 samples and 1/50 s: 32 ms at 8 kHz); the play cursor stands at the
    // start of the period read last and moves on with the time since that read at the buffer's
    // rate, held at the period's end until the next read (platform/sound/play_cursor.h). So it
    // moves steadily, lies within the period the device plays, is never past what the device
    // has read and never goes back between two reads (until SetCurrentPosition, or a wrap of
    // the ring). write: one device period past the play cursor, at or past where the device
    // reads next, so writing there is safe and the span from play to write is always one period.
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write);
    HRESULT GetStatus(DWORD* status);
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                 DWORD* bytes2, DWORD flags);
    HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2);
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags);
    HRESULT Stop();
    HRESULT SetCurrentPosition(DWORD position);
    HRESULT SetFrequency(DWORD frequency);
    HRESULT SetVolume(LONG volume);
    HRESULT SetPan(LONG pan);
    // The notification interface of the buffer, folded into it: events set when the play
    // cursor passes each offset. Only while stopped.
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions);

private:
    friend class IDirectSound;
    explicit IDirectSoundBuffer(std::unique_ptr<SdlSoundBuffer> impl);
    std::unique_ptr<SdlSoundBuffer> impl_;
};

class IDirectSound {
public:
    ~IDirectSound();
    IDirectSound(const IDirectSound&) = delete;
    IDirectSound& operator=(const IDirectSound&) = delete;

    HRESULT SetCooperativeLevel(HWND window, DWORD level);
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, std::unique_ptr<IDirectSoundBuffer>* out);

private:
    friend HRESULT DirectSoundCreate(const void*, std::unique_ptr<IDirectSound>*, void*);
    IDirectSound() = default;
};

// device must be null (the default device); outer must be null.
HRESULT DirectSoundCreate(const void* device, std::unique_ptr<IDirectSound>* out, void* outer);
