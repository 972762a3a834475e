// How far one channel's stream advances with each of its frames, read from the times its
// encoder stamped into the VOP headers (vop_time_increment_resolution from the VOL of a key
// frame, modulo_time_base and vop_time_increment of each VOP). A recorder's encoder stamps the
// time the camera took the picture, so the stream's time runs with the recorder's clock.
//
// Contract: one object per channel, used by the session thread only; never reads outside the
// frame, whatever its bytes are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvr::live {

class StreamClock {
public:
    // A step to the previous frame's time that is taken as it is; any other (a loop that starts
    // again, a B-VOP shown before it is decoded, a camera quiet for longer, garbage) counts as
    // the last step taken, at first kFirstStep.
    static constexpr double kLongestStep = 2.0;
    static constexpr double kFirstStep = 0.04;

    struct Frame {
        bool key = false;      // the frame's first VOP is intra coded
        double seconds = 0.0;  // how far the stream advanced with this frame
    };

    Frame advance(const unsigned char* frame, std::size_t length);
    // A new stream (the channel played again).
    void reset() { *this = StreamClock(); }

private:
    int resolution_ = 0;     // of the last VOL read; 0: none yet
    std::int64_t base_ = 0;  // whole seconds of the last time base (I-, P- or S-VOP)
    double last_ = -1.0;     // the previous frame's time; negative: none
    double step_ = kFirstStep;
};

}  // namespace nvr::live
