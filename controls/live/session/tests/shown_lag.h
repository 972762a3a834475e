// How far behind the recorder a channel's shown picture is, for benchmarks and tests against
// the stand-in recorder in the same process. The stand-in stamps every video record with the
// time it was due (bytes the client itself never reads); a copy of the stream's records, read
// before the session reads them, gives each channel's latest stamp, which a decoded picture
// takes (to within a record) and a drawn pane shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controls/live/session/live_links.h"
#include "controls/live/session/record_assembler.h"
#include "tools/recorder/live/live_api.h"

namespace nvr::live::testing {

class ShownLag : public nvr::live::RecordHandler {
public:
    // The HTTP connections, with the dataflow's chunks read here first.
    std::shared_ptr<nvr::live::LinkFactory> linkFactory() {
        class Factory : public nvr::live::LinkFactory {
        public:
            explicit Factory(ShownLag& lag) : lag_(lag) {}
            std::unique_ptr<nvr::live::ControlLinkApi> makeControlLink(
                const std::string& host) override {
                return http_->makeControlLink(host);
            }
            std::unique_ptr<nvr::live::DataLinkApi> makeDataLink(
                nvr::live::DataLinkParams params) override {
                params.sink = [this, sink = std::move(params.sink)](
                                  const unsigned char* data, unsigned length,
                                  std::chrono::steady_clock::time_point at) {
                    lag_.read(data, length);
                    sink(data, length, at);
                };
                return http_->makeDataLink(std::move(params));
            }

        private:
            ShownLag& lag_;
            std::shared_ptr<nvr::live::LinkFactory> http_ = nvr::live::httpLinkFactory();
        };
        return std::make_shared<Factory>(*this);
    }
    // A decoding thread (the record's stamp: the channel's latest read, at most a queue of
    // records ahead of the one decoded).
    void decoded(int channel) {
        std::lock_guard lock(mutex_);
        decoded_[channel] = latest_[channel];
    }
    // Window thread.
    void drawn(int channel) {
        std::lock_guard lock(mutex_);
        shown_[channel] = decoded_[channel];
    }
    void sample(int channels) {
        const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        std::lock_guard lock(mutex_);
        for (int ch = 0; ch < channels; ++ch)
            if (shown_[ch] != 0) samples_.push_back((now - shown_[ch]) / 1000.0);
    }
    // The stamp of the channel's picture drawn last (0: none yet).
    std::int64_t shownDue(int channel) {
        std::lock_guard lock(mutex_);
        return shown_[channel];
    }
    std::vector<double> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    // When the channel's first record read was due (microseconds of the steady clock; 0: none
    // read yet).
    std::int64_t firstDue(int channel) {
        std::lock_guard lock(mutex_);
        return first_[channel];
    }

private:
    void read(const unsigned char* data, unsigned length) {
        if (assembler_.feed(data, length, *this) != nvr::live::RecordAssembler::Result::Ok)
            assembler_.clear();
    }
    void onVideo(std::uint32_t, int channel, unsigned char* frame, std::size_t) override {
        // The frame starts 21 bytes into the record's payload.
        const std::int64_t due = standin::liveRecordDue(frame - 21);
        std::lock_guard lock(mutex_);
        latest_[channel] = due;
        if (first_[channel] == 0) first_[channel] = due;
    }
    void onStatus(const std::int32_t (&)[16]) override {}

    nvr::live::RecordAssembler assembler_;  // session thread only
    std::mutex mutex_;
    std::int64_t latest_[16] = {};
    std::int64_t decoded_[16] = {};
    std::int64_t shown_[16] = {};
    std::int64_t first_[16] = {};
    std::vector<double> samples_;
};

}  // namespace nvr::live::testing
