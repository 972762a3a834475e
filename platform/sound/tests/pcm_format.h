// The format block of plain PCM that the sound tests (this folder's and the player's) open their
// buffers with: block alignment and byte rate follow from rate, channels and sample bits.
#pragma once

#include <cstdint>

#include "platform/sound/dsound.h"

namespace soundtest {

inline WAVEFORMATEX pcm(uint32_t rate, uint16_t channels, uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}

}  // namespace soundtest
