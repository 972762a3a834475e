#include "controls/live/session/stream_clock.h"

#include <algorithm>
#include <cmath>

#include "codec/stream/m4v_stream.h"

namespace nvr::live {

namespace {
constexpr int kBVop = 2;
}  // namespace

double StreamClock::unknownStep(double wallGap) {
    const double step = wallGap >= 0.0 ? wallGap : step_;
    credited_ += step;
    ++creditedFrames_;
    return step;
}

void StreamClock::startAgain(double time) {
    greatest_ = time;
    credited_ = 0.0;
    creditedFrames_ = 0;
}

StreamClock::Frame StreamClock::advance(const unsigned char* frame, std::size_t length,
                                        double wallGap) {
    Frame out;
    bool timed = false;
    bool bVop = false;
    double time = 0.0;
    for (std::size_t at = m4v::findStartCode(frame, length, 0); at + 4 < length;
         at = m4v::findStartCode(frame, length, at + 4)) {
        const unsigned char code = frame[at + 3];
        if (code >= m4v::kVolStartCodeFirst && code <= m4v::kVolStartCodeLast) {
            m4v::VolHeader vol;
            if (m4v::parseVolHeader(frame + at + 4, length - at - 4, &vol))
                resolution_ = vol.timeIncrementResolution;
            continue;
        }
        if (code == m4v::kGovStartCode) {
            // The reference VOP after a group-of-VOP header counts its modulo_time_base from
            // the group's time code, not from the reference before it.
            int seconds = 0;
            if (m4v::parseGovTimeCode(frame + at + 4, length - at - 4, &seconds)) base_ = seconds;
            continue;
        }
        if (code != m4v::kVopStartCode) continue;
        out.key = (frame[at + 4] >> 6) == 0;
        m4v::VopTime vop;
        if (m4v::parseVopTime(frame + at + 4, length - at - 4, resolution_, &vop)) {
            // A reference VOP's seconds count from the time base of the reference before it;
            // a B-VOP's from the one before that (the reference shown before it), and leave
            // both as they are.
            bVop = vop.codingType == kBVop;
            const std::int64_t base = (bVop ? lastBase_ : base_) + vop.moduloSeconds;
            if (!bVop) {
                lastBase_ = base_;
                base_ = base;
            }
            time = static_cast<double>(base) + static_cast<double>(vop.increment) / resolution_;
            timed = true;
        }
        break;
    }
    if (!timed || greatest_ < 0.0) {
        out.seconds = unknownStep(wallGap);
        if (timed) startAgain(time);
        return out;
    }
    const double step = time - greatest_;
    const bool agreesWithWall =
        wallGap >= 0.0 && std::abs(step - wallGap) <= kWallAgreement * std::max(step, wallGap);
    if (step > 0.0 && (step <= kLongestStep || agreesWithWall)) {
        greatest_ = time;
        // Stamps that stood still over some frames moved for all of them at once.
        step_ = step / (creditedFrames_ + 1);
        // What stood-still stamps were credited already counts.
        out.seconds = std::max(0.0, step - credited_);
        credited_ = std::max(0.0, credited_ - step);
        creditedFrames_ = 0;
        return out;
    }
    // A B-VOP behind the greatest stamp is shown before the reference that passed it.
    if (bVop && step <= 0.0 && step > -kLongestStep) return out;
    out.seconds = unknownStep(wallGap);
    // Stamps that start again from elsewhere (a key picture may start the stream again at
    // the same time) count on from there; ones that stand still keep what they were credited
    // until they move.
    if (step != 0.0 || out.key) startAgain(time);
    return out;
}

}  // namespace nvr::live
