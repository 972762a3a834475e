#include "tools/recorder/snapshot_service.h"

#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

namespace standin {

namespace {

constexpr int kChannels = 16;

// Accepts only 1 to 9 decimal digits, so the value stays below 10^9 and fits an int. Signs, spaces
// and empty text fail.
bool parseInt(std::string_view text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

struct Rgb {
    unsigned char r, g, b;
};

// Splits 0xRRGGBB into bytes; each cast keeps the low 8 bits of its shift.
Rgb rgbOf(unsigned colour) {
    return {static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
            static_cast<unsigned char>(colour)};
}

}  // namespace

// A "#COUNT" suffix is cut off first, at the first '#'. The rest splits at the first ':' into kind
// and argument; e.g. "status:503#2" gives Status 503 for two requests. Text without ':' gets an
// empty argument, which only not-jpeg accepts. out is written only on success.
bool SnapshotFault::parse(std::string_view text, SnapshotFault& out) {
    SnapshotFault fault;
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        if (!parseInt(text.substr(hash + 1), fault.times)) return false;
        text = text.substr(0, hash);
    }
    std::string_view kind = text.substr(0, text.find(':'));
    std::string_view arg = kind.size() < text.size() ? text.substr(kind.size() + 1) : "";
    if (kind == "status") {
        fault.kind = Kind::Status;
        if (!parseInt(arg, fault.status) || fault.status < 100 || fault.status > 599) return false;
    } else if (kind == "slow-headers" || kind == "slow-body") {
        fault.kind = kind == "slow-headers" ? Kind::SlowHeaders : Kind::SlowBody;
        if (!parseInt(arg, fault.delayMs)) return false;
    } else if (kind == "not-jpeg" && arg.empty()) {
        fault.kind = Kind::NotJpeg;
    } else if (kind == "large") {
        fault.kind = Kind::Large;
        auto x = arg.find('x');
        if (x == std::string_view::npos || !parseInt(arg.substr(0, x), fault.width) ||
            !parseInt(arg.substr(x + 1), fault.height) || fault.width < 1 || fault.height < 1 ||
            fault.width > 8192 || fault.height > 8192)
            return false;
    } else {
        return false;
    }
    out = fault;
    return true;
}

// Only the red byte varies over fixed green 0xC8 and blue 0x28. Channel 3 gives 45 = 0x2D, so
// 0x2DC828. The & 0xFF keeps channels above 17 within the red byte.
unsigned snapshotCornerColour(int channel) {
    return 0x00C828u | (static_cast<unsigned>(channel * 15) & 0xFF) << 16;
}

std::string snapshotJpeg(int channel, int width, int height, unsigned frame) {
    const Rgb corner = rgbOf(snapshotCornerColour(channel));
    const Rgb topRight{30, 60, 220}, bottomLeft{220, 40, 40}, bottomRight{128, 128, 128};
    // The bar's left edge advances 8 pixels per frame and wraps at the width; at width 320, frame
    // 41 puts it at 328 % 320 = 8. The width must be positive.
    const int barX = static_cast<int>((frame * 8u) % static_cast<unsigned>(width));

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // jpeg_mem_dest allocates the output buffer. It is copied into the string, then released with
    // free after the compressor is destroyed.
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // One RGB row is reused for every scanline. Bottom-half pixels within the bar's 8 columns are
    // painted white.
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2, top = y < height / 2;
            Rgb c = top ? (left ? corner : topRight) : (left ? bottomLeft : bottomRight);
            if (!top && x >= barX && x < barX + 8) c = {255, 255, 255};
            row[x * 3] = c.r;
            row[x * 3 + 1] = c.g;
            row[x * 3 + 2] = c.b;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string jpeg(reinterpret_cast<const char*>(out), outSize);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

// Everything the route handler and the service's methods share; each field is read and written
// under mutex.
struct SnapshotService::State {
    mutable std::mutex mutex;
    SnapshotFault fault;
    std::vector<int> channels;
    unsigned frame = 0;
    // Large pictures take long to make: each size and channel is made once (without the bar).
    std::map<std::tuple<int, int, int>, std::shared_ptr<const std::string>> large;

    // The lock is released while a missing picture is made, so other requests are not held up. Two
    // requests for the same new size may both make it; emplace keeps the first one stored and
    // returns it to both.
    std::shared_ptr<const std::string> largePicture(int channel, int width, int height) {
        const auto key = std::make_tuple(channel, width, height);
        {
            std::lock_guard lock(mutex);
            if (auto it = large.find(key); it != large.end()) return it->second;
        }
        auto made = std::make_shared<const std::string>(snapshotJpeg(channel, width, height, 0));
        std::lock_guard lock(mutex);
        return large.emplace(key, std::move(made)).first->second;
    }

    // The channel is logged and the frame number taken before any fault or validation, so refused
    // and bad requests are counted too. The fault is copied and its count decremented under the
    // lock. A count of 1 serves one request and then reverts to None; a count of zero or below
    // never runs out.
    void serve(const httplib::Request& request, httplib::Response& response) {
        QueryForm query = QueryForm::of(request);
        const int channel = query.getInt("channel", -1);
        SnapshotFault active;
        unsigned thisFrame = 0;
        {
            std::lock_guard lock(mutex);
            channels.push_back(channel);
            thisFrame = frame++;
            if (fault.kind != SnapshotFault::Kind::None) {
                active = fault;
                if (fault.times > 0 && --fault.times == 0) fault = SnapshotFault{};
            }
        }
        using Kind = SnapshotFault::Kind;
        // SlowHeaders sleeps on the pool thread before answering. A Status fault wins even over a
        // bad channel, because the channel is checked afterwards.
        if (active.kind == Kind::SlowHeaders)
            std::this_thread::sleep_for(std::chrono::milliseconds(active.delayMs));
        if (active.kind == Kind::Status) {
            response.status = active.status;
            response.set_content("refused\n", "text/plain");
            return;
        }
        if (channel < 0 || channel >= kChannels) {
            response.status = 400;
            response.set_content("bad channel\n", "text/plain");
            return;
        }
        if (active.kind == Kind::NotJpeg) {
            response.set_content("<html><body>no picture</body></html>\n", "text/html");
            return;
        }
        // Large pictures are cached with the bar at frame 0, so repeated large requests return
        // identical bytes.
        if (active.kind == Kind::Large) {
            response.set_content(*largePicture(channel, active.width, active.height), "image/jpeg");
            return;
        }
        auto jpeg = std::make_shared<std::string>(snapshotJpeg(channel, 320, 240, thisFrame));
        if (active.kind != Kind::SlowBody) {
            response.set_content(std::move(*jpeg), "image/jpeg");
            return;
        }
        const int delay = active.delayMs;
        // The provider writes the first half in one call, and sleeps once when next called at
        // exactly the half-way offset. It then sends the rest in pieces of at most length; e.g. a
        // 10000-byte picture sends bytes 0 to 4999, pauses, then sends from 5000. The lambda holds
        // the shared string for as long as the response needs it.
        response.set_content_provider(
            jpeg->size(), "image/jpeg",
            [jpeg, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                const size_t half = jpeg->size() / 2;
                if (offset < half) return sink.write(jpeg->data() + offset, half - offset);
                if (offset == half) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                return sink.write(jpeg->data() + offset, std::min(length, jpeg->size() - offset));
            });
    }
};

// The lambda captures a copy of state_, so the route keeps State alive after this object is
// destroyed.
SnapshotService::SnapshotService(StandinRecorder& recorder) : state_(std::make_shared<State>()) {
    recorder.addRoute(
        "GET", "/rmapi/misc/channel-snapshot",
        [state = state_](const httplib::Request& request, httplib::Response& response) {
            state->serve(request, response);
        });
}

SnapshotService::~SnapshotService() = default;

// Replaces whatever fault is in effect, with the new fault's count starting afresh.
void SnapshotService::setFault(const SnapshotFault& fault) {
    std::lock_guard lock(state_->mutex);
    state_->fault = fault;
}

void SnapshotService::clearFault() { setFault(SnapshotFault{}); }

std::vector<int> SnapshotService::channelsRequested() const {
    std::lock_guard lock(state_->mutex);
    return state_->channels;
}

int SnapshotService::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->channels.size());
}

// An unparsable value is reported on stderr, and the endpoint then runs with no fault.
void installSnapshotService(StandinRecorder& recorder) {
    // The routes hold the service's state: it keeps answering with this fault.
    SnapshotService service(recorder);
    if (const char* text = std::getenv("STANDIN_SNAPSHOT_FAULT")) {
        SnapshotFault fault;
        if (SnapshotFault::parse(text, fault))
            service.setFault(fault);
        else
            std::fprintf(stderr, "standin-recorder: STANDIN_SNAPSHOT_FAULT not understood: %s\n",
                         text);
    }
}

}  // namespace standin
