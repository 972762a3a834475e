/*
 * Builds the DirectSound-shaped buffer on one SDL audio device per buffer. SdlSoundBuffer keeps
 * the ring, a scratch area for locked writes, the notification positions and a PlayCursor, all
 * behind one mutex. The owner writes through lock and unlock, which copy the scratch into the
 * ring. SDL's callback runs fill, which copies the ring from the cursor's next() position into
 * SDL's stream, collects the events of the offsets it passes, hands the span it read to the
 * cursor, and sets those events once the mutex is released. IDirectSoundBuffer only forwards to
 * it, and IDirectSound brackets the audio subsystem between DirectSoundCreate and its destructor.
 */
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/sound/dsound.h"
#include "platform/sound/play_cursor.h"

namespace {

// SDL counts its subsystem initialisations; this lock only keeps two first calls apart.
std::mutex& sdlInitMutex() {
    // A function-local static is built on first use, so the mutex exists before the first
    // subsystem call from any thread.
    static std::mutex mutex;
    return mutex;
}

bool openAudioSubsystem() {
    std::lock_guard lock(sdlInitMutex());
    // The process keeps its own signal handling: SDL would turn SIGINT and SIGTERM into events
    // that nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL_InitSubSystem returns 0 on success, and anything else becomes DSERR_NODRIVER in
    // DirectSoundCreate.
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void closeAudioSubsystem() {
    std::lock_guard lock(sdlInitMutex());
    // Each IDirectSound destructor makes one quit, which balances the one init of its
    // DirectSoundCreate.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// A device period of at least 1/50 s and 256 samples, a power of two as SDL likes it: 32 ms at
// 8 and 16 kHz, 23 ms at 11.025, 22.05 and 44.1 kHz, 21 ms at 48 kHz (longer below 6.4 kHz).
Uint16 deviceSamples(uint32_t rate) {
    // Trace at 44100 Hz: rate/50 is 882, so 256 doubles to 512 and then to 1024, where the loop
    // stops. At 192000 Hz it ends at the 4096 cap.
    Uint16 samples = 256;
    while (samples < 4096 && samples < rate / 50) samples = static_cast<Uint16>(samples * 2);
    return samples;
}

}  // namespace

// The flag is stored before notify_one, so a waiter that wakes finds it true.
void SoundEvent::Set() {
    signalled_.store(true);
    signalled_.notify_one();
}

void SoundEvent::Wait() {
    // Taking the signal clears it; a Set after a take that found none ends the wait.
    while (!signalled_.exchange(false)) signalled_.wait(false);
}

// The ring and its cursors; SDL's callback reads it, the owner writes it through Lock/Unlock.
class SdlSoundBuffer {
public:
    // The block size given to the cursor is raised to at least 1 because the constructor runs
    // before open() validates the format, and the cursor takes the remainder by it.
    SdlSoundBuffer(DWORD flags, DWORD bytes, const WAVEFORMATEX& format)
        : flags_(flags),
          ring_(bytes),
          format_(format),
          cursor_(bytes, format.nSamplesPerSec * format.nBlockAlign,
                  std::max<uint32_t>(format.nBlockAlign, 1)) {}

    ~SdlSoundBuffer() {
        // device_ stays 0 when open() failed, so there is nothing to close.
        if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a callback in flight
    }

    HRESULT open() {
        // The rules are PCM only, 1 or 2 channels, 1 kHz to 192 kHz, 8 or 16 bits, and nBlockAlign
        // equal to channels times bytes per sample. For example, 16-bit stereo needs 4.
        if (format_.wFormatTag != WAVE_FORMAT_PCM || format_.nChannels < 1 ||
            format_.nChannels > 2 || format_.nSamplesPerSec < 1000 ||
            format_.nSamplesPerSec > 192000 ||
            (format_.wBitsPerSample != 8 && format_.wBitsPerSample != 16) ||
            format_.nBlockAlign != format_.nChannels * format_.wBitsPerSample / 8)
            return DSERR_BADFORMAT;
        // 8-bit PCM is unsigned, so its silence is mid-scale 0x80; 16-bit signed silence is 0. The
        // ring starts out silent.
        silence_ = format_.wBitsPerSample == 8 ? 0x80 : 0;
        std::fill(ring_.begin(), ring_.end(), silence_);
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(format_.nSamplesPerSec);
        wanted.format = format_.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        wanted.channels = static_cast<Uint8>(format_.nChannels);
        wanted.samples = deviceSamples(format_.nSamplesPerSec);
        wanted.callback = &SdlSoundBuffer::callback;
        // The callback reaches the buffer through this pointer. The object sits behind a
        // unique_ptr, so handing the pointer on never moves it.
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        // No allowed changes: SDL converts to the device's own format itself.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device_ == 0) return DSERR_NODRIVER;
        // obtained.size holds one period's bytes: 256 samples × 2 bytes = 512 at 8 kHz mono
        // 16-bit, which is the play-to-write distance.
        deviceBytes_ = obtained.size;
        return DS_OK;
    }

    HRESULT caps(DSBCAPS* out) {
        if (!out) return DSERR_INVALIDPARAM;
        out->dwFlags = flags_;
        out->dwBufferBytes = static_cast<DWORD>(ring_.size());
        return DS_OK;
    }

    HRESULT position(DWORD* play, DWORD* write) {
        std::lock_guard lock(mutex_);
        // at() also raises the cursor's reported position, so even a read changes state and needs
        // the lock.
        const DWORD at = cursor_.at(PlayCursor::Clock::now());
        if (play) *play = at;
        if (write) *write = writeCursorLocked(at);
        return DS_OK;
    }

    HRESULT status(DWORD* out) {
        if (!out) return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        DWORD flags = 0;
        if (playing_) flags = DSBSTATUS_PLAYING | (looping_ ? DWORD{DSBSTATUS_LOOPING} : 0u);
        *out = flags;
        return DS_OK;
    }

    HRESULT lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                 DWORD* bytes2, DWORD flags) {
        if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        const DWORD size = static_cast<DWORD>(ring_.size());
        if (flags & DSBLOCK_FROMWRITECURSOR)
            offset = writeCursorLocked(cursor_.at(PlayCursor::Clock::now()));
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        // Only one lock may be open at a time; locked_ stays set until a matching unlock.
        if (offset >= size || bytes == 0 || bytes > size || locked_) return DSERR_INVALIDPARAM;
        lockOffset_ = offset;
        // Trace: ring 16000, offset 15000, bytes 2000 gives first = 1000, so part1 covers 1000
        // bytes and part2 the other 1000. Both parts point into one contiguous scratch.
        const DWORD first = std::min(bytes, size - offset);
        // The scratch is filled with silence first, so any bytes the caller leaves unwritten reach
        // the ring as silence.
        scratch_.assign(bytes, silence_);
        locked_ = true;
        *part1 = scratch_.data();
        *bytes1 = first;
        if (part2) *part2 = first < bytes ? scratch_.data() + first : nullptr;
        if (bytes2) *bytes2 = bytes - first;
        return DS_OK;
    }

    HRESULT unlock(void* part1, DWORD bytes1, DWORD bytes2) {
        std::lock_guard lock(mutex_);
        // Only part1 is checked against the scratch; part2 always lies inside it.
        if (!locked_ || part1 != scratch_.data() || bytes1 + bytes2 > scratch_.size())
            return DSERR_INVALIDPARAM;
        locked_ = false;
        const DWORD size = static_cast<DWORD>(ring_.size());
        // The modulo wraps the copy to the start of the ring. With lockOffset_ 15000 and i = 1000,
        // the byte lands at index 0.
        for (DWORD i = 0; i < bytes1 + bytes2; ++i) ring_[(lockOffset_ + i) % size] = scratch_[i];
        return DS_OK;
    }

    HRESULT play(DWORD flags) {
        {
            std::lock_guard lock(mutex_);
            // Play leaves the cursor where it is; the next callback reads from next().
            playing_ = true;
            looping_ = (flags & DSBPLAY_LOOPING) != 0;
        }
        // This call is outside mutex_ because pausing or resuming waits for a callback in flight,
        // and that callback takes mutex_ in fill.
        SDL_PauseAudioDevice(device_, 0);
        return DS_OK;
    }

    HRESULT stop() {
        // Pausing waits for a callback in flight; the ring's lock is not held meanwhile.
        SDL_PauseAudioDevice(device_, 1);
        std::lock_guard lock(mutex_);
        playing_ = false;
        return DS_OK;
    }

    HRESULT setPosition(DWORD position) {
        std::lock_guard lock(mutex_);
        if (position >= ring_.size()) return DSERR_INVALIDPARAM;
        // set() empties the period, so next() equals position and the next callback reads from
        // there.
        cursor_.set(position);
        return DS_OK;
    }

    HRESULT setNotifications(DWORD count, const DSBPOSITIONNOTIFY* positions) {
        if (!(flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) return DSERR_CONTROLUNAVAIL;
        if (count > 0 && !positions) return DSERR_INVALIDPARAM;
        std::lock_guard lock(mutex_);
        if (playing_) return DSERR_INVALIDCALL;
        // Every entry is checked before anything is assigned, so a bad entry leaves the old list
        // in place. A count of 0 clears the list.
        for (DWORD i = 0; i < count; ++i)
            if (positions[i].dwOffset >= ring_.size() || !positions[i].hEventNotify)
                return DSERR_INVALIDPARAM;
        notifications_.assign(positions, positions + count);
        return DS_OK;
    }

    DWORD flags() const { return flags_; }
    uint32_t rate() const { return format_.nSamplesPerSec; }

private:
    static void SDLCALL callback(void* user, Uint8* stream, int length) {
        // SDL calls a plain function; the userdata set in open() leads back to the buffer.
        static_cast<SdlSoundBuffer*>(user)->fill(stream, static_cast<size_t>(length));
    }

    // One device period past the play cursor: at or past where the device reads next.
    DWORD writeCursorLocked(DWORD play) const {
        // Example at 8 kHz mono 16-bit: deviceBytes_ is 512, so a play cursor at 15800 in a
        // 16000-byte ring gives a write cursor of 312.
        return static_cast<DWORD>((play + deviceBytes_) % ring_.size());
    }

    void fill(Uint8* stream, size_t length) {
        // At most 64 events are gathered per callback, so they can be set after the lock is
        // dropped.
        SoundEvent* passed[64];
        size_t passedCount = 0;
        {
            std::lock_guard lock(mutex_);
            const size_t size = ring_.size();
            if (!playing_) {
                // A stopped buffer gives SDL pure silence and hands nothing to the cursor, so the
                // cursor holds still.
                std::memset(stream, silence_, length);
                return;
            }
            // Reading resumes at the end of the previous period, so periods follow one another
            // without gaps.
            DWORD play = cursor_.next();
            size_t done = 0;
            while (done < length) {
                // A run ends at the ring's end, so memcpy never has to wrap. A longer request
                // loops for the rest from index 0.
                const size_t run = std::min(length - done, size - play);
                std::memcpy(stream + done, ring_.data() + play, run);
                for (const DSBPOSITIONNOTIFY& n : notifications_) {
                    // ahead is the forward distance from play to the offset. Trace: offset 3999,
                    // play 3584, size 16000 gives 415, which is under a 512-byte run, so the event
                    // fires.
                    const size_t ahead = (n.dwOffset + size - play) % size;
                    if (ahead < run && passedCount < std::size(passed))
                        passed[passedCount++] = n.hEventNotify;
                }
                done += run;
                play = static_cast<DWORD>((play + run) % size);
                // Without looping, playback ends at the ring's end: the rest of the stream is
                // silent and GetStatus then reports stopped.
                if (play == 0 && !looping_) {
                    std::memset(stream + done, silence_, length - done);
                    playing_ = false;
                    break;
                }
            }
            // done counts only what was read from the ring, which is less than length when
            // playback ended. That amount is the period the cursor then walks over.
            cursor_.handOver(static_cast<uint32_t>(done), PlayCursor::Clock::now());
        }
        // Setting the events outside the lock lets a woken waiter call GetCurrentPosition at once
        // without blocking on mutex_.
        for (size_t i = 0; i < passedCount; ++i) passed[i]->Set();
    }

    const DWORD flags_;
    // Guards the ring, scratch, notifications, cursor and the lock and play flags against the
    // callback thread.
    std::mutex mutex_;
    std::vector<uint8_t> ring_;
    std::vector<uint8_t> scratch_;
    std::vector<DSBPOSITIONNOTIFY> notifications_;
    WAVEFORMATEX format_;
    SDL_AudioDeviceID device_ = 0;
    // One device period in bytes, from open(); the write cursor stays this far past the play
    // cursor.
    uint32_t deviceBytes_ = 0;
    PlayCursor cursor_;
    // The ring offset where unlock copies the scratch.
    DWORD lockOffset_ = 0;
    bool locked_ = false;
    bool playing_ = false;
    bool looping_ = false;
    uint8_t silence_ = 0;
};

IDirectSoundBuffer::IDirectSoundBuffer(std::unique_ptr<SdlSoundBuffer> impl)
    : impl_(std::move(impl)) {}
IDirectSoundBuffer::~IDirectSoundBuffer() = default;

HRESULT IDirectSoundBuffer::GetCaps(DSBCAPS* caps) { return impl_->caps(caps); }
HRESULT IDirectSoundBuffer::GetCurrentPosition(DWORD* play, DWORD* write) {
    return impl_->position(play, write);
}
HRESULT IDirectSoundBuffer::GetStatus(DWORD* status) { return impl_->status(status); }
HRESULT IDirectSoundBuffer::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1,
                                 void** part2, DWORD* bytes2, DWORD flags) {
    return impl_->lock(offset, bytes, part1, bytes1, part2, bytes2, flags);
}
// part2 is dropped because it always points inside the one scratch that part1 starts.
HRESULT IDirectSoundBuffer::Unlock(void* part1, DWORD bytes1, void*, DWORD bytes2) {
    return impl_->unlock(part1, bytes1, bytes2);
}
HRESULT IDirectSoundBuffer::Play(DWORD, DWORD, DWORD flags) { return impl_->play(flags); }
HRESULT IDirectSoundBuffer::Stop() { return impl_->stop(); }
HRESULT IDirectSoundBuffer::SetCurrentPosition(DWORD position) {
    return impl_->setPosition(position);
}
HRESULT IDirectSoundBuffer::SetFrequency(DWORD frequency) {
    if (!(impl_->flags() & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    // The device runs at the buffer's own rate; only that rate (or "original", 0) is accepted.
    return frequency == 0 || frequency == impl_->rate() ? DS_OK : DSERR_INVALIDPARAM;
}
HRESULT IDirectSoundBuffer::SetVolume(LONG volume) {
    if (!(impl_->flags() & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    // Only 0, DirectSound's unattenuated level, is accepted; samples are never scaled.
    return volume == 0 ? DS_OK : DSERR_INVALIDPARAM;
}
HRESULT IDirectSoundBuffer::SetPan(LONG pan) {
    if (!(impl_->flags() & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    return pan == 0 ? DS_OK : DSERR_INVALIDPARAM;
}
HRESULT IDirectSoundBuffer::SetNotificationPositions(DWORD count,
                                                     const DSBPOSITIONNOTIFY* positions) {
    return impl_->setNotifications(count, positions);
}

IDirectSound::~IDirectSound() { closeAudioSubsystem(); }

HRESULT IDirectSound::SetCooperativeLevel(HWND, DWORD level) {
    // The window is ignored, and only the two defined levels are accepted.
    return level == DSSCL_NORMAL || level == DSSCL_PRIORITY ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT IDirectSound::CreateSoundBuffer(const DSBUFFERDESC* desc,
                                        std::unique_ptr<IDirectSoundBuffer>* out) {
    // A buffer's size must lie between 4 bytes and 64 MiB.
    if (!desc || !out || !desc->lpwfxFormat || desc->dwBufferBytes < 4 ||
        desc->dwBufferBytes > (64u << 20))
        return DSERR_INVALIDPARAM;
    auto impl =
        std::make_unique<SdlSoundBuffer>(desc->dwFlags, desc->dwBufferBytes, *desc->lpwfxFormat);
    // If the format is bad or no device opens, impl is destroyed here and *out is left untouched.
    const HRESULT hr = impl->open();
    if (FAILED(hr)) return hr;
    out->reset(new IDirectSoundBuffer(std::move(impl)));
    return DS_OK;
}

HRESULT DirectSoundCreate(const void* device, std::unique_ptr<IDirectSound>* out, void* outer) {
    if (!out || device || outer) return DSERR_INVALIDPARAM;
    // Without a usable SDL audio driver this returns DSERR_NODRIVER and *out stays empty.
    if (!openAudioSubsystem()) return DSERR_NODRIVER;
    out->reset(new IDirectSound());
    return DS_OK;
}
