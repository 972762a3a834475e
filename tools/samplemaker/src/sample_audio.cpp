/*
 * Produces test audio: toneSamples generates an interleaved 440 Hz sine tone, and ImaAdpcmEncoder
 * packs 16-bit samples into fixed-size 4-bit ADPCM blocks. The encoder keeps a predictor and a
 * step index per channel. Each block resets the predictor to the block's first sample, while the
 * step index carries over from block to block.
 */
#include "tools/samplemaker/include/samplevideo/sample_audio.h"

#include <algorithm>
#include <cmath>

namespace nvr::samplevideo {

namespace {

constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

// first is an absolute sample number, so consecutive calls continue the wave without a phase jump.
// The peak is 8000, and every channel of a frame gets the same value.
std::vector<int16_t> toneSamples(int samplesPerSec, int channels, int64_t first, int count) {
    std::vector<int16_t> out;
    out.reserve(size_t(count) * channels);
    for (int i = 0; i < count; ++i) {
        const double t = double(first + i) / samplesPerSec;
        const auto v = int16_t(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * t)));
        for (int c = 0; c < channels; ++c) out.push_back(v);
    }
    return out;
}

// Each channel's 4-byte header holds one sample; every remaining byte holds two 4-bit codes.
// Example: blockAlign 256, mono gives 252 × 8 / 4 + 1 = 505; blockAlign 512, stereo also gives
// 505.
int imaSamplesPerBlock(int blockAlign, int channels) {
    return (blockAlign - 4 * channels) * 8 / (4 * channels) + 1;
}

ImaAdpcmEncoder::ImaAdpcmEncoder(int channels, int blockAlign)
    : channels_(std::clamp(channels, 1, 2)), blockAlign_(blockAlign) {}

// Turns the difference from the predictor into a sign bit and three magnitude bits, and rebuilds
// delta the way a decoder would, so the predictor follows the decoded signal. Example: predictor
// 0, step index 0 (step 7), sample 10 gives code 6, a predictor of 10 and a step index of 6.
uint8_t ImaAdpcmEncoder::encodeSample(int channel, int sample) {
    int step = kStepTable[stepIndex_[channel]];
    int diff = sample - predictor_[channel];
    uint8_t code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    int delta = step >> 3;
    if (diff >= step) {
        code |= 4;
        diff -= step;
        delta += step;
    }
    step >>= 1;
    if (diff >= step) {
        code |= 2;
        diff -= step;
        delta += step;
    }
    step >>= 1;
    if (diff >= step) {
        code |= 1;
        delta += step;
    }
    predictor_[channel] += (code & 8) ? -delta : delta;
    predictor_[channel] = std::clamp(predictor_[channel], -32768, 32767);
    stepIndex_[channel] = std::clamp(stepIndex_[channel] + kIndexTable[code & 7], 0, 88);
    return code;
}

// samples must hold perChannel interleaved frames. Each pass of the group loop reads eight samples
// per channel. The output is padded with zeros, or cut, to exactly blockAlign_ bytes.
std::vector<uint8_t> ImaAdpcmEncoder::encodeBlock(const int16_t* samples) {
    const int perChannel = imaSamplesPerBlock(blockAlign_, channels_);
    std::vector<uint8_t> out;
    out.reserve(size_t(blockAlign_));
    for (int c = 0; c < channels_; ++c) {
        // The header stores the first sample exactly, so it needs no code, and the predictor
        // starts from it.
        predictor_[c] = samples[c];
        out.push_back(uint8_t(predictor_[c]));
        out.push_back(uint8_t(predictor_[c] >> 8));
        out.push_back(uint8_t(stepIndex_[c]));
        out.push_back(0);
    }
    // Codes for samples 1 .. perChannel - 1: eight per channel in turn, low nibble first.
    for (int group = 1; group < perChannel; group += 8) {
        for (int c = 0; c < channels_; ++c) {
            for (int k = 0; k < 8; k += 2) {
                const int a = group + k;
                const uint8_t lo = encodeSample(c, samples[a * channels_ + c]);
                const uint8_t hi = encodeSample(c, samples[(a + 1) * channels_ + c]);
                out.push_back(uint8_t(lo | (hi << 4)));
            }
        }
    }
    out.resize(size_t(blockAlign_), 0);
    return out;
}

}  // namespace nvr::samplevideo
