#include "controls/live/session/stream_clock.h"

#include "codec/stream/m4v_stream.h"

namespace nvr::live {

namespace {
constexpr int kBVop = 2;
}  // namespace

StreamClock::Frame StreamClock::advance(const unsigned char* frame, std::size_t length) {
    Frame out;
    out.seconds = step_;
    bool timed = false;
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
        if (code != m4v::kVopStartCode) continue;
        out.key = (frame[at + 4] >> 6) == 0;
        m4v::VopTime vop;
        if (m4v::parseVopTime(frame + at + 4, length - at - 4, resolution_, &vop)) {
            // A B-VOP's seconds count from the time base of the VOP decoded before it, and
            // leave that base as it is.
            const std::int64_t base = base_ + vop.moduloSeconds;
            if (vop.codingType != kBVop) base_ = base;
            time = static_cast<double>(base) + static_cast<double>(vop.increment) / resolution_;
            timed = true;
        }
        break;
    }
    if (!timed) return out;
    const double step = time - last_;
    if (last_ >= 0.0 && step > 0.0 && step <= kLongestStep) {
        step_ = step;
        out.seconds = step;
    }
    last_ = time;
    return out;
}

}  // namespace nvr::live
