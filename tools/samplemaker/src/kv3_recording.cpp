/*
 * Builds a whole KV3 recording by checking the options, setting up a Kv3Writer with video from
 * SampleEncoder and a tone from AudioSource, adding an optional signing key, and writing into a
 * StagedFile's temporary path. For each video frame, the audio due by that frame's time is written
 * first and then the frame, which keeps packets in time order. StagedFile::commit() runs only
 * after finish() succeeds.
 */
#include "tools/samplemaker/include/samplevideo/kv3_recording.h"

#include <memory>

#include "tools/samplemaker/include/samplevideo/kv3_writer.h"
#include "tools/samplemaker/include/samplevideo/sample_audio.h"
#include "tools/samplemaker/src/staged_file.h"

namespace nvr::samplevideo {

namespace {

constexpr int kVideoStream = 1;
constexpr int kAudioStream = 2;

// Produces the audio packets of the recording in time order: PCM as one packet per video
// frame's worth of samples, ADPCM as one block per packet.
class AudioSource {
public:
    // The ADPCM block is 256 bytes per channel, so 512 for stereo. The encoder is built for either
    // audio kind, but next() uses it only for ADPCM.
    AudioSource(const RecordingOptions& o)
        : kind_(o.audio),
          rate_(o.audioRate),
          channels_(o.audioChannels),
          fps_(o.video.fps),
          blockAlign_(256 * o.audioChannels),
          adpcm_(o.audioChannels, 256 * o.audioChannels) {}

    Kv3AudioFormat format() const {
        Kv3AudioFormat f;
        f.streamNumber = kAudioStream;
        f.channels = channels_;
        f.samplesPerSec = rate_;
        if (kind_ == SampleAudio::kPcm16) {
            f.formatTag = 1;
            f.blockAlign = 2 * channels_;
            f.avgBytesPerSec = rate_ * f.blockAlign;
            f.bitsPerSample = 16;
        } else {
            const int perBlock = imaSamplesPerBlock(blockAlign_, channels_);
            f.formatTag = 0x11;
            f.blockAlign = blockAlign_;
            // The rate in bytes per second comes from whole blocks: samples per second times block
            // bytes, divided by samples per block, truncated.
            f.avgBytesPerSec = int(int64_t(rate_) * blockAlign_ / perBlock);
            f.bitsPerSample = 4;
            // The codec data is the samples per block as a 16-bit little-endian value.
            f.extra = {uint8_t(perBlock), uint8_t(perBlock >> 8)};
        }
        return f;
    }

    // The pts of the next packet, relative to the first frame.
    int64_t nextPtsMs() const { return samplesDone_ * 1000 / rate_; }

    // The next packet's payload; for PCM `frame` tells how many samples belong to it.
    std::vector<uint8_t> next(int64_t frame) {
        int count = 0;
        if (kind_ == SampleAudio::kPcm16) {
            // Taking the difference of cumulative floors keeps audio in step with video without
            // drift. At 8000 Hz and 30 fps, frames 0, 1 and 2 get 266, 267 and 267 samples: 800
            // samples in 100 ms.
            count = int((frame + 1) * rate_ / fps_ - frame * rate_ / fps_);
        } else {
            count = imaSamplesPerBlock(blockAlign_, channels_);
        }
        const std::vector<int16_t> samples = toneSamples(rate_, channels_, samplesDone_, count);
        samplesDone_ += count;
        if (kind_ == SampleAudio::kImaAdpcm) return adpcm_.encodeBlock(samples.data());
        // PCM payload bytes are little-endian, low byte first.
        std::vector<uint8_t> bytes(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            bytes[2 * i] = uint8_t(samples[i]);
            bytes[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
        }
        return bytes;
    }

    bool isPcm() const { return kind_ == SampleAudio::kPcm16; }

private:
    SampleAudio kind_;
    int rate_;
    int channels_;
    int fps_;
    int blockAlign_;
    int64_t samplesDone_ = 0;
    ImaAdpcmEncoder adpcm_;
};

bool setError(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool writeKv3Recording(const std::string& path, const RecordingOptions& options,
                       std::string* error) {
    // These checks run before any file is created, so a bad option leaves nothing behind.
    if (!options.withVideo && options.audio == SampleAudio::kNone)
        return setError(error, "a recording needs video or audio");
    if (options.frames <= 0) return setError(error, "a recording needs at least one frame");
    if (options.audioChannels < 1 || options.audioChannels > 2 || options.audioRate < 1000 ||
        options.audioRate > 96000)
        return setError(error, "audio needs 1 or 2 channels at 1000..96000 samples per second");
    if (options.signEvery < 1) return setError(error, "signEvery must be at least 1");

    // Streams and the key must be set before open() writes the header that describes them.
    Kv3Writer writer;
    writer.setBaseTime(options.baseTime);
    std::unique_ptr<SampleEncoder> encoder;
    if (options.withVideo) {
        try {
            encoder = std::make_unique<SampleEncoder>(options.video);
        } catch (const std::exception& e) {
            return setError(error, e.what());
        }
        Kv3VideoFormat video;
        video.streamNumber = kVideoStream;
        video.width = options.video.width;
        video.height = options.video.height;
        writer.setVideo(video);
    }
    std::unique_ptr<AudioSource> audio;
    if (options.audio != SampleAudio::kNone) {
        audio = std::make_unique<AudioSource>(options);
        writer.setAudio(audio->format());
    }
    if (!options.signingKey.empty()) {
        // readDsaPrivateKey fills in *error itself, so a plain false is returned here.
        EvpKeyPtr key = readDsaPrivateKey(options.signingKey, error);
        if (!key) return false;
        writer.setSigningKey(std::move(key));
    }
    StagedFile staged;
    if (!staged.create(path, error)) return false;
    if (!writer.open(staged.tempPath()))
        return setError(error, "cannot write " + path + ": " + writer.error());

    EncodedFrame frame;
    const bool signing = !options.signingKey.empty();
    for (int64_t i = 0; i < options.frames; ++i) {
        // Frame time is truncated to whole milliseconds: at 25 fps, frame 3 is at 120 ms. firstPts
        // is added in 32-bit arithmetic.
        const int64_t frameMs = i * 1000 / options.video.fps;
        const auto pts = uint32_t(options.firstPts + frameMs);
        const bool lastFrame = i + 1 == options.frames;
        // A signed interval ends at every signEvery-th frame and always at the last frame. With 75
        // frames and signEvery 30, the intervals end at frames 29, 59 and 74.
        const bool signHere = signing && ((i + 1) % options.signEvery == 0 || lastFrame);
        if (audio) {
            // Audio up to this frame's time goes first: PCM as exactly one packet per frame,
            // ADPCM as the blocks that start by then.
            auto writeAudio = [&]() {
                // The pts is read before next(), because next() advances the sample count.
                const auto t = uint32_t(options.firstPts + audio->nextPtsMs());
                const std::vector<uint8_t> bytes = audio->next(i);
                // The sign mark goes on the audio packet only in an audio-only recording;
                // otherwise the video frame closes the interval.
                return writer.writePacket(kAudioStream, t, false, bytes.data(),
                                          uint32_t(bytes.size()), !encoder && signHere);
            };
            if (audio->isPcm()) {
                if (!writeAudio())
                    return setError(error, "cannot write " + path + ": " + writer.error());
            } else {
                // Every ADPCM block that starts at or before this frame's time is written, so one
                // frame can get zero, one or several blocks.
                while (audio->nextPtsMs() <= frameMs)
                    if (!writeAudio())
                        return setError(error, "cannot write " + path + ": " + writer.error());
            }
        }
        if (encoder) {
            if (!encoder->next(&frame))
                return setError(error, "the encoder failed at frame " + std::to_string(i));
            if (!writer.writePacket(kVideoStream, pts, frame.key, frame.data.data(),
                                    uint32_t(frame.data.size()), signHere))
                return setError(error, "cannot write " + path + ": " + writer.error());
        }
    }
    // finish() writes the indexes and rewrites the header with the final counts, duration, size
    // and signature.
    if (!writer.finish()) return setError(error, "cannot write " + path + ": " + writer.error());
    return staged.commit(error);
}

}  // namespace nvr::samplevideo
