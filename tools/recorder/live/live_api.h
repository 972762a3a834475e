// The stand-in recorder's live API: hello, channel config / play / destroy and dataflow open /
// close under "/rmapi/qrm/". A dataflow is one POST whose chunked reply body never ends by
// itself: typed, length-prefixed records (type 1 a video frame of a played channel, type 2 the
// status words of the 16 channels, once at the start and every second), paced at the cameras'
// frame rate (or a multiple of it, LiveOptions::pace). Each camera is a loop of sample video
// showing its number and the time.
//
// Contract
// - Handlers run on the server's pool threads; every method may be called from any thread.
// - A channel plays from the first frame of its camera's loop (a key frame with its VOL), so a
//   decoder can start on the first record.
// - A stream ends when the client closes it, on dataflow/close, when the server stops, or by a
//   stream fault; faults are read when a dataflow or a request starts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/recorder/modules.h"
#include "tools/recorder/playback/video_clip.h"
#include "tools/recorder/standin_recorder.h"

namespace standin {

struct LiveFaults {
    // hello
    int helloStatus = 200;
    bool helloWithoutAuth = false;  // the "QRM-Hello-Auth" header left out
    int clientMinVersion = 257;
    // dataflow/open: a "DLERRORCODE" value (100, 200, 500, ...) with status 200; 0 for none
    int dataflowErrorCode = 0;
    int dataflowStatus = 200;
    // control/config per camera: the code ("QRM-Config-Code"; -1 fails; a positive code also
    // marks the camera not available in the status records) and the video format
    std::map<int, int> configCode;
    std::map<int, std::string> configVideo;
    std::map<int, bool> playRefused;  // control/play answers 500 for the camera's handler
    // control/play of the camera's channel that plays already (played again) answers 500 this
    // many times (-1: always)
    std::map<int, int> playAgainRefused;
    // control/play of the camera's channel that plays already answers after this many ms, and
    // plays the channel again only then (a slow recorder); -1: never answers nor plays it again
    // (until the server stops)
    std::map<int, int> playAgainLateMs;
    // The record stream, after `afterRecords` video records of the dataflow.
    enum class Stream {
        None,
        Stall,          // nothing is sent for stallMs (or ever, for 0); the connection stays
                        // open, and the records due meanwhile then go out at once
        DropMidRecord,  // half of the next record, then the connection is closed
        UnknownType,    // a record of type 9
        Oversized,      // a header announcing 307221 payload bytes
        ShortRecords    // a type 1 record of 10 bytes and a type 2 record of 20, then on as usual
    };
    Stream stream = Stream::None;
    int afterRecords = 0;
    int stallMs = 0;
    // More stalls, each once the dataflow has sent that many video records (in order of
    // `afterRecords`), as Stream::Stall does: a network that goes quiet now and then.
    struct StallAt {
        int afterRecords = 0;
        int ms = 0;
    };
    std::vector<StallAt> stalls;
    // Each channel sends only its first N frames (status records go on); -1: no limit.
    int framesPerChannel = -1;
};

struct LiveOptions {
    int width = 320;
    int height = 240;
    int fps = 25;
    int clipSeconds = 5;
    int keyInterval = 0;  // frames from one key frame of a loop to the next; 0: one a second
    std::map<int, int> cameraKeyInterval;  // by camera, in place of keyInterval
    int quant = 4;                         // the encoder's fixed quantiser, 1 (best) to 31
    std::int64_t startTime = 0;  // shown on the pictures; 0: the time the service was made
    // Records go out at `pace` times the cameras' frame rate (status records still once a
    // second): a client that cannot decode that fast falls behind (tests and benchmarks). The
    // cameras stamp their pictures at the pace they are sent, as a recorder's encoders stamp
    // the time the camera took each picture.
    int pace = 1;
    // Pictures a second the cameras' VOP time stamps say, when they are not true to the pace
    // they are sent at (tests of streams faster than their stamps); 0: fps x pace.
    int stampFps = 0;
};

// Bytes 5 to 12 of a video record's payload (of the 16 the client does not read): when the
// record was due, in microseconds of the process's steady clock, little-endian. Benchmarks in
// the same process read it to tell how far behind the recorder a shown picture is.
constexpr std::size_t kLiveRecordDueOffset = 5;
std::int64_t liveRecordDue(const unsigned char* payload);

class LiveService : public std::enable_shared_from_this<LiveService> {
public:
    explicit LiveService(LiveOptions options = {});
    ~LiveService();

    // Adds the routes; the server keeps the service alive.
    void install(StandinRecorder& recorder);
    // Makes the loops of all 16 cameras on a thread of the service, so that the first channel
    // requests need not wait for them (the program does this; tests make them as needed).
    void prepareClipsInBackground();

    void setFaults(const LiveFaults& faults);
    // A channel word of the status records (bits 0 to 2 camera status, bit 4 available).
    void setChannelWord(int channel, std::int32_t word);

    // The camera's loop (made on first use, waiting for it).
    std::shared_ptr<const VideoClip> clip(int camera);
    // Video records sent so far for the camera, over all dataflows.
    int framesSent(int camera) const;
    int openDataflows() const;
    // control/play requests received for the camera's channels (answered or not).
    int playRequests(int camera) const;
    std::string token() const { return "5f2c9a11d07e4b3a"; }

private:
    struct Dataflow;
    struct Channel {
        int camera = 0;
        int dataflow = 0;
        bool playing = false;
        int nextFrame = 0;
        int sent = 0;
    };

    void hello(const httplib::Request& req, httplib::Response& res);
    void config(const httplib::Request& req, httplib::Response& res);
    void play(const httplib::Request& req, httplib::Response& res);
    void destroy(const httplib::Request& req, httplib::Response& res);
    void openDataflow(const httplib::Request& req, httplib::Response& res);
    void closeDataflow(const httplib::Request& req, httplib::Response& res);
    // The records due at this tick, appended to `out`; false when the stream must end.
    bool nextRecords(Dataflow& flow, std::int64_t tick, std::string& out, bool& stall, bool& drop);
    std::string statusRecord();
    // control/config answers at once, as a recorder does: the camera's loop is made on the
    // service's loop thread, in the order asked, and the camera sends nothing until it exists.
    void askClip(int camera);
    std::shared_ptr<const VideoClip> madeClip(int camera);
    void makeAskedClips();

    LiveOptions options_;
    httplib::Server* server_ = nullptr;
    StandinRecorder* recorder_ = nullptr;
    mutable std::mutex mutex_;
    LiveFaults faults_;
    std::int32_t words_[16];
    // Each camera's loop, made once under its own lock: requests for other cameras (made at
    // once) do not wait for it.
    struct ClipSlot {
        std::mutex mutex;
        std::shared_ptr<const VideoClip> clip;
    };
    std::map<int, ClipSlot> clips_;
    std::map<int, std::shared_ptr<Dataflow>> dataflows_;
    std::map<int, Channel> channels_;  // by channel handler
    std::map<int, int> sentPerCamera_;
    std::map<int, int> playsPerCamera_;
    int nextDataflow_ = 1;
    int nextChannel_ = 1001;
    // Guards clips_, each slot's loop once made (written under the slot's lock too) and the
    // loops asked for.
    std::mutex clipMutex_;
    std::condition_variable clipAsked_;
    std::deque<int> clipsToMake_;
    std::set<int> clipsAsked_;
    std::atomic<bool> stopping_{false};
    std::thread preparer_;
    std::thread clipMaker_;
};

// The module of the standin-recorder program (modules.cpp).
void installLive(StandinRecorder& recorder, const ModuleOptions& options);

}  // namespace standin
