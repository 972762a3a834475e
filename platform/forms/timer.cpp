#include "platform/forms/timer.h"

#include <algorithm>
#include <climits>

namespace nvr::forms {

TTimer::TTimer() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(OnTimer, this); });
    update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    update();
}

void TTimer::SetInterval(unsigned intervalMs) {
    if (intervalMs == interval_) return;
    interval_ = intervalMs;
    update();
}

void TTimer::update() {
    timer_.stop();
    // A Qt timer of 0 ms would fire on every pass of the loop; the form library's never fires.
    if (enabled_ && interval_ != 0)
        timer_.start(static_cast<int>(std::min<unsigned>(interval_, INT_MAX)));
}

}  // namespace nvr::forms
