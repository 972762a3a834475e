#include "tools/recorder/playback/playback_module.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/samplemaker/include/samplevideo/sample_video.h"

namespace standin {
namespace {

constexpr int kCameras = 16;
constexpr int kFiles = 10;
constexpr int kSecondsPerFile = 60;
constexpr int kFps = 25;
constexpr int kClipFrames = 5 * kFps;              // each camera loops five seconds of video
constexpr std::uint32_t kFirstStart = 1797141600;  // Unix time of 2026-12-13 14:00:00 at UTC+8

std::shared_ptr<const VideoClip> cameraClip(int camera) {
    nvr::samplevideo::Options o;
    o.camera = camera + 1;
    o.width = 320;
    o.height = 240;
    o.fps = kFps;
    // A group of kFps frames puts one key frame at each second of the clip.
    o.gop = kFps;
    // The picture shows the recorder's clock: its seconds broken down as UTC.
    o.startTime = kFirstStart + recorderClockOffset("out");
    nvr::samplevideo::SampleEncoder encoder(o);
    auto clip = std::make_shared<VideoClip>();
    clip->width = o.width;
    clip->height = o.height;
    nvr::samplevideo::EncodedFrame frame;
    // The loop stops early if the encoder runs out, and files index the shorter clip modulo its
    // size. An empty clip makes addFile throw.
    for (int i = 0; i < kClipFrames && encoder.next(&frame); ++i) {
        clip->frames.push_back(frame.data);
        clip->key.push_back(frame.key);
        // The last overlay line is kept as the frame's drawn time.
        clip->drawnTimes.push_back(nvr::samplevideo::overlayText(o, i).back());
    }
    return clip;
}

}  // namespace

std::optional<PlaybackFault> parsePlaybackFault(std::string_view text) {
    PlaybackFault f;
    // The kind runs up to the first ':' or '/'. For example, "stall:500/3/2/4" gives kind "stall",
    // value 500, afterReplies 3, times 2 and every 4.
    std::string kind(text.substr(0, text.find_first_of(":/")));
    std::string rest(text.substr(kind.size()));
    // atoi counts a number that does not parse as 0.
    int value = 0;
    if (!rest.empty() && rest[0] == ':') {
        value = std::atoi(rest.c_str() + 1);
        // Without a '/', find gives npos and min clamps it to the size, which leaves rest empty.
        rest = rest.substr(std::min(rest.size(), rest.find('/')));
    }
    if (!rest.empty() && rest[0] == '/') {
        f.afterReplies = std::atoi(rest.c_str() + 1);
        auto second = rest.find('/', 1);
        if (second != std::string::npos) {
            f.times = std::atoi(rest.c_str() + second + 1);
            auto third = rest.find('/', second + 1);
            if (third != std::string::npos)
                f.every = std::max(1, std::atoi(rest.c_str() + third + 1));
        }
    }
    using K = PlaybackFault::Kind;
    // An unknown kind rejects the whole plan, whatever its numbers.
    if (kind == "stall")
        f.kind = K::Stall, f.stallMs = value;
    else if (kind == "status")
        f.kind = K::Status, f.status = value;
    else if (kind == "drop")
        f.kind = K::DropMidBody;
    else if (kind == "oversized")
        f.kind = K::Oversized;
    else if (kind == "truncated")
        f.kind = K::Truncated;
    else if (kind == "badprefix")
        f.kind = K::BadPrefix;
    else
        return std::nullopt;
    return f;
}

std::shared_ptr<const PlaybackArchive> installPlayback(StandinRecorder& recorder,
                                                       const ModuleOptions&) {
    auto archive = std::make_shared<PlaybackArchive>();
    for (int c = 0; c < kCameras; ++c) {
        addCameraRecordings(*archive, c, kFirstStart, kFiles, kSecondsPerFile, kFps, cameraClip(c));
    }
    // The routes' handlers keep the service.
    auto service = std::make_shared<PlaybackService>(archive);
    // A plan that does not parse is reported, and the service then runs without faults.
    if (const char* plan = std::getenv("STANDIN_PLAYBACK_FAULT")) {
        if (auto fault = parsePlaybackFault(plan)) {
            service->setFault(*fault);
        } else {
            std::cerr << "standin-recorder: STANDIN_PLAYBACK_FAULT not understood: " << plan
                      << "\n";
        }
    }
    auto handler = [service](const httplib::Request& req, httplib::Response& res) {
        service->serve(req, res);
    };
    // Turns off Nagle's algorithm, so replies are not held back to be coalesced with later writes.
    recorder.server().set_tcp_nodelay(true);
    recorder.addRoute("GET", "/rmapi/qrw/seek", handler);
    recorder.addRoute("GET", "/rmapi/qrw/read", handler);
    return archive;
}

}  // namespace standin
