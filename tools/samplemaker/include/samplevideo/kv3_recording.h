// A whole KV3 sample recording: test-picture video from SampleEncoder, optionally a tone as
// 16-bit PCM or IMA ADPCM audio, optionally signed, written through Kv3Writer.
#pragma once

#include <cstdint>
#include <string>

#include "tools/samplemaker/include/samplevideo/sample_video.h"

namespace nvr::samplevideo {

enum class SampleAudio { kNone, kPcm16, kImaAdpcm };

struct RecordingOptions {
    Options video;          // picture size, frame rate, key-frame interval, camera
    bool withVideo = true;  // false: an audio-only recording of the same length
    int64_t frames = 75;    // length in video frames (also for audio-only recordings)
    SampleAudio audio = SampleAudio::kNone;
    int audioRate = 8000;                  // samples per second
    int audioChannels = 1;                 // 1 or 2
    uint64_t baseTime = 1700000000000ULL;  // milliseconds, not 0
    uint32_t firstPts = 0;                 // pts of the first frame
    std::string signingKey;                // PEM file of a DSA private key; empty: not signed
    int signEvery = 25;  // a signed interval ends at every signEvery-th video frame
};

// Writes the recording under a temporary name beside path and renames it into place when whole;
// false with a reason on failure, leaving nothing at path (a file already there is kept). A path
// that names something other than a regular file is refused.
bool writeKv3Recording(const std::string& path, const RecordingOptions& options,
                       std::string* error = nullptr);

}  // namespace nvr::samplevideo
