/*
 * Streams audio through one looping DirectSound buffer of kSegments equal segments, whose last
 * bytes all signal the event given to Init. The fill listeners, run by the notify thread and by
 * Play's prefill, call CanWrite and Write. Each read of the cursors goes through settleLocked,
 * which silences what was played and moves a passed write position forward. Write pads the last
 * data with silence, marks where the first silence segment went, and fires the end listeners once
 * the write position comes round to that mark. Stop clears the ring and every position.
 */
#include "player/audio/dsound_output.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr DWORD kBufferFlags =
    DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFREQUENCY;
}

CDSoundOutput::~CDSoundOutput() {
    buffer_.reset();  // the buffer goes before the device object
    sound_.reset();
}

// Example: 44100 Hz with a block align of 4 gives 44100 × 3 × 4 / 16 = 33075, lowered to 33072,
// which makes a ring of 529152 bytes. A result of 0 makes Init fail with DSERR_INVALIDPARAM.
unsigned CDSoundOutput::SegmentSizeFor(const WAVEFORMATEX& format) {
    uint32_t segment = (format.nSamplesPerSec * 3u * format.nBlockAlign) / 16u;
    if (format.nBlockAlign != 0) segment -= segment % format.nBlockAlign;
    return segment;
}

// Every field is reset before the first step that can fail, so a failed Init leaves no buffer, and
// Write and Play answer kNoBuffer.
HRESULT CDSoundOutput::Init(const WAVEFORMATEX& format, SoundEvent* event, HWND window) {
    std::lock_guard lock(mutex_);
    buffer_.reset();
    sound_.reset();
    state_ = kStopped;
    endReported_ = false;
    endPosition_ = 0;
    endRecorded_ = false;
    writePosition_ = 0;
    lastPlay_ = lead_ = written_ = 0;
    dataEnded_ = false;
    format_ = format;

    HRESULT hr = DirectSoundCreate(nullptr, &sound_, nullptr);
    if (FAILED(hr)) return hr;
    hr = sound_->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr)) return hr;
    segmentBytes_ = SegmentSizeFor(format_);
    bufferBytes_ = segmentBytes_ * kSegments;
    if (segmentBytes_ == 0) return DSERR_INVALIDPARAM;

    DSBUFFERDESC desc;
    desc.dwSize = 36;
    desc.dwFlags = kBufferFlags;
    desc.dwBufferBytes = bufferBytes_;
    desc.lpwfxFormat = &format_;
    std::unique_ptr<IDirectSoundBuffer> buffer;
    hr = sound_->CreateSoundBuffer(&desc, &buffer);
    if (FAILED(hr)) return hr;
    capabilities_ = desc.dwFlags;

    // All notifications signal one event, so the woken thread cannot tell which segment ended;
    // settleLocked works that out from the cursor.
    std::vector<DSBPOSITIONNOTIFY> positions(kSegments);
    for (int i = 0; i < kSegments; ++i)
        positions[i] = {NotificationOffset(i, segmentBytes_), event};
    hr = buffer->SetNotificationPositions(kSegments, positions.data());
    if (FAILED(hr)) return hr;
    buffer_ = std::move(buffer);
    return DS_OK;
}

void CDSoundOutput::silenceLocked(unsigned from, unsigned bytes) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    if (FAILED(buffer_->Lock(from, bytes, &part1, &bytes1, &part2, &bytes2, 0))) return;
    std::memset(part1, GetSilence(), bytes1);
    if (part2) std::memset(part2, GetSilence(), bytes2);
    buffer_->Unlock(part1, bytes1, part2, bytes2);
}

void CDSoundOutput::settleLocked(unsigned play, unsigned write) {
    if (bufferBytes_ == 0 || play >= bufferBytes_) return;
    // Example: with a ring of 1600, a segment of 100, a last read of 1500 and a play cursor now at
    // 100, passed is (100 + 1600 − 1500) % 1600 = 200. A lead of 300 drops to 100, while a lead of
    // 150 means the write position was passed.
    const unsigned passed = (play + bufferBytes_ - lastPlay_) % bufferBytes_;
    if (passed == 0) return;
    // Played out: silence from here on, so a ring that is not written in time plays no sound a
    // second time.
    silenceLocked(lastPlay_, passed);
    lastPlay_ = play;
    if (passed <= lead_) {
        lead_ -= passed;
        written_ = std::min(written_, lead_);
        return;
    }
    // The cursor ran past the last byte written: the next segment goes to the first boundary at
    // or after the write cursor, to play next (the device may have read up to it already: written
    // before it, the segment would play in part or a ring late).
    if (write >= bufferBytes_) write = play;
    // Continuing the example, a write cursor of 250 rounds up to 300, and the lead becomes (300 +
    // 1600 − 100) % 1600 = 200 bytes. All of them are silence from settling, so written_ is 0.
    writePosition_ = (write + segmentBytes_ - 1) / segmentBytes_ * segmentBytes_ % bufferBytes_;
    lead_ = (writePosition_ + bufferBytes_ - play) % bufferBytes_;
    written_ = 0;
}

// kWritten means one segment went in. kNotWritten covers cursor or lock failures, and also the end
// being found, in which case the end listeners run after the lock is released.
int16_t CDSoundOutput::Write(const uint8_t* data, unsigned length, int kind, unsigned* offset) {
    bool reportEnd = false;
    {
        std::lock_guard lock(mutex_);
        if (!sound_ || !buffer_) return kNoBuffer;
        DWORD play = 0, write = 0;
        if (FAILED(buffer_->GetCurrentPosition(&play, &write))) return kNotWritten;
        settleLocked(play, write);
        if (offset) *offset = writePosition_;
        // The end is reached when the write position has come round the whole ring to the first
        // silence segment, that is, after a whole ring of silence.
        if (dataEnded_ && endRecorded_ && writePosition_ == endPosition_) {
            endReported_ = true;
            reportEnd = true;
        } else {
            void* part1 = nullptr;
            void* part2 = nullptr;
            DWORD bytes1 = 0, bytes2 = 0;
            if (FAILED(buffer_->Lock(writePosition_, segmentBytes_, &part1, &bytes1, &part2,
                                     &bytes2, 0)))
                return kNotWritten;
            // writePosition_ is a multiple of the segment size, so the lock is expected as one
            // part of exactly one segment; anything else is released unwritten.
            if (bytes2 != 0 || bytes1 != segmentBytes_) {
                buffer_->Unlock(part1, bytes1, part2, bytes2);
                return kNotWritten;
            }
            auto* segment = static_cast<uint8_t*>(part1);
            const uint8_t silence = GetSilence();
            if (dataEnded_) {
                if (state_ == kLastDataWritten) {
                    state_ = kPlaying;
                    endPosition_ = writePosition_;
                    endRecorded_ = true;
                }
                std::memset(segment, silence, segmentBytes_);
            } else {
                // A null data pointer gives a silent segment. Any kind other than kWriteFull pads
                // the segment and marks the data ended, and later calls write only silence.
                const unsigned copied = data ? std::min(length, segmentBytes_) : 0;
                if (copied) std::memcpy(segment, data, copied);
                if (kind != kWriteFull) {
                    std::memset(segment + copied, silence, segmentBytes_ - copied);
                    dataEnded_ = true;
                    state_ = kLastDataWritten;
                } else if (copied < segmentBytes_) {
                    std::memset(segment + copied, silence, segmentBytes_ - copied);
                }
            }
            buffer_->Unlock(part1, bytes1, part2, bytes2);
            writePosition_ = (writePosition_ + segmentBytes_) % bufferBytes_;
            // A writer that writes a full ring overwrites its oldest segment not yet played.
            lead_ = std::min(lead_ + segmentBytes_, bufferBytes_);
            written_ = std::min(written_ + segmentBytes_, lead_);
            if (FAILED(buffer_->GetCurrentPosition(&play, &write))) return kNotWritten;
            return kWritten;
        }
    }
    if (reportEnd) endListeners.fire();
    return kNotWritten;
}

// Example: with a ring of 1600 and a segment of 100, a lead of 1500 still admits a segment, but a
// lead of 1600 does not.
bool CDSoundOutput::CanWrite() {
    std::lock_guard lock(mutex_);
    if (!buffer_) return false;
    DWORD play = 0, write = 0;
    if (FAILED(buffer_->GetCurrentPosition(&play, &write))) return false;
    settleLocked(play, write);
    return lead_ + segmentBytes_ <= bufferBytes_;
}

bool CDSoundOutput::GetAhead(Ahead* ahead) {
    std::lock_guard lock(mutex_);
    DWORD play = 0, write = 0;
    if (!buffer_ || bufferBytes_ == 0 || FAILED(buffer_->GetCurrentPosition(&play, &write)))
        return false;
    settleLocked(play, write);
    ahead->writeAt = writePosition_;
    ahead->lead = lead_;
    ahead->written = written_;
    ahead->device = (write + bufferBytes_ - play) % bufferBytes_;
    return true;
}

// The cursors are returned raw: unlike GetAhead, nothing is settled or silenced.
bool CDSoundOutput::GetPosition(unsigned* play, unsigned* write) {
    std::lock_guard lock(mutex_);
    DWORD p = 0, w = 0;
    if (!buffer_ || FAILED(buffer_->GetCurrentPosition(&p, &w))) return false;
    *play = p;
    *write = w;
    return true;
}

unsigned CDSoundOutput::WriteOffset() {
    std::lock_guard lock(mutex_);
    return writePosition_;
}

// The lock is released for the prefill because the fill listeners reach Write, which takes mutex_.
// The checks are repeated afterward, since Stop or Init may have run meanwhile. Only a stopped
// output prefills; a paused one continues its ring.
int16_t CDSoundOutput::Play(DWORD priority, DWORD flags, LONG volume, LONG frequency, LONG pan) {
    bool prefill = false;
    {
        std::lock_guard lock(mutex_);
        if (!buffer_) return kNoBuffer;
        if (endReported_) return 0;
        DWORD status = 0;
        if (SUCCEEDED(buffer_->GetStatus(&status)) && (status & DSBSTATUS_PLAYING))
            return kAlreadyPlaying;
        prefill = state_ == kStopped;
    }
    // The first segments are written before the sound starts; the fill listeners take the
    // output's lock themselves through Write.
    if (prefill) fillListeners.fire();
    std::lock_guard lock(mutex_);
    if (!buffer_) return kNoBuffer;
    if (endReported_) return 0;
    // A prefill that wrote the last data already (a sound that ends within two segments) keeps
    // that state: the ring of silence after it is then recorded, and the end reported.
    if (state_ != kLastDataWritten) state_ = kPlaying;
    if (capabilities_ & DSBCAPS_CTRLVOLUME) buffer_->SetVolume(volume);
    if (frequency != -1 && (capabilities_ & DSBCAPS_CTRLFREQUENCY))
        buffer_->SetFrequency(static_cast<DWORD>(frequency));
    if (capabilities_ & DSBCAPS_CTRLPAN) buffer_->SetPan(pan);
    return static_cast<int16_t>(buffer_->Play(0, priority, flags));
}

// endReported_ stays set, so after an end has been reported, Play returns 0 until Init runs again.
int16_t CDSoundOutput::Stop() {
    std::lock_guard lock(mutex_);
    if (!buffer_) return kNoBuffer;
    const HRESULT hr = buffer_->Stop();
    // The next play starts from silence: nothing of this one plays again.
    silenceLocked(0, bufferBytes_);
    writePosition_ = 0;
    lastPlay_ = lead_ = written_ = 0;
    dataEnded_ = false;
    endRecorded_ = false;
    state_ = kStopped;
    buffer_->SetCurrentPosition(0);
    return static_cast<int16_t>(hr);
}

// Positions and data are kept, and with state_ at kPaused, the next Play skips the prefill.
int16_t CDSoundOutput::Pause() {
    std::lock_guard lock(mutex_);
    if (!buffer_) return kNoBuffer;
    state_ = kPaused;
    return static_cast<int16_t>(buffer_->Stop());
}

int16_t CDSoundOutput::state() {
    std::lock_guard lock(mutex_);
    return state_;
}

// The quit flag is read after each wake, so the event set by quit() ends the loop without another
// fill.
int AudioNotifyThreadProc(CDSoundOutput& output, SoundEvent& event, const std::atomic<bool>& quit) {
    for (;;) {
        event.Wait();
        if (quit.load()) return 0;
        output.fillListeners.fire();
    }
}

// thread_ is declared last, so the members its lambda uses exist before it starts.
AudioNotifyThread::AudioNotifyThread(CDSoundOutput& output, SoundEvent& event)
    : output_(output),
      event_(event),
      thread_([this] { AudioNotifyThreadProc(output_, event_, quit_); }) {}

// The flag is stored before the event is set, so the woken thread sees it. A second call finds the
// thread not joinable and returns.
void AudioNotifyThread::quit() {
    if (!thread_.joinable()) return;
    quit_.store(true);
    event_.Set();
    thread_.join();
}
