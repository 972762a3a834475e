// How far one channel's stream advances with each of its frames, read from the times its
// encoder stamped into the VOP headers (vop_time_increment_resolution from the VOL of a key
// frame, modulo_time_base and vop_time_increment of each VOP, counted from the time code of a
// group-of-VOP header where one comes before the VOP). A recorder's encoder stamps the
// time the camera took the picture, so the stream's time runs with the recorder's clock.
//
// The stream advances by how far a frame's stamp passes the greatest stamp before it: a
// B-VOP, shown before the reference decoded ahead of it, adds nothing, and the next reference
// adds the whole step. A step is unknown when the stamp stands still (an encoder that stamps
// whole seconds, or one that never moves), goes back (a loop that starts again, garbage) or
// jumps further than kLongestStep without the records' arrivals saying so: it counts as the
// wall-time gap to the channel's previous record when the caller knows it (the session waited
// for the stream in between, so records were handled as they came), else as the last known
// step per frame (a stamp that moves after standing still over n frames moved for all n), at
// first kFirstStep. What stood-still stamps were credited so is taken off the next
// advance, so a stream stamped in whole seconds still counts its seconds once.
//
// Contract: one object per channel, used by the session thread only; never reads outside the
// frame, whatever its bytes are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvr::live {

class StreamClock {
public:
    static constexpr double kLongestStep = 2.0;
    static constexpr double kFirstStep = 0.04;
    // A longer step is real when the wall-time gap agrees with it to within this share.
    static constexpr double kWallAgreement = 0.25;

    struct Frame {
        bool key = false;      // the frame's first VOP is intra coded
        double seconds = 0.0;  // how far the stream advanced with this frame
    };

    // `wallGap`: seconds since the channel's previous record came, when the session waited
    // for the stream in between (its records were handled as they came); negative: unknown.
    Frame advance(const unsigned char* frame, std::size_t length, double wallGap = -1.0);
    // A new stream (the channel played again).
    void reset() { *this = StreamClock(); }

private:
    double unknownStep(double wallGap);
    void startAgain(double time);

    int resolution_ = 0;         // of the last VOL read; 0: none yet
    std::int64_t base_ = 0;      // whole seconds of the last reference's time base
    std::int64_t lastBase_ = 0;  // the time base before it (B-VOPs count from it)
    double greatest_ = -1.0;     // the greatest stamp so far; negative: none
    double credited_ = 0.0;      // seconds counted for unknown steps since it last grew
    int creditedFrames_ = 0;     // frames counted so
    double step_ = kFirstStep;   // the last known step
};

}  // namespace nvr::live
