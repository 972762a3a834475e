// The stand-in recorder's channel snapshot endpoint: GET "/rmapi/misc/channel-snapshot?channel=N"
// answers 200 with a JPEG picture of camera N (0 to 15), made with libjpeg.
//
// The picture (320 x 240 unless a fault asks for another size) is split into four quadrants of
// fixed colours, the top-left one tinted by the channel number, so that a client's crop and
// channel choice can be checked from its pixels; a white bar in the bottom half moves with every
// request, so consecutive pictures differ.
//
// Contract
// - Handlers run on the server's pool threads; setFault, clearFault and the counters may be used
//   from any thread at any time.
// - Faults (one at a time, `times` requests long, all when negative): Status (the code with a
//   short text body), SlowHeaders (wait delayMs before answering), SlowBody (headers and half the
//   picture, a pause of delayMs, then the rest), NotJpeg (200 with a text body), Large (a picture
//   of width x height, made once per size and channel and kept: the first request of a size
//   waits for it to be made).
// - The routes own the service's state: destroying the object leaves the endpoint answering with
//   its last fault.
// - A channel that is missing or not a number 0..15 answers 400.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recorder/standin_recorder.h"

namespace standin {

struct SnapshotFault {
    enum class Kind { None, Status, SlowHeaders, SlowBody, NotJpeg, Large };
    Kind kind = Kind::None;
    int status = 500;
    int delayMs = 0;
    int width = 640;
    int height = 480;
    int times = -1;

    // "status:CODE", "slow-headers:MS", "slow-body:MS", "not-jpeg", "large:WxH", each optionally
    // followed by "#COUNT". False for text that does not parse.
    static bool parse(std::string_view text, SnapshotFault& out);
};

// The JPEG picture the endpoint serves for a channel (exposed for tests). `frame` moves the bar.
std::string snapshotJpeg(int channel, int width, int height, unsigned frame);

// The colour of a picture's top-left quadrant for a channel, as 0xRRGGBB.
unsigned snapshotCornerColour(int channel);

class SnapshotService {
public:
    explicit SnapshotService(StandinRecorder& recorder);
    ~SnapshotService();
    SnapshotService(const SnapshotService&) = delete;
    SnapshotService& operator=(const SnapshotService&) = delete;

    void setFault(const SnapshotFault& fault);
    void clearFault();
    // Every channel asked for, in order (a query that names none: -1).
    std::vector<int> channelsRequested() const;
    int requestCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The module the standin-recorder program installs; the fault comes from the environment variable
// STANDIN_SNAPSHOT_FAULT when set.
void installSnapshotService(StandinRecorder& recorder);

}  // namespace standin
