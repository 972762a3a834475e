#include "tools/recorder/live/live_api.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <thread>

#include "tools/samplemaker/include/samplevideo/sample_video.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

void put32(std::string& out, std::uint32_t v) {
    // Little-endian: 0x01020304 is written as the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putHeader(std::string& out, int type, std::uint32_t length) {
    // Each record starts with a 5-byte header: one type byte, then the body length as four
    // little-endian bytes.
    out.push_back(static_cast<char>(type));
    put32(out, length);
}

int headerInt(const httplib::Request& req, const char* name, int fallback) {
    if (!req.has_header(name)) return fallback;
    std::string text = req.get_header_value(name);
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // A missing header, or one not starting with a number, gives the fallback. Trailing text is
    // ignored, so "12x" reads as 12.
    return end == text.c_str() ? fallback : static_cast<int>(v);
}

}  // namespace

std::int64_t liveRecordDue(const unsigned char* payload) {
    std::uint64_t v = 0;
    // The inverse of the put64 that writes a video record's due time: eight little-endian bytes
    // read from the highest down.
    for (int i = 7; i >= 0; --i) v = (v << 8) | payload[kLiveRecordDueOffset + i];
    return static_cast<std::int64_t>(v);
}

struct LiveService::Dataflow {
    int handler = 0;
    // Atomic because closeDataflow sets it under mutex_ while the provider thread reads it without
    // the lock.
    std::atomic<bool> closed{false};
    Clock::time_point start;
    // Starts at -1 so that tick 0 is the first one sent.
    std::int64_t lastTick = -1;
    std::int64_t videoRecords = 0;
    Clock::duration tickLength{};
    bool faultDone = false;
    // Copied when the flow opens, so later setFaults calls do not change an open stream's faults.
    LiveFaults faults;
    std::int64_t ticksPerWrite = 1;
    std::size_t nextStall = 0;  // in faults.stalls
    int stallMs = 0;            // of the stall under way
};

LiveService::LiveService(LiveOptions options) : options_(options) {
    // A start time of 0 means the current wall time.
    if (options_.startTime == 0) options_.startTime = static_cast<std::int64_t>(std::time(nullptr));
    for (auto& w : words_) w = 0x10;  // available, camera normal
}

LiveService::~LiveService() {
    {
        std::lock_guard lock(clipMutex_);
        // Set under clipMutex_ so the waiting maker thread sees it. A clip being encoded still
        // finishes before the joins return.
        stopping_ = true;
    }
    clipAsked_.notify_all();
    if (preparer_.joinable()) preparer_.join();
    if (clipMaker_.joinable()) clipMaker_.join();
}

void LiveService::askClip(int camera) {
    {
        std::lock_guard lock(clipMutex_);
        // Each camera is queued at most once for the service's lifetime. The maker thread starts
        // on the first request.
        if (!clipsAsked_.insert(camera).second) return;
        clipsToMake_.push_back(camera);
        if (!clipMaker_.joinable()) clipMaker_ = std::thread([this] { makeAskedClips(); });
    }
    clipAsked_.notify_one();
}

void LiveService::makeAskedClips() {
    for (;;) {
        int camera = 0;
        {
            std::unique_lock lock(clipMutex_);
            // Stopping wins even when cameras are still queued.
            clipAsked_.wait(lock, [this] { return stopping_ || !clipsToMake_.empty(); });
            if (stopping_) return;
            camera = clipsToMake_.front();
            clipsToMake_.pop_front();
        }
        // Encoding happens outside clipMutex_, so askClip and madeClip are not held up by it.
        clip(camera);
    }
}

std::shared_ptr<const VideoClip> LiveService::madeClip(int camera) {
    std::lock_guard lock(clipMutex_);
    // Never makes a clip: it returns null until clip() has finished for the camera.
    return clips_[camera].clip;
}

void LiveService::prepareClipsInBackground() {
    if (preparer_.joinable()) return;
    preparer_ = std::thread([this] {
        // Encodes cameras 0 to 15 in order. A camera the maker thread is already encoding makes
        // this thread wait on the slot's mutex and then reuse the result.
        for (int camera = 0; camera < 16 && !stopping_; ++camera) clip(camera);
    });
}

void LiveService::install(StandinRecorder& recorder) {
    server_ = &recorder.server();
    recorder_ = &recorder;
    auto self = shared_from_this();
    // Each route holds a shared pointer to the service, which must therefore already be owned by
    // one for shared_from_this to work.
    auto route = [self](void (LiveService::*member)(const httplib::Request&, httplib::Response&)) {
        return [self, member](const httplib::Request& req, httplib::Response& res) {
            ((*self).*member)(req, res);
        };
    };
    // Disables Nagle's delay so small records are not held back.
    recorder.server().set_tcp_nodelay(true);
    recorder.addRoute("GET", "/rmapi/qrm/hello", route(&LiveService::hello));
    recorder.addRoute("GET", "/rmapi/qrm/control/config", route(&LiveService::config));
    recorder.addRoute("GET", "/rmapi/qrm/control/play", route(&LiveService::play));
    recorder.addRoute("GET", "/rmapi/qrm/control/destroy", route(&LiveService::destroy));
    recorder.addRoute("GET", "/rmapi/qrm/dataflow/close", route(&LiveService::closeDataflow));
    recorder.addRoute("POST", "/rmapi/qrm/dataflow/open", route(&LiveService::openDataflow));
}

void LiveService::setFaults(const LiveFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void LiveService::setChannelWord(int channel, std::int32_t word) {
    // Channels outside 0 to 15 are ignored.
    if (channel < 0 || channel >= 16) return;
    std::lock_guard lock(mutex_);
    words_[channel] = word;
}

std::shared_ptr<const VideoClip> LiveService::clip(int camera) {
    ClipSlot* slot = nullptr;
    {
        std::lock_guard lock(clipMutex_);
        slot = &clips_[camera];
    }
    // The slot's mutex stays held through encoding, so concurrent callers for one camera encode
    // once.
    std::lock_guard lock(slot->mutex);
    if (slot->clip) return slot->clip;
    nvr::samplevideo::Options o;
    o.camera = camera + 1;
    o.width = options_.width;
    o.height = options_.height;
    o.fps = options_.fps;
    o.stampFps =
        options_.stampFps > 0 ? options_.stampFps : options_.fps * std::max(1, options_.pace);
    const auto own = options_.cameraKeyInterval.find(camera);
    const int keyInterval =
        own != options_.cameraKeyInterval.end() ? own->second : options_.keyInterval;
    // A camera's own key interval overrides the shared one; a non-positive interval gives one key
    // picture per second.
    o.gop = keyInterval > 0 ? keyInterval : options_.fps;
    o.startTime = options_.startTime;
    o.quant = options_.quant;
    nvr::samplevideo::SampleEncoder encoder(o);
    auto made = std::make_shared<VideoClip>();
    made->width = o.width;
    made->height = o.height;
    nvr::samplevideo::EncodedFrame frame;
    // Takes clipSeconds times fps frames, or fewer if the encoder runs out.
    for (int i = 0; i < options_.clipSeconds * options_.fps && encoder.next(&frame); ++i) {
        made->frames.push_back(frame.data);
        made->key.push_back(frame.key);
    }
    {
        // Written under both locks: madeClip reads it under the service's clip lock alone.
        std::lock_guard guard(clipMutex_);
        slot->clip = made;
    }
    return made;
}

int LiveService::framesSent(int camera) const {
    std::lock_guard lock(mutex_);
    auto it = sentPerCamera_.find(camera);
    return it == sentPerCamera_.end() ? 0 : it->second;
}

int LiveService::playRequests(int camera) const {
    std::lock_guard lock(mutex_);
    auto it = playsPerCamera_.find(camera);
    return it == playsPerCamera_.end() ? 0 : it->second;
}

int LiveService::openDataflows() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(dataflows_.size());
}

void LiveService::hello(const httplib::Request&, httplib::Response& res) {
    LiveFaults f;
    {
        std::lock_guard lock(mutex_);
        f = faults_;
    }
    res.status = f.helloStatus;
    res.set_header("QRM-Hello-ChannelNum", "16");
    res.set_header("QRM-Hello-Product", "NVR-1600 stand-in");
    res.set_header("QRM-Hello-ProductVer", "2.6.0");
    res.set_header("QRM-Hello-Version", "257");
    res.set_header("QRM-Hello-ClientMinVersion", std::to_string(f.clientMinVersion));
    // The auth token is left out only under helloWithoutAuth.
    if (!f.helloWithoutAuth) res.set_header("QRM-Hello-Auth", token());
}

void LiveService::config(const httplib::Request& req, httplib::Response& res) {
    int dataflow = headerInt(req, "Dataflow", -1);
    int camera = headerInt(req, "Camera", -1);
    // The clip is asked for before the lock and before any refusal, so it starts even for a
    // refused configuration.
    if (camera >= 0 && camera < 16) askClip(camera);
    std::lock_guard lock(mutex_);
    int code = 0;
    if (auto it = faults_.configCode.find(camera); it != faults_.configCode.end())
        code = it->second;
    // An out-of-range camera or an unknown dataflow gives -1, whatever code a fault set; any
    // non-zero code creates no channel.
    if (camera < 0 || camera >= 16 || dataflows_.count(dataflow) == 0) code = -1;
    res.set_header("QRM-Config-Code", std::to_string(code));
    if (code != 0) return;
    // Handlers come from a counter and are never reused.
    int handler = nextChannel_++;
    Channel channel;
    channel.camera = camera;
    channel.dataflow = dataflow;
    channels_[handler] = channel;
    std::string video = "MPG4";
    if (auto it = faults_.configVideo.find(camera); it != faults_.configVideo.end())
        video = it->second;
    res.set_header("QRM-Config-Handler", std::to_string(handler));
    res.set_header("QRM-Config-Video", video);
}

void LiveService::play(const httplib::Request& req, httplib::Response& res) {
    int handler = headerInt(req, "Handler", -1);
    int lateMs = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(handler);
        // Counted for any known handler, even if the play is refused later.
        if (it != channels_.end()) ++playsPerCamera_[it->second.camera];
        if (it != channels_.end() && it->second.playing) {
            auto late = faults_.playAgainLateMs.find(it->second.camera);
            if (late != faults_.playAgainLateMs.end()) lateMs = late->second;
        }
    }
    // A slow recorder: nothing changes before it answers.
    if (lateMs != 0 && !recorder_->stall(lateMs < 0 ? std::numeric_limits<int>::max() : lateMs)) {
        res.status = 503;
        return;
    }
    std::lock_guard lock(mutex_);
    auto it = channels_.find(handler);
    if (it == channels_.end() || faults_.playRefused[it->second.camera]) {
        // An unknown handler gives 404 and a camera marked in playRefused gives 500.
        res.status = it == channels_.end() ? 404 : 500;
        return;
    }
    if (it->second.playing) {
        auto refused = faults_.playAgainRefused.find(it->second.camera);
        // A positive count refuses that many repeat plays and then lets them through; a negative
        // one always refuses. With 2, two refusals come before an accepted play.
        if (refused != faults_.playAgainRefused.end() && refused->second != 0) {
            if (refused->second > 0) --refused->second;
            res.status = 500;
            return;
        }
    }
    // A successful play restarts the channel at the clip's first frame with its sent count at
    // zero.
    it->second.playing = true;
    it->second.nextFrame = 0;
    it->second.sent = 0;
}

void LiveService::destroy(const httplib::Request& req, httplib::Response& res) {
    int handler = headerInt(req, "Handler", -1);
    std::lock_guard lock(mutex_);
    // An unknown handler gives 404.
    if (channels_.erase(handler) == 0) res.status = 404;
}

void LiveService::closeDataflow(const httplib::Request& req, httplib::Response& res) {
    int handler = headerInt(req, "Handler", -1);
    std::lock_guard lock(mutex_);
    auto it = dataflows_.find(handler);
    if (it == dataflows_.end()) {
        res.status = 404;
        return;
    }
    // The stream's provider sees the closed mark on its next wake and ends the stream. The flow's
    // channels go with it.
    it->second->closed = true;
    dataflows_.erase(it);
    std::erase_if(channels_, [handler](const auto& c) { return c.second.dataflow == handler; });
}

void LiveService::openDataflow(const httplib::Request& req, httplib::Response& res) {
    auto flow = std::make_shared<Dataflow>();
    {
        std::lock_guard lock(mutex_);
        flow->faults = faults_;
        // Whatever happens next, the response status is the fault's dataflowStatus. An error code,
        // or a token mismatch (code 500), returns headers without any stream.
        res.status = faults_.dataflowStatus;
        if (faults_.dataflowErrorCode != 0) {
            res.set_header("DLERRORCODE", std::to_string(faults_.dataflowErrorCode));
            return;
        }
        if (req.get_header_value("QM-Auth") != token()) {
            res.set_header("DLERRORCODE", "500");
            return;
        }
        flow->handler = nextDataflow_++;
        dataflows_[flow->handler] = flow;
    }
    flow->start = Clock::now();
    // One tick is one frame time divided by pace: 40 ms at 25 fps, or 10 ms with pace 4.
    flow->tickLength =
        std::chrono::microseconds(1000000) / (options_.fps * std::max(1, options_.pace));
    // The ticks per write make a tenth of a second, at least one: 25 fps gives 2.
    flow->ticksPerWrite = std::max(1, options_.fps * std::max(1, options_.pace) / 10);
    res.set_header("Handler", std::to_string(flow->handler));
    auto self = shared_from_this();
    res.set_chunked_content_provider(
        "application/octet-stream", [self, flow](std::size_t, httplib::DataSink& sink) {
            const auto tickLength = flow->tickLength;
            for (;;) {
                // Closing or stopping the server ends the stream normally with done.
                if (flow->closed || !self->server_->is_running()) {
                    sink.done();
                    return true;
                }
                if (!sink.is_writable()) break;
                // Duration division gives the whole number of ticks elapsed since the flow opened.
                std::int64_t tick = (Clock::now() - flow->start) / tickLength;
                if (tick <= flow->lastTick) {
                    // Sleeps until the next tick boundary, but never more than one tick.
                    auto next = flow->start + tickLength * (flow->lastTick + 1);
                    std::this_thread::sleep_until(std::min(next, Clock::now() + tickLength));
                    continue;
                }
                // Records that fell due while the client held the stream back go out in
                // writes of at most a tenth of a second of them, each a chunk of its own, so
                // the client reads them as they go and not after one huge chunk.
                tick = std::min(tick, flow->lastTick + flow->ticksPerWrite);
                std::string out;
                bool stall = false;
                bool drop = false;
                for (std::int64_t t = flow->lastTick + 1; t <= tick && !stall && !drop; ++t)
                    self->nextRecords(*flow, t, out, stall, drop);
                // lastTick moves to tick even when a stall or drop ended the loop early, so the
                // remaining ticks of this batch send nothing.
                flow->lastTick = tick;
                if (!out.empty() && !sink.write(out.data(), out.size())) break;
                // After the half record is written, breaking out ends the connection.
                if (drop) break;
                if (stall) {
                    // Silent for the stall's time, or from now on until the client or the
                    // server ends it; the next call sends what fell due meanwhile.
                    const int stallMs = flow->stallMs;
                    const auto ends = Clock::now() + std::chrono::milliseconds(stallMs);
                    while (!flow->closed && self->server_->is_running() && sink.is_writable() &&
                           (stallMs == 0 || Clock::now() < ends))
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    // A timed stall returns so that the next call catches up. An endless stall (0
                    // ms) waits until the client, the flow or the server ends it, then the flow is
                    // removed.
                    if (stallMs > 0) return true;
                    break;
                }
                // Returning true after one write makes the server call the provider again.
                return true;
            }
            // Remove a flow the client left, so its channels stop counting as sent.
            std::lock_guard lock(self->mutex_);
            // Reached only through break; the erase does nothing if closeDataflow already removed
            // the flow.
            self->dataflows_.erase(flow->handler);
            return false;
        });
}

std::string LiveService::statusRecord() {
    std::string out;
    // Sixteen 4-byte channel words plus one trailing zero word make the 68-byte body. Called only
    // under mutex_.
    putHeader(out, 2, 68);
    for (int camera = 0; camera < 16; ++camera) {
        // A camera whose channel configuration is refused reports itself not available too.
        auto refused = faults_.configCode.find(camera);
        // Only a positive config code clears the available bit; a negative one does not.
        bool off = refused != faults_.configCode.end() && refused->second > 0;
        put32(out, static_cast<std::uint32_t>(off ? words_[camera] & ~0x10 : words_[camera]));
    }
    put32(out, 0);
    return out;
}

bool LiveService::nextRecords(Dataflow& flow, std::int64_t tick, std::string& out, bool& stall,
                              bool& drop) {
    std::vector<std::pair<int, Channel*>> playing;
    std::lock_guard lock(mutex_);
    // A status record goes out on ticks 0, fps*pace, 2*fps*pace and so on, which is once a second.
    if (tick % (static_cast<std::int64_t>(options_.fps) * std::max(1, options_.pace)) == 0)
        out += statusRecord();
    for (auto& [handler, channel] : channels_) {
        // Pointers into channels_ stay valid because mutex_ is held for the whole call.
        if (channel.dataflow == flow.handler && channel.playing)
            playing.emplace_back(handler, &channel);
    }
    const LiveFaults& f = flow.faults;
    for (auto& [handler, channel] : playing) {
        // A drop cuts the next video record itself (below); the other faults come before it.
        if (!flow.faultDone && f.stream != LiveFaults::Stream::None &&
            f.stream != LiveFaults::Stream::DropMidRecord && flow.videoRecords >= f.afterRecords) {
            flow.faultDone = true;
            switch (f.stream) {
                case LiveFaults::Stream::Stall:
                    stall = true;
                    flow.stallMs = f.stallMs;
                    return true;
                case LiveFaults::Stream::UnknownType:
                    putHeader(out, 9, 4);
                    put32(out, 0);
                    break;
                case LiveFaults::Stream::Oversized:
                    putHeader(out, 1, 307221);
                    break;
                case LiveFaults::Stream::ShortRecords:
                    putHeader(out, 1, 10);
                    put32(out, static_cast<std::uint32_t>(handler));
                    out.push_back(static_cast<char>(channel->camera));
                    out.append(5, '\x55');
                    putHeader(out, 2, 20);
                    out.append(20, '\0');  // would mark every channel unavailable if read
                    break;
                default:
                    break;
            }
        }
        if (flow.nextStall < f.stalls.size() &&
            flow.videoRecords >= f.stalls[flow.nextStall].afterRecords) {
            stall = true;
            // Scheduled stalls fire once each, in order. At least 1 ms keeps each of them timed,
            // because 0 would mean an endless stall in the provider.
            flow.stallMs = std::max(1, f.stalls[flow.nextStall++].ms);
            return true;
        }
        // A negative framesPerChannel means no limit.
        if (f.framesPerChannel >= 0 && channel->sent >= f.framesPerChannel) continue;
        // Asked for when the channel was configured; until it is made the camera sends nothing
        // (its first record is then its loop's first picture, a key picture).
        auto clip = madeClip(channel->camera);
        if (!clip || clip->frames.empty()) continue;
        const auto& frame = clip->frames[static_cast<std::size_t>(channel->nextFrame)];
        std::string record;
        // 21 counts the handler (4), the camera (1), the due time (8) and eight zero bytes; five
        // zero bytes follow the frame.
        putHeader(record, 1, static_cast<std::uint32_t>(21 + frame.size() + 5));
        put32(record, static_cast<std::uint32_t>(handler));
        record.push_back(static_cast<char>(channel->camera));
        // The due time is the tick's scheduled steady-clock instant in microseconds, not wall
        // time.
        const auto due = flow.start + flow.tickLength * tick;
        put64(record,
              static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::microseconds>(due.time_since_epoch())
                      .count()));
        record.append(8, '\0');
        record.append(reinterpret_cast<const char*>(frame.data()), frame.size());
        record.append(5, '\0');
        if (!flow.faultDone && f.stream == LiveFaults::Stream::DropMidRecord &&
            flow.videoRecords >= f.afterRecords) {
            flow.faultDone = true;
            // A record of 1000 bytes is cut to its first 500, and the frame is not counted as
            // sent.
            out.append(record, 0, record.size() / 2);
            drop = true;
            return true;
        }
        out += record;
        // The clip loops, so the frame after the last is frame 0 again.
        channel->nextFrame = (channel->nextFrame + 1) % static_cast<int>(clip->frames.size());
        ++channel->sent;
        ++sentPerCamera_[channel->camera];
        ++flow.videoRecords;
    }
    return true;
}

void installLive(StandinRecorder& recorder, const ModuleOptions&) {
    // The module options are not used; the service runs with default LiveOptions and starts
    // encoding clips once its routes are in place.
    auto service = std::make_shared<LiveService>();
    service->install(recorder);
    service->prepareClipsInBackground();
}

}  // namespace standin
