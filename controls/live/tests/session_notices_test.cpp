// Every session code and the event the page hears for it.
#include "controls/live/session_notices.h"

#include <gtest/gtest.h>

#include "controls/live/remote_monitor.h"

namespace livewall {
namespace {

// For each session code and value, the test checks five outputs: the page event, its code and
// parameter, whether the session is stopped first, and which channel's monitor flag is cleared (-1
// for none).
TEST(SessionNotices, CodesBecomeTheirEvents) {
    struct Case {
        unsigned code;
        long value;
        DISPID event;
        int eventCode, param;
        bool stopFirst;
        int clearMonitor;
    };
    // The 0x6xxx codes become status infos with their own 0x300x codes. 0x8000 and 0x8001 become
    // status infos 0x2003 and 0x2004 carrying the value, but a negative value turns them into
    // errors coded as the session code. 0x8003, 0x8006 and 0x8007 stop the session first. 0x8005
    // passes its value as both the parameter and the channel to clear.
    const Case cases[] = {
        {0x6001, 0, DISPID_OnStatusInfo, 0x3003, 0, false, -1},
        {0x6002, 0, DISPID_OnStatusInfo, 0x3005, 0, false, -1},
        {0x6003, 0, DISPID_OnStatusInfo, 0x3002, 0, false, -1},
        {0x6004, 0, DISPID_OnStatusInfo, 0x3004, 0, false, -1},
        {0x600E, 0, DISPID_OnStatusInfo, 0x3001, 0, false, -1},
        {0x8000, 3, DISPID_OnStatusInfo, 8195, 3, false, -1},
        {0x8000, 0, DISPID_OnStatusInfo, 8195, 0, false, -1},
        {0x8000, -1, DISPID_OnError, 32768, 0, false, -1},
        {0x8001, 10, DISPID_OnStatusInfo, 8196, 10, false, -1},
        {0x8001, -1, DISPID_OnError, 32769, 0, false, -1},
        {0x8003, 0, DISPID_OnError, 32771, 0, true, -1},
        {0x8006, 0, DISPID_OnError, 32774, 0, true, -1},
        {0x8007, 0, DISPID_OnError, 32775, 0, true, -1},
        {0x8004, 0, DISPID_OnError, 32772, 0, false, -1},
        {0x9001, 0, DISPID_OnError, 36865, 0, false, -1},
        {0x8005, 7, DISPID_OnError, 32773, 7, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.value));
        const auto e = noticeEvent(c.code, c.value);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->event, c.event);
        EXPECT_EQ(e->code, c.eventCode);
        EXPECT_EQ(e->param, c.param);
        EXPECT_EQ(e->stopSessionFirst, c.stopFirst);
        EXPECT_EQ(e->clearMonitorOf, c.clearMonitor);
    }
    // Codes the table does not list raise no event, and channel 16 is out of range for the flag.
    for (unsigned other : {0u, 0x6005u, 0x8002u, 0x9000u, 0x400u})
        EXPECT_FALSE(noticeEvent(other, 0).has_value()) << other;
    // A channel number out of range clears no monitor flag.
    EXPECT_EQ(noticeEvent(0x8005, 16)->clearMonitorOf, -1);
}

}  // namespace
}  // namespace livewall
