// WAVEFORMATEX, the audio format block with Win32's layout: the sound layer's buffers are
// described by it, and RIFF files (WAV, AVI) and the recorder's files store it byte for byte,
// so the recording player reads it from a file and hands it to the sound layer as it is.
//
// Contract: the record and the PCM format tag only; no functions, no state.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
