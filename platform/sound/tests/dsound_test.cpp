/*
 * Drives the SDL-backed DirectSound buffer end to end: format checks, a wrapped lock, looping
 * playback with waited-on notifications, a play cursor that only moves forward at a fixed distance
 * from the write cursor, and controls a buffer lacks. Each test opens its own IDirectSound. Every
 * buffer comes from makeBuffer, with position notification and frequency control but no volume or
 * pan.
 */
#include "platform/sound/dsound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/sound/tests/pcm_format.h"

namespace {

using soundtest::pcm;

std::unique_ptr<IDirectSoundBuffer> makeBuffer(IDirectSound& sound, const WAVEFORMATEX& format,
                                               DWORD bytes, HRESULT* result = nullptr) {
    DSBUFFERDESC desc;
    // Leaving out DSBCAPS_CTRLVOLUME and DSBCAPS_CTRLPAN is what the last test relies on.
    desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
    std::unique_ptr<IDirectSoundBuffer> buffer;
    const HRESULT hr = sound.CreateSoundBuffer(&desc, &buffer);
    if (result) *result = hr;
    return buffer;
}

TEST(DirectSoundTest, FormatsTheDeviceCannotPlayAreRefused) {
    std::unique_ptr<IDirectSound> sound;
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    struct Case {
        WAVEFORMATEX format;
        HRESULT expected;
    };
    WAVEFORMATEX adpcm = pcm(8000, 1, 4);
    adpcm.wFormatTag = 0x11;
    WAVEFORMATEX badAlign = pcm(8000, 1, 16);
    badAlign.nBlockAlign = 3;
    // Tag 0x11 is not PCM, a block of 3 is not 1 × 16/8 = 2, and 6 channels exceed the limit of 2.
    // The two PCM cases open.
    const Case cases[] = {{pcm(8000, 1, 16), DS_OK},
                          {pcm(11025, 2, 8), DS_OK},
                          {adpcm, DSERR_BADFORMAT},
                          {badAlign, DSERR_BADFORMAT},
                          {pcm(8000, 6, 16), DSERR_BADFORMAT}};
    for (const Case& c : cases) {
        HRESULT hr = 0;
        auto buffer = makeBuffer(*sound, c.format, 4800, &hr);
        EXPECT_EQ(hr, c.expected) << c.format.wFormatTag << " " << c.format.nChannels;
        EXPECT_EQ(buffer != nullptr, c.expected == DS_OK);
    }
}

TEST(DirectSoundTest, PlayCursorMovesAndNotificationsFire) {
    std::unique_ptr<IDirectSound> sound;
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    const WAVEFORMATEX format = pcm(8000, 1, 16);
    auto buffer = makeBuffer(*sound, format, 16000);  // one second
    ASSERT_TRUE(buffer);
    SoundEvent event;
    // At 16000 bytes per second these offsets are a quarter and three quarters of a second in.
    // Both share one auto-reset event, so each Wait uses up one passing.
    DSBPOSITIONNOTIFY positions[2] = {{3999, &event}, {11999, &event}};
    ASSERT_EQ(buffer->SetNotificationPositions(2, positions), DS_OK);

    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(buffer->Lock(15000, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 1000u);  // the lock wraps: 1000 bytes at the end, 1000 at the start
    EXPECT_EQ(n2, 1000u);
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    // The cursor starts at 0, so the first event comes after about 4000 bytes of playback.
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    event.Wait();  // the first position is a quarter of a second in
    DWORD play = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_GT(play, 0u);
    // The write cursor is always 512 bytes past play in a ring of 16000, so the two never match.
    EXPECT_NE(play, write);
    event.Wait();
    ASSERT_EQ(buffer->Stop(), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    // Stopped: notification positions may change; while playing they may not.
    EXPECT_EQ(buffer->SetNotificationPositions(1, positions), DS_OK);
    // A count above 0 with no array is refused.
    EXPECT_EQ(buffer->SetNotificationPositions(1, nullptr), DSERR_INVALIDPARAM);
    DSBPOSITIONNOTIFY outside{16000, &event};
    // An offset equal to the ring size lies past the last byte.
    EXPECT_EQ(buffer->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
}

// Read between the device's callbacks, the play cursor moves on and never back, and the write
// cursor stays one device period past it.
TEST(DirectSoundTest, PlayCursorNeverGoesBackAndTheWriteCursorKeepsItsDistance) {
    std::unique_ptr<IDirectSound> sound;
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    const WAVEFORMATEX format = pcm(8000, 1, 16);
    constexpr DWORD kRing = 64000;  // four seconds: the reads below never see a lap
    auto buffer = makeBuffer(*sound, format, kRing);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD first = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&first, &write), DS_OK);
    const DWORD distance = (write + kRing - first) % kRing;
    // 512 is one device period at 8 kHz, the same distance the write cursor keeps in the loop
    // below.
    EXPECT_EQ(distance, 512u);  // 256 samples of 16 bits
    DWORD last = first;
    // The loop stops after 300 reads or once the cursor has moved 4000 bytes, a quarter of a
    // second. With a four-second ring, last - first never wraps.
    for (int i = 0; i < 300 && last - first < 4000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DWORD play = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        EXPECT_GE(play, last);
        // nBlockAlign is 2, so the cursor moves in whole 2-byte frames.
        EXPECT_EQ(play % 2, 0u);  // whole sample frames
        EXPECT_EQ((write + kRing - play) % kRing, distance);
        last = play;
    }
    ASSERT_EQ(buffer->Stop(), DS_OK);
}

TEST(DirectSoundTest, ControlsTheBufferWasNotCreatedWithAreUnavailable) {
    std::unique_ptr<IDirectSound> sound;
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    const WAVEFORMATEX format = pcm(8000, 1, 16);
    auto buffer = makeBuffer(*sound, format, 4800);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->SetVolume(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(buffer->SetPan(0), DSERR_CONTROLUNAVAIL);
    // This is allowed because frequency control was requested and 8000 is the buffer's own rate.
    EXPECT_EQ(buffer->SetFrequency(8000), DS_OK);
    // 4800 equals the ring size, one past the last valid position; 100 lies inside.
    EXPECT_EQ(buffer->SetCurrentPosition(4800), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetCurrentPosition(100), DS_OK);
}

}  // namespace
