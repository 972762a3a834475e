/*
 * Maps a session code and its value to the page's event: progress becomes OnStatusInfo with a zero
 * param, failures become OnError, and unlisted codes give nullopt. Three codes also ask for
 * StopSession first, and a channel failure asks for its monitor flag to be cleared.
 */
#include "controls/live/session_notices.h"

#include "controls/live/remote_monitor.h"
#include "controls/live/session/live_session.h"

namespace livewall {

namespace {

NoticeEvent status(int code, int param) {
    return NoticeEvent{false, -1, DISPID_OnStatusInfo, code, param};
}
NoticeEvent error(int code, int param) {
    return NoticeEvent{false, -1, DISPID_OnError, code, param};
}

}  // namespace

std::optional<NoticeEvent> noticeEvent(unsigned code, long value) {
    namespace live = nvr::live;
    switch (code) {
        case live::kSessionHelloDone:
            return status(kStatusHelloDone, 0);
        case live::kSessionDataflowOpened:
            return status(kStatusDataflowOpen, 0);
        case live::kSessionStarted:
            return status(kStatusStarted, 0);
        case live::kSessionOpeningDataflow:
            return status(kStatusOpeningDataflow, 0);
        case live::kSessionStoppedOnRequest:
            return status(kStatusStopped, 0);
        case live::kSessionHelloFailed:
            // A value of 0 or more is a retry passed on with its value; any negative value means
            // the hello was given up.
            return value >= 0 ? status(kStatusHelloRetry, static_cast<int>(value))
                              : error(kErrorHelloGivenUp, 0);
        case live::kSessionDataflowFailed:
            // Only -1 means given up here; every other value, negative ones included, is reported
            // as a retry.
            return value == -1 ? error(kErrorDataflowGivenUp, 0)
                               : status(kStatusDataflowRetry, static_cast<int>(value));
        case live::kSessionDataflowEnded:
        case live::kSessionRefused200:
        case live::kSessionRefused100: {
            // These three are reported under their own session code.
            NoticeEvent e = error(static_cast<int>(code), 0);
            e.stopSessionFirst = true;
            return e;
        }
        case live::kSessionClientTooOld:
        case live::kSessionDisplayFailed:
            return error(static_cast<int>(code), 0);
        case live::kSessionChannelFailed: {
            NoticeEvent e = error(kErrorChannelFailed, static_cast<int>(value));
            // The error goes out for any value, but the flag is cleared only for a channel from 0
            // to kLiveChannels - 1, so an out-of-range value never names a channel.
            if (value >= 0 && value < live::kLiveChannels)
                e.clearMonitorOf = static_cast<int>(value);
            return e;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace livewall
