#include "tools/recorder/playback/video_clip.h"

namespace standin {
namespace {

constexpr std::uint8_t kVopCode = 0xB6;

bool isStartCode(std::span<const std::uint8_t> s, std::size_t i) {
    return i + 3 < s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1;
}

}  // namespace

std::optional<VideoClip> clipFromElementaryStream(std::span<const std::uint8_t> s, int width,
                                                  int height) {
    VideoClip clip;
    clip.width = width;
    clip.height = height;
    std::vector<std::uint8_t> config;
    std::size_t groupStart = s.size();  // first header start code in front of the next VOP
    std::size_t frameStart = s.size();
    bool configTaken = false;
    auto closeFrame = [&](std::size_t end) {
        if (frameStart >= end) return;
        clip.frames.emplace_back(s.begin() + frameStart, s.begin() + end);
    };
    for (std::size_t i = 0; i + 3 < s.size(); ++i) {
        if (!isStartCode(s, i)) continue;
        if (s[i + 3] != kVopCode) {
            if (groupStart == s.size()) groupStart = i;
            continue;
        }
        std::size_t begin = groupStart != s.size() ? groupStart : i;
        if (!configTaken) {
            config.assign(s.begin() + (groupStart != s.size() ? groupStart : i), s.begin() + i);
            configTaken = true;
        }
        closeFrame(begin);
        frameStart = begin;
        // The two top bits after the VOP start code are the coding type; 0 is intra.
        clip.key.push_back(i + 4 < s.size() && (s[i + 4] >> 6) == 0);
        groupStart = s.size();
        i += 3;
    }
    closeFrame(s.size());
    if (clip.frames.empty() || !clip.key.front()) return std::nullopt;
    // Give every key frame the configuration headers that the first one carries.
    for (std::size_t n = 1; n < clip.frames.size(); ++n) {
        auto& f = clip.frames[n];
        bool hasConfig = f.size() >= 4 && isStartCode(f, 0) && f[3] != kVopCode;
        if (clip.key[n] && !hasConfig) f.insert(f.begin(), config.begin(), config.end());
    }
    return clip;
}

}  // namespace standin
