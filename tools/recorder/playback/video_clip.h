// A short MPEG-4 Part 2 elementary stream cut into frames, the material the stand-in recorder
// plays back in a loop. Every key frame carries the stream's configuration headers (VOS, VO, VOL),
// so a client that starts at any key frame can decode from there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace standin {

struct VideoClip {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<bool> key;  // key[i]: frame i is an intra frame
    // drawnTimes[i]: the time of day drawn into frame i ("HH:MM:SS.FF"); empty when the maker of
    // the clip did not say.
    std::vector<std::string> drawnTimes;

    std::size_t size() const { return frames.size(); }
};

// Cuts an elementary stream at its VOP start codes (00 00 01 B6); the configuration start codes
// in front of a VOP belong to it. Nothing when the stream holds no frame or does not start with a
// key frame.
std::optional<VideoClip> clipFromElementaryStream(std::span<const std::uint8_t> stream, int width,
                                                  int height);

}  // namespace standin
