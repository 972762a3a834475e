#include "controls/playback/tests/standin_fixture.h"

#include <chrono>
#include <cstdio>

#include "controls/playback/record_request.h"
#include "controls/playback/tests/test_media.h"

namespace tapedeck5::testing {

StandinRecorder::StandinRecorder(int cameras, int files, int secondsPerFile, std::uint32_t start) {
    auto path = makeStream("standin320", 320, 240, 50, 25);
    clipPath_ = path.string();
    auto clip = standin::clipFromElementaryStream(readFile(path), 320, 240);
    if (!clip) throw std::runtime_error("no clip");
    clip_ = std::make_shared<const standin::VideoClip>(std::move(*clip));
    auto archive = std::make_shared<standin::PlaybackArchive>();
    for (int c = 0; c < cameras; ++c) {
        standin::addCameraRecordings(*archive, c, start, files, secondsPerFile, 25, clip_);
    }
    service_ = std::make_unique<standin::PlaybackService>(archive);
    service_->mount(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // After starting the thread, the constructor polls is_running in 2 ms steps, so no test can
    // connect before the server is listening.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

StandinRecorder::~StandinRecorder() {
    service_->stop();
    server_.stop();
    thread_.join();
}

std::string StandinRecorder::seekUrl(int camera) const {
    return "http://127.0.0.1:" + std::to_string(port_) +
           *seekPathAndQuery(camera, {2026, 12, 13, 14, 0, 0}, "out");
}

std::string StandinRecorder::seekAfterUrl(int camera, std::uint32_t second) const {
    char query[64];
    // The camera is zero-padded to three digits. For example, camera 7 and second 100 give
    // ?dir=NEXT+cam=007+sec=100.
    std::snprintf(query, sizeof query, "?dir=NEXT+cam=%03d+sec=%u", camera, second);
    return "http://127.0.0.1:" + std::to_string(port_) + "/rmapi/qrw/seek" + query;
}

}  // namespace tapedeck5::testing
