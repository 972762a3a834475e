#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/sound/tests/pcm_format.h"
#include "player/audio/dsound_output.h"
#include "player/tests/fixtures.h"

namespace {

using soundtest::pcm;

TEST(SoundOutputTest, SegmentSizes) {
    struct Case {
        uint32_t rate;
        uint16_t align;
        unsigned segment;
    };
    const Case cases[] = {{8000, 2, 3000},     // 16-bit mono
                          {8000, 4, 6000},     // 16-bit stereo: three seconds in 96000 bytes
                          {11025, 3, 6201},    // 11025 x 3 x 3 / 16, already a multiple of 3
                          {11025, 2, 4134},    // 4134.375 truncated, even
                          {44100, 4, 33072}};  // 33075 lowered to a multiple of 4
    for (const Case& c : cases) {
        WAVEFORMATEX f = pcm(c.rate, 1, 16);
        f.nBlockAlign = c.align;
        EXPECT_EQ(CDSoundOutput::SegmentSizeFor(f), c.segment) << c.rate << "/" << c.align;
    }
}

TEST(SoundOutputTest, RingAndNotificationPositionsOfEightKilohertzMono) {
    CDSoundOutput output;
    SoundEvent event;
    ASSERT_EQ(output.Init(pcm(8000, 1, 16), &event, 0), DS_OK);
    EXPECT_EQ(output.GetSegmentSize(), 3000u);
    EXPECT_EQ(output.GetBufferSize(), 48000u);
    for (int i = 0; i < CDSoundOutput::kSegments; ++i)
        EXPECT_EQ(CDSoundOutput::NotificationOffset(i, output.GetSegmentSize()), 2999u + 3000u * i);
    // Every notification lands at the last byte of a segment: with the ring playing, the event
    // is set once per 3000 bytes (187.5 ms), as the device reads past a segment's end (the play
    // cursor follows within one device period).
    std::atomic<int> fills{0};
    std::vector<DWORD> cursors;
    std::mutex mutex;
    struct Ctx {
        CDSoundOutput* out;
        std::atomic<int>* fills;
    } ctx{&output, &fills};
    output.fillListeners.add(&ctx, [](void* p) {
        auto* c = static_cast<Ctx*>(p);
        std::vector<uint8_t> data(c->out->GetSegmentSize(), 1);
        if (c->out->CanWrite()) c->out->Write(data.data(), static_cast<unsigned>(data.size()), 3);
        ++*c->fills;
    });
    AudioNotifyThread thread(output, event);
    EXPECT_EQ(output.Play(0, DSBPLAY_LOOPING, 0, -1, 0), 0);
    EXPECT_EQ(fills.load(), 1);  // the prefill ran on this thread
    EXPECT_EQ(output.Play(0, DSBPLAY_LOOPING, 0, -1, 0), CDSoundOutput::kAlreadyPlaying);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fills.load() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(fills.load(), 4);  // three notifications after the prefill
    output.Stop();
    thread.quit();
}

struct EndCounter {
    std::atomic<int> ends{0};
    static void onEnd(void* p) { ++static_cast<EndCounter*>(p)->ends; }
};

TEST(SoundOutputTest, EndListenersRunAfterARingOfSilence) {
    CDSoundOutput output;
    SoundEvent event;
    ASSERT_EQ(output.Init(pcm(8000, 1, 16), &event, 0), DS_OK);
    EndCounter counter;
    output.endListeners.add(&counter, &EndCounter::onEnd);
    std::vector<uint8_t> data(100, 7);
    EXPECT_EQ(output.Write(data.data(), 100, CDSoundOutput::kWriteLast), 1);
    EXPECT_EQ(output.state(), CDSoundOutput::kLastDataWritten);
    EXPECT_EQ(output.Write(nullptr, 0, CDSoundOutput::kWriteNone), 1);  // records the end
    EXPECT_EQ(output.state(), CDSoundOutput::kPlaying);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(counter.ends.load(), 0) << i;
        EXPECT_EQ(output.Write(nullptr, 0, CDSoundOutput::kWriteNone), 1) << i;
    }
    EXPECT_EQ(counter.ends.load(), 0);
    EXPECT_EQ(output.Write(nullptr, 0, CDSoundOutput::kWriteNone), 0);
    EXPECT_EQ(counter.ends.load(), 1);
    // The end is reported once; Play then does nothing.
    EXPECT_EQ(output.Play(0, DSBPLAY_LOOPING, 0, -1, 0), 0);
}

TEST(SoundOutputTest, PauseThenPlayResumesWithoutPrefill) {
    CDSoundOutput output;
    SoundEvent event;
    ASSERT_EQ(output.Init(pcm(8000, 1, 16), &event, 0), DS_OK);
    std::atomic<int> fills{0};
    output.fillListeners.add(&fills, [](void* p) { ++*static_cast<std::atomic<int>*>(p); });
    EXPECT_EQ(output.Play(0, DSBPLAY_LOOPING, 0, -1, 0), 0);
    EXPECT_EQ(fills.load(), 1);
    output.Pause();
    EXPECT_EQ(output.state(), CDSoundOutput::kPaused);
    EXPECT_EQ(output.Play(0, DSBPLAY_LOOPING, 0, -1, 0), 0);
    EXPECT_EQ(fills.load(), 1);
    output.Stop();
    EXPECT_EQ(output.Play(0, DSBPLAY_LOOPING, 0, -1, 0), 0);
    EXPECT_EQ(fills.load(), 2);  // from stopped, the prefill runs again
    output.Stop();
}

TEST(SoundOutputTest, WithoutABufferEverythingAnswersFive) {
    CDSoundOutput output;
    SoundEvent event;
    WAVEFORMATEX adpcm = pcm(8000, 1, 4);
    adpcm.wFormatTag = 0x11;  // IMA ADPCM: the sound layer plays PCM only
    EXPECT_NE(output.Init(adpcm, &event, 0), DS_OK);
    EXPECT_FALSE(output.HasBuffer());
    EXPECT_EQ(output.Write(nullptr, 0, CDSoundOutput::kWriteFull), CDSoundOutput::kNoBuffer);
    EXPECT_EQ(output.Play(0, DSBPLAY_LOOPING, 0, -1, 0), CDSoundOutput::kNoBuffer);
    EXPECT_EQ(output.Stop(), CDSoundOutput::kNoBuffer);
    EXPECT_EQ(output.Pause(), CDSoundOutput::kNoBuffer);
    EXPECT_FALSE(output.CanWrite());
}

// The disk driver writes what the device played to a file: the sound written through the ring
// comes out unchanged, followed by silence.
TEST(SoundOutputTest, DiskDriverCapturesTheWrittenPcm) {
    const std::string capture = fixtures::scratch("sound") + "/capture.raw";
    std::remove(capture.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    std::vector<uint8_t> input(3000 * 5 + 1234);
    for (size_t i = 0; i < input.size(); i += 2) {
        const auto v = static_cast<int16_t>((i * 37) % 20000 + 100);  // never silent
        input[i] = static_cast<uint8_t>(v & 0xFF);
        input[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    {
        CDSoundOutput output;
        SoundEvent event;
        ASSERT_EQ(output.Init(pcm(8000, 1, 16), &event, 0), DS_OK);
        struct Feed {
            CDSoundOutput* out;
            const std::vector<uint8_t>* input;
            size_t offset = 0;
        } feed{&output, &input};
        output.fillListeners.add(&feed, [](void* p) {
            auto* f = static_cast<Feed*>(p);
            for (int i = 0; i < 2 && f->out->CanWrite(); ++i) {
                const size_t seg = f->out->GetSegmentSize();
                const size_t left = f->input->size() - std::min(f->offset, f->input->size());
                if (left == 0) {
                    f->out->Write(nullptr, 0, CDSoundOutput::kWriteNone);
                    return;
                }
                const size_t n = std::min(seg, left);
                f->out->Write(f->input->data() + f->offset, static_cast<unsigned>(n),
                              n == seg ? CDSoundOutput::kWriteFull : CDSoundOutput::kWriteLast);
                f->offset += n;
            }
        });
        EndCounter counter;
        output.endListeners.add(&counter, &EndCounter::onEnd);
        AudioNotifyThread thread(output, event);
        output.Play(0, DSBPLAY_LOOPING, 0, -1, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (counter.ends.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(counter.ends.load(), 1);
        output.Stop();
        thread.quit();
    }
    const std::vector<uint8_t> captured = fixtures::readBytes(capture);
    size_t start = 0;
    while (start < captured.size() && captured[start] == 0) ++start;
    ASSERT_GE(captured.size(), start + input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), captured.begin() + start));
    // Then silence: at least the padded rest of the last segment.
    for (size_t i = start + input.size(); i < start + 3000 * 6; ++i)
        ASSERT_EQ(captured[i], 0) << i - start;
}

// The sound runs short: one segment written, nothing more until the notification at its last
// byte, where the next one comes. The device has read its period across the first segment's end
// by then, the play cursor still before it: the second segment plays right after the first, in
// order and once, its start (the bytes of that period past the boundary, at most one device
// period) as silence; never a ring later.
TEST(SoundOutputTest, ASegmentWrittenAtTheLastNotificationPlaysNextLosingAtMostAPeriod) {
    const std::string capture = fixtures::scratch("sound") + "/short.raw";
    std::remove(capture.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    constexpr int kSamples = 1500;  // a segment of 8 kHz mono
    constexpr int kPeriodSamples = 256;
    // Samples -1 to -1500, then 1 to 1500: each found once in the capture, in order.
    const auto segmentOf = [](int sign) {
        std::vector<uint8_t> data(2 * kSamples);
        for (int i = 0; i < kSamples; ++i) {
            const auto v = static_cast<int16_t>(sign * (i + 1));
            data[2 * i] = static_cast<uint8_t>(v & 0xFF);
            data[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        }
        return data;
    };
    {
        CDSoundOutput output;
        SoundEvent event;
        ASSERT_EQ(output.Init(pcm(8000, 1, 16), &event, 0), DS_OK);
        ASSERT_EQ(output.GetSegmentSize(), 2u * kSamples);
        struct Feed {
            CDSoundOutput* out;
            std::vector<uint8_t> first, second;
            std::atomic<int> fills{0};
        } feed{&output, segmentOf(-1), segmentOf(1)};
        output.fillListeners.add(&feed, [](void* p) {
            auto* f = static_cast<Feed*>(p);
            const int fill = f->fills++;
            const unsigned bytes = 2 * kSamples;
            if (fill == 0) f->out->Write(f->first.data(), bytes, CDSoundOutput::kWriteFull);
            if (fill == 1) f->out->Write(f->second.data(), bytes, CDSoundOutput::kWriteFull);
        });
        AudioNotifyThread thread(output, event);
        output.Play(0, DSBPLAY_LOOPING, 0, -1, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (feed.fills.load() < 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(feed.fills.load(), 4);
        output.Stop();
        thread.quit();
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<uint8_t> captured = fixtures::readBytes(capture);
    std::vector<int> sound;  // the samples played, silence left out
    for (size_t i = 0; i + 1 < captured.size(); i += 2)
        if (const auto v = static_cast<int16_t>(captured[i] | (captured[i + 1] << 8)); v != 0)
            sound.push_back(v);
    std::vector<int> expected;
    for (int i = 1; i <= kSamples; ++i) expected.push_back(-i);
    ASSERT_GT(sound.size(), expected.size());
    const int lost = 2 * kSamples - static_cast<int>(sound.size());
    EXPECT_GE(lost, 0);
    EXPECT_LE(lost, kPeriodSamples);
    for (int i = std::max(lost, 0); i < kSamples; ++i) expected.push_back(i + 1);
    EXPECT_EQ(sound, expected);
}

}  // namespace
