#include "controls/live/session/live_session.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/include/codecbase2/m4v_decoder.h"
#include "codec/stream/m4v_stream.h"
#include "controls/live/session/channel_picture.h"
#include "controls/live/session/control_calls.h"
#include "controls/live/session/data_link.h"
#include "controls/live/session/decode_pool.h"
#include "controls/live/session/lag_rule.h"
#include "controls/live/session/live_links.h"
#include "controls/live/session/record_assembler.h"
#include "platform/window/thread_queue.h"
#include "platform/window/window.h"

namespace nvr::live {
namespace {

// Thread messages of the session thread.
constexpr UINT WM_SESSION_STOP = 0x8064;
constexpr UINT WM_SESSION_HELLO = 0x8065;
constexpr UINT WM_DATAFLOW_OPEN = 0x8066;
constexpr UINT WM_DATAFLOW_NOTIFY = 0x8067;
constexpr UINT WM_CHANNEL_START = 0x8068;
constexpr UINT WM_CHANNEL_STOP = 0x8069;
constexpr UINT WM_SESSION_EXIT = 0x806A;
// Close the dataflow while streaming (a broken record stream, the data watchdog); its closing
// then ends the session as a dataflow that ended while streaming.
constexpr UINT WM_DATAFLOW_BREAK = 0x806B;
// Play a waiting channel again (control/play with its handler), so that it starts with a key
// picture (the lag rule, after an overload).
constexpr UINT WM_CHANNEL_PLAY_AGAIN = 0x806C;
// A channel request (control_calls.h) has ended; wParam its id.
constexpr UINT WM_CONTROL_DONE = 0x806D;

constexpr int kHelloRetries = 10;
constexpr int kDataflowRetries = 10;
constexpr int kRetryWaitMs = 3000;
constexpr int kMaxClientVersion = 257;
// Once a stop is asked for, the session's own requests (closing the dataflow) are given up
// after this, so that a stop returns within a second whatever the recorder does.
constexpr int kStopDeadlineMs = 500;
constexpr int kStallTicks = 6;
// What a decoding thread does with a queued record.
constexpr int kDecodeDrawn = 0;    // decode into a picture and show it
constexpr int kDecodeUndrawn = 1;  // decode only, to keep the chain of predicted pictures whole
constexpr int kDecodeWait = 2;     // no bytes: the channel passes records over, it waits
// The largest stream picture a channel follows (a D1 or 1080-line camera fits).
constexpr int kMaxStreamWidth = 1920;
constexpr int kMaxStreamHeight = 1088;

struct Channel {
    std::atomic<int> state{kChannelIdle};
    std::atomic<bool> monitor{false};
    std::atomic<bool> available{true};
    std::atomic<int> cameraStatus{kCameraNormal};
    std::atomic<int> newPicture{0};
    int handler = -1;
    // Session thread: counts the channel's opens and closes, so that the answer to a request
    // made before is known for one that no longer counts.
    int epoch = 0;
    bool destroying = false;  // its destroy request is under way
    std::unique_ptr<QMSLib::CM4VDecoder> decoder;
    ChannelPicture picture;
    // A stream of another size than the picture is decoded here at its own size and then
    // sampled down (or up) into the 320 x 240 picture.
    int streamWidth = kPictureWidth;
    int streamHeight = kPictureHeight;
    std::vector<std::uint8_t> streamPicture;
    // The channel has shown a picture since it was played (a waiting channel draws its words
    // over it).
    std::atomic<bool> shown{false};
    // Session thread: the channel passes records over (its decoding thread was told).
    bool passing = false;
    // A picture queued to be drawn could not be decoded (its decoding thread to the session's).
    std::atomic<bool> drawFailed{false};

    void resetStream() {
        streamWidth = kPictureWidth;
        streamHeight = kPictureHeight;
        streamPicture.clear();
        streamPicture.shrink_to_fit();
    }
    // The channel is played afresh.
    void restart() {
        resetStream();
        shown = false;
        passing = false;
        drawFailed = false;
    }
};

// Nearest-pixel sampling of a BGR0 picture (both bottom-up, rows of exactly their width).
void samplePicture(const std::uint8_t* source, int width, int height, std::uint8_t* target) {
    for (int y = 0; y < kPictureHeight; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(source) +
                          static_cast<std::size_t>(y * height / kPictureHeight) * width;
        auto* out =
            reinterpret_cast<std::uint32_t*>(target) + static_cast<std::size_t>(y) * kPictureWidth;
        for (int x = 0; x < kPictureWidth; ++x) out[x] = row[x * width / kPictureWidth];
    }
}

}  // namespace

class LiveSession::Impl : public RecordHandler {
public:
    Impl()
        : pool_(
              kLiveChannels, [this](int worker, const DecodePool::Record& r) { decode(worker, r); },
              [this](int worker) {
                  if (!spares_[worker]) spares_[worker] = std::make_unique<ChannelPicture>();
              },
              [this] { return stopRequested_.load(); },
              std::min(kLiveChannels, DecodePool::usableCores())) {
        spares_[0] = std::make_unique<ChannelPicture>();
    }

    HWND window_ = 0;
    std::shared_ptr<LinkFactory> factory_ = httpLinkFactory();
    SessionSettings settings_;
    std::array<Channel, kLiveChannels> channels_;
    // The decoding threads' spare pictures, one each (the first made with the session object).
    std::array<std::unique_ptr<ChannelPicture>, kLiveChannels> spares_;
    std::mutex pictureLock_;
    std::atomic<int> state_{kSessionIdle};
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::unique_ptr<ControlLinkApi> control_;  // made and deleted under the picture lock
    // The channels' requests, each under way on its own (session thread only).
    std::unique_ptr<ControlCalls> calls_;
    std::unique_ptr<DataLinkApi> data_;
    std::string token_;
    int helloCount_ = 0;
    int dataflowCount_ = 0;
    RecordAssembler assembler_;
    bool discarding_ = false;
    std::atomic<std::uint32_t> receivedBytes_{0};
    int stallCount_ = 0;
    UINT watchdogMs_ = kDataWatchdogMs;
    int retryPauseMs_ = kRetryWaitMs;
    std::atomic<bool> stopRequested_{false};
    std::mutex waitMutex_;
    std::condition_variable waitWake_;
    PictureObserver observer_;
    std::chrono::steady_clock::time_point chunkArrived_;
    std::chrono::steady_clock::time_point readerCaughtUp_;  // the reading's last wait
    LagRule lag_;
    std::atomic<std::int64_t> recordsHandled_{0};
    std::atomic<std::int64_t> recordsPassedOver_{0};
    // Last: its threads use the members above until it has stopped them.
    DecodePool pool_;

    void notify(WPARAM code, LPARAM value) { PostMessage(window_, WM_SESSION_EVENT, code, value); }
    void frame(int channel, bool now) {
        PostMessage(window_, WM_CHANNEL_FRAME, static_cast<WPARAM>(channel), now ? 1 : 0);
    }
    void self(UINT msg, WPARAM wParam = 0) { PostThreadMessage(threadId_.load(), msg, wParam, 0); }

    // The 3 s pause between attempts; a stop ends it at once.
    void pauseBeforeRetry() {
        std::unique_lock lock(waitMutex_);
        waitWake_.wait_for(lock, std::chrono::milliseconds(retryPauseMs_),
                           [this] { return stopRequested_.load(); });
    }

    void run(std::promise<void>& started);
    void onStop();
    void onHello();
    void onDataflowOpen();
    void onDataflowNotify(WPARAM code);
    void dataflowEnded(int openResult);
    void OpenChannel(int channel);
    void CloseChannel(int channel);
    void PlayChannelAgain(int channel);
    void request(ControlCall call, int channel, int value);
    void onControlDone(const ControlResult& result);
    void onConfigured(const ControlResult& result);
    void onPlayed(const ControlResult& result);
    void onPlayedAgain(const ControlResult& result);
    void onDestroyed(const ControlResult& result);
    void channelFailed(int channel);
    void ParseStreamData(const unsigned char* data, unsigned length,
                         std::chrono::steady_clock::time_point caughtUp);
    // A decoding thread's work on one queued record of a channel.
    void decode(int worker, const DecodePool::Record& record);
    // Decodes into `spare`, or only to keep the chain of predicted pictures when `draw` is
    // false.
    bool decodeInto(Channel& c, ChannelPicture& spare, unsigned char* frameBytes,
                    std::size_t frameLength, bool draw);

    void onVideo(std::uint32_t channelHandler, int channel, unsigned char* frameBytes,
                 std::size_t frameLength) override;
    void onStatus(const std::int32_t (&words)[16]) override;
};

void LiveSession::Impl::run(std::promise<void>& started) {
    threadId_.store(GetCurrentThreadId());
    // The queue exists before the caller of start goes on, so its first message is not lost.
    MSG msg;
    PeekMessage(&msg, 0, WM_USER, WM_USER, PM_NOREMOVE);
    data_.reset();
    assembler_.clear();
    for (auto& c : channels_) {
        c.state = kChannelIdle;
        c.handler = -1;
        c.decoder.reset();
        c.cameraStatus = kCameraNormal;
        c.available = true;
    }
    state_ = kSessionOpening;
    started.set_value();

    {
        auto link = factory_->makeControlLink(settings_.hostText);
        std::lock_guard lock(pictureLock_);
        control_ = std::move(link);
        control_->setRequestDeadline(stopRequested_ ? kStopDeadlineMs : kControlDeadlineMs);
    }
    calls_ = std::make_unique<ControlCalls>(factory_, settings_.hostText, threadId_.load(),
                                            WM_CONTROL_DONE);
    notify(kSessionStarted, 0);
    self(WM_SESSION_HELLO);
    helloCount_ = 0;
    dataflowCount_ = 0;
    token_.clear();

    for (;;) {
        BOOL got = GetMessage(&msg, 0, 0, 0);
        if (got == 0) break;
        if (got == -1) continue;
        if (msg.hwnd != 0) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            continue;
        }
        bool exit = false;
        switch (msg.message) {
            case WM_SESSION_STOP:
                onStop();
                break;
            case WM_SESSION_HELLO:
                if (state_ == kSessionOpening) onHello();
                break;
            case WM_DATAFLOW_OPEN:
                if (state_ == kSessionOpening) onDataflowOpen();
                break;
            case WM_DATAFLOW_NOTIFY:
                onDataflowNotify(msg.wParam);
                break;
            case WM_CHANNEL_START:
                // Once a stop is asked for, channels still waiting to be opened are not: each
                // would be one more request to a recorder that may not answer.
                if (state_ == kSessionStreaming && !stopRequested_)
                    OpenChannel(static_cast<int>(msg.wParam));
                break;
            case WM_CHANNEL_STOP:
                if (state_ == kSessionStreaming) CloseChannel(static_cast<int>(msg.wParam));
                break;
            case WM_DATAFLOW_BREAK:
                if (data_) data_->Close();
                break;
            case WM_CHANNEL_PLAY_AGAIN:
                if (state_ == kSessionStreaming && !stopRequested_)
                    PlayChannelAgain(static_cast<int>(msg.wParam));
                break;
            case WM_CONTROL_DONE:
                if (auto result = calls_->take(msg.wParam)) onControlDone(*result);
                break;
            case WM_SESSION_EXIT:
                exit = true;
                break;
            default:
                break;
        }
        if (exit) break;
    }

    calls_.reset();
    pool_.stop();
    for (auto& c : channels_) {
        c.state = kChannelIdle;
        c.handler = -1;
        c.destroying = false;
        c.decoder.reset();
    }
    data_.reset();
    {
        std::lock_guard lock(pictureLock_);
        control_.reset();
    }
    state_ = kSessionIdle;
}

void LiveSession::Impl::onStop() {
    // The channels' requests end at once, and what each came to is settled before the dataflow
    // closes (a channel being opened is reported as failed).
    for (const ControlResult& result : calls_->abortAll()) onControlDone(result);
    if (data_) {
        if (data_->IsOpen()) control_->CloseDataflow(data_->DataflowHandler());
        // The link outlives the request above: its notices are thread messages, which only
        // this loop handles.
        data_->Close();
    } else {
        self(WM_SESSION_EXIT);
    }
    state_ = kSessionStopping;
}

void LiveSession::Impl::onHello() {
    HelloReply reply;
    if (control_->Hello(reply)) {
        if (reply.clientMinVersion > kMaxClientVersion) {
            state_ = kSessionFailing;
            notify(kSessionClientTooOld, 0);
            self(WM_SESSION_STOP);
            return;
        }
        token_ = reply.token;
        notify(kSessionHelloDone, 0);
        self(WM_DATAFLOW_OPEN);
        return;
    }
    ++helloCount_;
    if (helloCount_ > kHelloRetries) {
        state_ = kSessionFailing;
        notify(kSessionHelloFailed, -1);
        self(WM_SESSION_STOP);
        return;
    }
    notify(kSessionHelloFailed, helloCount_);
    pauseBeforeRetry();
    self(WM_SESSION_HELLO);
}

void LiveSession::Impl::onDataflowOpen() {
    notify(kSessionOpeningDataflow, 0);
    assembler_.clear();
    discarding_ = false;
    DataLinkParams params;
    params.sink = [this](const unsigned char* data, unsigned length,
                         std::chrono::steady_clock::time_point caughtUp) {
        ParseStreamData(data, length, caughtUp);
    };
    params.stopAsked = [this] { return stopRequested_.load(); };
    params.notifyThread = threadId_.load();
    params.notifyMessage = WM_DATAFLOW_NOTIFY;
    params.token = token_;
    params.quality = settings_.quality;
    params.bandwidth = bandwidthForSpeed(settings_.networkSpeed);
    data_ = factory_->makeDataLink(std::move(params));
    if (!data_ || !data_->Open(settings_.hostText)) {
        // Failed before any notice could come: a failed attempt like any other.
        data_.reset();
        dataflowEnded(kOpenFailed);
    }
}

void LiveSession::Impl::onDataflowNotify(WPARAM code) {
    if (code == 0) {
        // Only an opening session starts streaming; a stop under way keeps its state.
        if (state_ != kSessionOpening) return;
        state_ = kSessionStreaming;
        notify(kSessionDataflowOpened, 0);
        for (int ch = 0; ch < kLiveChannels; ++ch) {
            if (channels_[ch].monitor) self(WM_CHANNEL_START, static_cast<WPARAM>(ch));
        }
        return;
    }
    if (!data_) return;
    int result = data_->OpenResult();
    data_.reset();
    dataflowEnded(result);
}

void LiveSession::Impl::dataflowEnded(int openResult) {
    int state = state_;
    if (state == kSessionOpening) {
        if (openResult == kOpenRefused100) {
            state_ = kSessionFailing;
            notify(kSessionRefused100, 0);
            self(WM_SESSION_STOP);
        } else if (openResult == kOpenRefused200) {
            state_ = kSessionFailing;
            notify(kSessionRefused200, 0);
            self(WM_SESSION_STOP);
        } else if (dataflowCount_ < kDataflowRetries) {
            ++dataflowCount_;
            notify(kSessionDataflowFailed, dataflowCount_);
            pauseBeforeRetry();
            self(WM_DATAFLOW_OPEN);
        } else {
            state_ = kSessionFailing;
            notify(kSessionDataflowFailed, -1);
            self(WM_SESSION_STOP);
        }
    } else if (state == kSessionStopping) {
        notify(kSessionStoppedOnRequest, 0);
        self(WM_SESSION_STOP);
    } else {
        notify(kSessionDataflowEnded, 0);
        self(WM_SESSION_STOP);
    }
}

void LiveSession::Impl::request(ControlCall call, int channel, int value) {
    calls_->start({call, channel, channel >= 0 ? channels_[channel].epoch : 0, value});
}

void LiveSession::Impl::OpenChannel(int channel) {
    if (channel < 0 || channel >= kLiveChannels) return;
    Channel& c = channels_[channel];
    if (!c.monitor) return;
    // A channel whose destroy request is under way (or failed) is opened afresh at once: the
    // user's change does not wait for the recorder. Its old handler's records are not its own.
    if (c.state == kChannelClosing) {
        c.decoder.reset();
        c.handler = -1;
        c.destroying = false;
    } else if (c.state != kChannelIdle) {
        return;
    }
    ++c.epoch;
    calls_->abortChannel(channel);
    c.state = kChannelConnecting;
    frame(channel, true);
    request(ControlCall::Config, channel, data_ ? data_->DataflowHandler() : kNoDataflow);
}

void LiveSession::Impl::channelFailed(int channel) {
    Channel& c = channels_[channel];
    c.state = kChannelIdle;
    notify(kSessionChannelFailed, channel);
    frame(channel, true);
}

void LiveSession::Impl::onControlDone(const ControlResult& result) {
    switch (result.request.call) {
        case ControlCall::Config:
            return onConfigured(result);
        case ControlCall::Play:
            return onPlayed(result);
        case ControlCall::PlayAgain:
            return onPlayedAgain(result);
        case ControlCall::Destroy:
            return onDestroyed(result);
    }
}

void LiveSession::Impl::onConfigured(const ControlResult& result) {
    const int channel = result.request.channel;
    Channel& c = channels_[channel];
    const ConfigReply& reply = result.config;
    if (result.request.epoch != c.epoch || c.state != kChannelConnecting) {
        // Closed (or opened again) meanwhile: the recorder's channel is not wanted.
        if (result.ok && reply.code == 0 && !stopRequested_)
            calls_->start({ControlCall::Destroy, -1, 0, reply.handler});
        return;
    }
    // Once a stop is asked for, no request more: the channel could not be opened.
    if (result.ok && !stopRequested_) {
        if (reply.code != 0) {
            c.available = false;
        } else if (std::string(reply.video) == "MPG4") {
            c.handler = reply.handler;
            c.restart();
            lag_.restart(channel);
            c.decoder = std::make_unique<QMSLib::CM4VDecoder>(
                1, kPictureWidth, kPictureHeight, (settings_.postProcessLevel + 1) * 1000);
            pool_.open(channel);
            // Waiting before the play request: its first picture may come while the request
            // is answered, and then finds the channel waiting and makes it playing.
            c.state = kChannelWaiting;
            request(ControlCall::Play, channel, c.handler);
            return;
        }
    }
    channelFailed(channel);
}

void LiveSession::Impl::onPlayed(const ControlResult& result) {
    const int channel = result.request.channel;
    Channel& c = channels_[channel];
    if (result.request.epoch != c.epoch) return;
    if (result.ok) {
        frame(channel, true);
        return;
    }
    pool_.close(channel);
    c.decoder.reset();
    c.handler = -1;
    channelFailed(channel);
}

void LiveSession::Impl::PlayChannelAgain(int channel) {
    if (channel < 0 || channel >= kLiveChannels) return;
    Channel& c = channels_[channel];
    const int state = c.state;
    if (c.handler < 0 || (state != kChannelWaiting && state != kChannelPlaying)) {
        lag_.playAgainFailed(channel, std::chrono::steady_clock::now());
        return;
    }
    // Under way beside every other request; its answer (or its deadline) tells the lag rule.
    request(ControlCall::PlayAgain, channel, c.handler);
}

void LiveSession::Impl::onPlayedAgain(const ControlResult& result) {
    const int channel = result.request.channel;
    // Closed or played afresh meanwhile: the rule started again for the channel.
    if (result.request.epoch != channels_[channel].epoch) return;
    // Refused, failed or unanswered by its deadline: no restart comes; the lag rule asks again
    // after a pause while the channel still waits (its pane says so meanwhile). Answered: it
    // asks again after the pause only if no key picture came.
    if (result.ok)
        lag_.playAgainAccepted(channel, std::chrono::steady_clock::now());
    else
        lag_.playAgainFailed(channel, std::chrono::steady_clock::now());
}

void LiveSession::Impl::CloseChannel(int channel) {
    if (channel < 0 || channel >= kLiveChannels) return;
    Channel& c = channels_[channel];
    if (c.monitor || c.state == kChannelIdle || c.destroying) return;
    // Whatever the channel's requests under way come to no longer counts.
    ++c.epoch;
    calls_->abortChannel(channel);
    // Its decoding stops at once: the records queued are dropped, one being decoded ends.
    pool_.close(channel);
    lag_.restart(channel);
    if (c.handler != -1 && !stopRequested_) {
        c.state = kChannelClosing;
        c.destroying = true;
        frame(channel, true);
        request(ControlCall::Destroy, channel, c.handler);
        return;
    }
    c.handler = -1;
    c.state = kChannelIdle;
    c.decoder.reset();
    frame(channel, true);
}

void LiveSession::Impl::onDestroyed(const ControlResult& result) {
    const int channel = result.request.channel;
    if (channel < 0) return;  // a handler no channel held any more
    Channel& c = channels_[channel];
    if (result.request.epoch != c.epoch) return;  // opened again meanwhile
    c.destroying = false;
    // Refused or failed: the channel stays closing with its decoder.
    if (!result.ok) return;
    c.handler = -1;
    c.state = kChannelIdle;
    c.decoder.reset();
    frame(channel, true);
}

void LiveSession::Impl::ParseStreamData(const unsigned char* data, unsigned length,
                                        std::chrono::steady_clock::time_point caughtUp) {
    if (length == 0) return;
    receivedBytes_ += length;
    if (discarding_) return;
    chunkArrived_ = std::chrono::steady_clock::now();
    if (caughtUp != readerCaughtUp_) {
        readerCaughtUp_ = caughtUp;
        lag_.readerWaited(caughtUp, pool_.idle());
    }
    if (assembler_.feed(data, length, *this) != RecordAssembler::Result::Ok) {
        // An oversized or unknown record: nothing after it can be trusted.
        discarding_ = true;
        self(WM_DATAFLOW_BREAK);
    }
}

void LiveSession::Impl::onVideo(std::uint32_t channelHandler, int channel,
                                unsigned char* frameBytes, std::size_t frameLength) {
    Channel& c = channels_[channel];
    // A record for a channel that is not decoding, or of another handler, is not this
    // channel's picture: it changes nothing. Nor is one of a channel being closed.
    if (!c.decoder || c.handler < 0 || channelHandler != static_cast<std::uint32_t>(c.handler) ||
        c.state == kChannelClosing)
        return;
    if (c.drawFailed.exchange(false)) lag_.failed(channel);
    const auto now = std::chrono::steady_clock::now();
    const LagRule::Decision decision = lag_.decide(channel, frameBytes, frameLength, now);
    ++recordsHandled_;
    if (decision.action == LagRule::Action::PassOver) {
        ++recordsPassedOver_;
        if (decision.playAgain) self(WM_CHANNEL_PLAY_AGAIN, static_cast<WPARAM>(channel));
        // The channel holds its last picture until its next key picture: its decoding thread
        // says so once the records queued before have been shown.
        if (!c.passing) c.passing = pool_.queue(channel, kDecodeWait, chunkArrived_, nullptr, 0);
        return;
    }
    c.passing = false;
    const bool draw = decision.action == LagRule::Action::Draw;
    if (draw) lag_.drawn(channel, now);
    // Waits while the channel's queue is full: the stream is then read no faster than the
    // channel's pictures are decoded.
    pool_.queue(channel, draw ? kDecodeDrawn : kDecodeUndrawn, chunkArrived_, frameBytes,
                frameLength);
}

void LiveSession::Impl::decode(int worker, const DecodePool::Record& record) {
    const int channel = record.channel;
    Channel& c = channels_[channel];
    if (record.kind == kDecodeWait) {
        if (c.state == kChannelPlaying) {
            c.state = kChannelWaiting;
            frame(channel, true);
        }
        return;
    }
    const bool draw = record.kind == kDecodeDrawn;
    ChannelPicture& spare = *spares_[worker];
    // The decoder reads its input only; the queue's copy is this thread's until it returns.
    auto* bytes = const_cast<unsigned char*>(record.bytes);
    // Only a successful decode is shown; the spare keeps whatever a failed one left.
    if (!spare.valid() || !decodeInto(c, spare, bytes, record.length, draw)) {
        if (draw) c.drawFailed = true;
        return;
    }
    if (!draw) return;
    {
        std::lock_guard lock(pictureLock_);
        c.picture.swap(spare);
    }
    // Playing before it counts as having a picture: a view read in between is never a
    // waiting channel that holds one.
    if (c.state == kChannelWaiting) c.state = kChannelPlaying;
    c.shown = true;
    c.newPicture = 1;
    // The observer hears of the picture before the window can: a window that draws it at once
    // must find the picture already counted.
    if (observer_) observer_(channel, record.arrived);
    frame(channel, false);
}

bool LiveSession::Impl::decodeInto(Channel& c, ChannelPicture& spare, unsigned char* frameBytes,
                                   std::size_t frameLength, bool draw) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool own = c.streamWidth == kPictureWidth && c.streamHeight == kPictureHeight;
        unsigned char* out = own ? spare.pixels() : c.streamPicture.data();
        const int length = static_cast<int>(frameLength);
        if (draw ? c.decoder->decode(frameBytes, length, out)
                 : c.decoder->decodeWithoutPicture(frameBytes, length)) {
            if (draw && !own) samplePicture(out, c.streamWidth, c.streamHeight, spare.pixels());
            return true;
        }
        // A key frame of another size: follow it once, within bounds, and decode it again.
        m4v::VolHeader vol;
        if (attempt > 0 || !m4v::findVolHeader(frameBytes, frameLength, &vol)) return false;
        if (vol.width == c.streamWidth && vol.height == c.streamHeight) return false;
        if (vol.width < 16 || vol.height < 16 || vol.width > kMaxStreamWidth ||
            vol.height > kMaxStreamHeight)
            return false;
        c.decoder->SetDimension(vol.width, vol.height);
        c.streamWidth = vol.width;
        c.streamHeight = vol.height;
        if (vol.width == kPictureWidth && vol.height == kPictureHeight)
            c.resetStream();
        else
            c.streamPicture.assign(static_cast<std::size_t>(vol.width) * vol.height * 4, 0);
    }
    return false;
}

void LiveSession::Impl::onStatus(const std::int32_t (&words)[16]) {
    for (int ch = 0; ch < kLiveChannels; ++ch) {
        Channel& c = channels_[ch];
        c.cameraStatus = words[ch] & 7;
        c.available = (words[ch] & 0x10) != 0;
        if (!c.available && c.state != kChannelIdle) self(WM_CHANNEL_STOP, static_cast<WPARAM>(ch));
    }
    InvalidateRect(window_, nullptr, TRUE);
}

LiveSession::LiveSession() : impl_(std::make_unique<Impl>()) {}

LiveSession::~LiveSession() { StopSession(); }

void LiveSession::setWindow(HWND window) { impl_->window_ = window; }

void LiveSession::setLinkFactory(std::shared_ptr<LinkFactory> factory) {
    impl_->factory_ = factory ? std::move(factory) : httpLinkFactory();
}

void LiveSession::setPictureObserver(PictureObserver observer) {
    impl_->observer_ = std::move(observer);
}

void LiveSession::setDataWatchdogInterval(UINT ms) { impl_->watchdogMs_ = ms; }

void LiveSession::setRetryPause(int ms) {
    impl_->retryPauseMs_ = ms;
    impl_->lag_.setPlayAgainRetry(std::chrono::milliseconds(ms));
}

void LiveSession::setLagLimit(std::chrono::milliseconds limit) { impl_->lag_.setLimit(limit); }

LiveSession::RecordCounts LiveSession::recordCounts() const {
    return {impl_->recordsHandled_.load(), impl_->recordsPassedOver_.load()};
}

bool LiveSession::start(const SessionSettings& settings) {
    Impl& s = *impl_;
    if (s.state_ != kSessionIdle) return true;
    // A session that ended by itself (an error) leaves its finished thread to be joined.
    if (s.thread_.joinable()) s.thread_.join();
    SetTimer(s.window_, IDT_DATA_WATCHDOG, s.watchdogMs_, nullptr);
    s.stallCount_ = 0;
    s.receivedBytes_ = 0;
    s.stopRequested_ = false;
    s.settings_ = settings;
    std::promise<void> started;
    auto running = started.get_future();
    try {
        s.thread_ = std::thread([&s, &started] { s.run(started); });
    } catch (const std::system_error&) {
        KillTimer(s.window_, IDT_DATA_WATCHDOG);
        return false;
    }
    running.wait();
    return true;
}

void LiveSession::StopSession() {
    Impl& s = *impl_;
    if (!s.thread_.joinable()) return;
    {
        std::lock_guard lock(s.waitMutex_);
        s.stopRequested_ = true;
    }
    s.waitWake_.notify_all();
    s.pool_.abortWaits();
    {
        std::lock_guard lock(s.pictureLock_);
        if (s.control_) {
            s.control_->setRequestDeadline(kStopDeadlineMs);
            s.control_->Abort();
        }
    }
    PostThreadMessage(s.threadId_.load(), WM_SESSION_STOP, 0, 0);
    s.thread_.join();
    s.threadId_ = 0;
    KillTimer(s.window_, IDT_DATA_WATCHDOG);
}

void LiveSession::setMonitor(int channel, bool active) {
    if (channel < 0 || channel >= kLiveChannels) return;
    impl_->channels_[channel].monitor = active;
    if (impl_->state_ == kSessionStreaming) {
        PostThreadMessage(impl_->threadId_.load(), active ? WM_CHANNEL_START : WM_CHANNEL_STOP,
                          static_cast<WPARAM>(channel), 0);
    }
}

void LiveSession::clearMonitor(int channel) {
    if (channel < 0 || channel >= kLiveChannels) return;
    impl_->channels_[channel].monitor = false;
}

void LiveSession::onDataWatchdog() {
    Impl& s = *impl_;
    // Only a streaming dataflow is watched: while the session says hello or opens the dataflow
    // (with their own retries) there is no stream to stall, and closing the opening dataflow
    // would only start another attempt, with the timer gone.
    if (s.state_ != kSessionStreaming) {
        s.receivedBytes_ = 0;
        s.stallCount_ = 0;
        return;
    }
    bool active = false;
    for (auto& c : s.channels_) {
        int state = c.state;
        if ((state >= kChannelConnecting && state <= kChannelClosing) ||
            (state == kChannelIdle && c.monitor))
            active = true;
    }
    if (!active) {
        s.receivedBytes_ = 0;
        return;
    }
    if (s.receivedBytes_.exchange(0) == 0)
        ++s.stallCount_;
    else
        s.stallCount_ = 0;
    if (s.stallCount_ >= kStallTicks) {
        // The session thread owns the dataflow: it is asked to close it, never closed from here.
        DWORD thread = s.threadId_.load();
        if (thread != 0 && PostThreadMessage(thread, WM_DATAFLOW_BREAK, 0, 0))
            KillTimer(s.window_, IDT_DATA_WATCHDOG);
        s.stallCount_ = 0;
    }
}

int LiveSession::sessionState() const { return impl_->state_; }

bool LiveSession::running() const { return impl_->thread_.joinable() && impl_->state_ != 0; }

ChannelView LiveSession::channel(int channel) const {
    ChannelView view;
    if (channel < 0 || channel >= kLiveChannels) return view;
    const Channel& c = impl_->channels_[channel];
    // Read before the state: the session thread makes a waiting channel playing before it
    // counts its first picture, so a view never pairs the waiting state read before a picture
    // with the picture counted after it.
    view.hasPicture = c.shown;
    view.state = c.state;
    view.cameraStatus = c.cameraStatus;
    view.available = c.available;
    view.monitorRequested = c.monitor;
    return view;
}

bool LiveSession::takeNewPicture(int channel) {
    if (channel < 0 || channel >= kLiveChannels) return false;
    int expected = 1;
    return impl_->channels_[channel].newPicture.compare_exchange_strong(expected, 0);
}

void LiveSession::clearNewPicture(int channel) {
    if (channel < 0 || channel >= kLiveChannels) return;
    impl_->channels_[channel].newPicture = 0;
}

void LiveSession::withPicture(int channel,
                              const std::function<void(HDC dc, const uint8_t* pixels)>& use) {
    if (channel < 0 || channel >= kLiveChannels || !use) return;
    std::lock_guard lock(impl_->pictureLock_);
    const ChannelPicture& picture = impl_->channels_[channel].picture;
    use(picture.dc(), picture.pixels());
}

}  // namespace nvr::live
