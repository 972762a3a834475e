// Sample sound for recordings: a 440 Hz tone as 16-bit PCM, and an IMA ADPCM encoder for the
// WAVE layout of that codec (a block per channel header of predictor and step index, then
// 4-bit codes, eight samples per channel in turn).
#pragma once

#include <cstdint>
#include <vector>

namespace nvr::samplevideo {

// Samples [first, first + count) of the tone, interleaved for `channels` channels.
std::vector<int16_t> toneSamples(int samplesPerSec, int channels, int64_t first, int count);

// Samples per channel in one IMA ADPCM block of blockAlign bytes.
int imaSamplesPerBlock(int blockAlign, int channels);

// Encodes one block of imaSamplesPerBlock() samples per channel (interleaved input) into
// blockAlign bytes. The encoder keeps its step index from block to block.
class ImaAdpcmEncoder {
public:
    ImaAdpcmEncoder(int channels, int blockAlign);
    std::vector<uint8_t> encodeBlock(const int16_t* samples);

private:
    uint8_t encodeSample(int channel, int sample);

    int channels_;
    int blockAlign_;
    int predictor_[2] = {0, 0};
    int stepIndex_[2] = {0, 0};
};

}  // namespace nvr::samplevideo
