// How the live wall turns its session's notices (WM_SESSION_EVENT: a session code and a value)
// into the events the page hears: progress as OnStatusInfo, failures as OnError, some of them
// after the session has been stopped or a channel's monitor flag cleared.
#pragma once

#include <optional>

#include "platform/com/dispatch.h"

namespace livewall {

struct NoticeEvent {
    bool stopSessionFirst = false;  // StopSession before the event
    int clearMonitorOf = -1;        // channel whose monitor flag is cleared first, or -1
    DISPID event = 0;               // DISPID_OnStatusInfo or DISPID_OnError
    int code = 0;
    int param = 0;
};

// The event for a session code and its value; nullopt for codes the page does not hear.
std::optional<NoticeEvent> noticeEvent(unsigned code, long value);

}  // namespace livewall
