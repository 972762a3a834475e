// The live wall as a page meets it: registered from livewall.so into a scratch registry, created
// by ProgID in the page host, driven through IRemoteMonitor and with mouse messages offscreen,
// heard through its events and seen through its window's pixels.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/link/support_error_info.h"
#include "controls/live/drop_target.h"
#include "controls/live/livewall_typelib.h"
#include "controls/live/remote_monitor.h"
#include "controls/live/session/live_session.h"
#include "controls/live/tests/wall_fixture.h"
#include "platform/com/ole_interfaces.h"
#include "platform/com/tests/control_registration.h"
#include "platform/window/event_pump.h"
#include "platform/window/pixel_store.h"
#include "platform/window/window.h"
#include "tools/pagehost/page_host.h"

namespace {

using livewall::testing::at;
using livewall::testing::Event;
using livewall::testing::isRed;
using livewall::testing::isYellow;
using livewall::testing::kHeight;
using livewall::testing::kWidth;
using livewall::testing::useScratchRegistry;
using livewall::testing::Wall;

// The AppID the registration must write: the control test expects it as the default value of
// "AppID\livewall" and as the AppID named value under "AppID\livewall.DLL".
constexpr const char* kAppId = "{BB62B538-578A-4CE5-AF0B-3B4907ED4328}";

// Centre of a position of layout 7 (4 x 4 quarters) in a 640 x 480 window.
LPARAM quarter(int position) { return at((position % 4) * 160 + 80, (position / 4) * 120 + 60); }

// Registration runs in the scratch registry, so the checks only see what this load of the library
// writes and removes.
TEST(LivewallRegistration, WritesTheClassTheAppIdAndTheTypeLibraryAndRemovesThem) {
    useScratchRegistry();
    nvr::testing::ServerLibrary server(LIVEWALL_PATH);
    // A null handle means the library did not load, and dlerror() gives the loader's reason in the
    // failure message.
    ASSERT_NE(server.handle, nullptr) << dlerror();
    ASSERT_EQ(server.call("DllRegisterServer"), S_OK);
    nvr::testing::expectControlRegistration("livewall.RemoteMonitor.1", CLSID_RemoteMonitor,
                                            "CRemoteMonitor", LIBID_livewall, LIVEWALL_PATH,
                                            kAppId);
    // A null value name reads the key's default value.
    EXPECT_EQ(nvr::testing::classesRootValue(std::string("AppID\\") + kAppId, nullptr), "livewall");
    EXPECT_EQ(nvr::testing::classesRootValue("AppID\\livewall.DLL", "AppID"), kAppId);
    EXPECT_EQ(nvr::testing::classesRootValue(
                  "TypeLib\\" + nvr::guidToString(LIBID_livewall) + "\\1.0", nullptr),
              "livewall 1.0 型別程式庫");
    // Unregistering has to undo the class, type library and AppID entries that DllRegisterServer
    // wrote in the block above.
    ASSERT_EQ(server.call("DllUnregisterServer"), S_OK);
    nvr::testing::expectNoControlRegistration("livewall.RemoteMonitor.1", CLSID_RemoteMonitor,
                                              "CRemoteMonitor", LIBID_livewall, LIVEWALL_PATH);
    EXPECT_FALSE(nvr::testing::classesRootKeyExists(std::string("AppID\\") + kAppId));
    EXPECT_FALSE(nvr::testing::classesRootKeyExists("AppID\\livewall.DLL"));
    // Only the control's own AppID subkeys are removed, and the shared "AppID" parent key stays.
    EXPECT_TRUE(nvr::testing::classesRootKeyExists("AppID"));
}

TEST(LivewallTypeLib, DispidsAndHelpStrings) {
    const nvr::TypeInfo& info = livewall::iremoteMonitorInfo();
    // An empty result from validateTypeInfo means it found no problem in the interface
    // description.
    EXPECT_TRUE(nvr::validateTypeInfo(info).empty());
    struct Case {
        const char* name;
        DISPID id;
    };
    // -515 is the standard DISPID_HWND, and the methods and properties follow as 1 to 14.
    const Case cases[] = {{"HWND", -515},
                          {"Stop", 1},
                          {"Play", 2},
                          {"GrabBuffer", 3},
                          {"ChangeScreenMode", 4},
                          {"SetPosCH", 5},
                          {"PosCH", 6},
                          {"SetMonitorCH", 7},
                          {"DragMode", 8},
                          {"host", 9},
                          {"FatherFullscreen", 10},
                          {"SetTotalchannels", 11},
                          {"NetworkSetup", 12},
                          {"VideoQuality", 13},
                          {"NetworkBandwidth", 14}};
    for (const Case& c : cases) {
        // findAny matches a name whatever its invoke kind, so a property counts by either of its
        // accessors.
        const nvr::MemberInfo* member = info.findAny(c.name);
        ASSERT_NE(member, nullptr) << c.name;
        EXPECT_EQ(member->dispid, c.id) << c.name;
    }
    // find looks a member up by dispid and invoke kind, so dispid 13 is checked on its put
    // accessor.
    EXPECT_EQ(info.find(4, INVOKE_FUNC)->help, "方法 ChangScreenMode");
    EXPECT_EQ(info.find(1, INVOKE_FUNC)->help, "方法 Stop");
    EXPECT_EQ(info.find(13, INVOKE_PROPERTYPUT)->help, "屬性 VideoQuality");
    EXPECT_EQ(livewall::remoteMonitorEventsInfo().members.size(), 5u);
    EXPECT_EQ(livewall::remoteMonitorCoClass().help, "RemoteMonitor Class");
}

TEST(Livewall, InterfaceTableAndObjectSafety) {
    useScratchRegistry();
    Wall wall;
    IUnknown* control = wall.host().control().unknown();
    // Besides the standard control table, the two interfaces below must answer QueryInterface.
    nvr::testing::expectControlInterfaceTable(control, IID_IRemoteMonitor);
    for (const IID& iid : {IID_IDropTarget, IID_ISupportErrorInfo}) {
        void* p = nullptr;
        EXPECT_EQ(control->QueryInterface(iid, &p), S_OK) << nvr::guidToString(iid);
        // Each successful QueryInterface adds a reference, so it is released here.
        if (p) static_cast<IUnknown*>(p)->Release();
    }
    auto errorInfo = wall.host().control().as<ISupportErrorInfo>();
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IRemoteMonitor), S_OK);
    auto safety = wall.host().control().as<IObjectSafety>();
    // Asking for option bits 3 fails as a whole, while bit 1 alone is accepted, and
    // GetInterfaceSafetyOptions then reports that one bit as both supported and enabled.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), S_OK);
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 1u);
    EXPECT_EQ(enabled, 1u);
}

TEST(Livewall, SettingsAndTheirRanges) {
    useScratchRegistry();
    Wall wall;
    IRemoteMonitor* m = wall.monitor.get();
    LONG v = 0;
    // A new control starts at quality 9001, the value each refused put below leaves in place.
    EXPECT_EQ(m->get_VideoQuality(&v), S_OK);
    EXPECT_EQ(v, 9001);  // level 8, Medium
    struct Case {
        LONG put;
        HRESULT result;
        LONG get;
    };
    // Each case runs put, then get: 3 and -1 are refused and leave 9001, while 2 returns S_OK yet
    // the read-back keeps the earlier 9002.
    const Case quality[] = {{3, E_FAIL, 9001},   {-1, E_FAIL, 9001}, {1001, S_OK, 1001},
                            {9002, S_OK, 9002},  {2, S_OK, 9002},    {1000, S_OK, 1000},
                            {11002, S_OK, 11002}};
    for (const Case& c : quality) {
        EXPECT_EQ(m->put_VideoQuality(c.put), c.result) << c.put;
        EXPECT_EQ(m->get_VideoQuality(&v), S_OK);
        EXPECT_EQ(v, c.get) << c.put;
    }
    // Bandwidth starts at 4, and the cases accept 0 and 5 but refuse 6 and -1.
    const Case bandwidth[] = {{6, E_FAIL, 4}, {-1, E_FAIL, 4}, {5, S_OK, 5}, {0, S_OK, 0}};
    for (const Case& c : bandwidth) {
        EXPECT_EQ(m->put_NetworkBandwidth(c.put), c.result) << c.put;
        EXPECT_EQ(m->get_NetworkBandwidth(&v), S_OK);
        EXPECT_EQ(v, c.get) << c.put;
    }
    EXPECT_EQ(m->get_HWND(nullptr), E_POINTER);
    EXPECT_EQ(m->SetTotalchannels(4), S_OK);
    // Screen modes 10 and -1 are refused.
    EXPECT_EQ(m->ChangeScreenMode(10), E_FAIL);
    EXPECT_EQ(m->ChangeScreenMode(-1), E_FAIL);
    nvr::Bstr text("10.0.0.1:80");
    // put_host fails even with a well-formed host:port text.
    EXPECT_EQ(m->put_host(text.get()), E_FAIL);
    // Positions and channels outside their ranges are refused.
    EXPECT_EQ(m->SetPosCH(16, 1), E_INVALIDARG);
    EXPECT_EQ(m->SetPosCH(-1, 1), E_INVALIDARG);
    EXPECT_EQ(m->SetPosCH(3, 16), E_INVALIDARG);
    EXPECT_EQ(m->SetPosCH(99, -1), E_INVALIDARG);
    EXPECT_EQ(m->get_PosCH(16, &v), E_INVALIDARG);
    EXPECT_EQ(m->get_PosCH(0, nullptr), E_POINTER);
    // Setting position 3 to channel 9 swaps the two, so position 9 now shows channel 3 and the
    // arrangement stays a permutation.
    EXPECT_EQ(m->SetPosCH(3, 9), S_OK);
    EXPECT_EQ(wall.channelAt(3), 9);
    EXPECT_EQ(wall.channelAt(9), 3);
    // SetMonitorCH beyond the channel total changes nothing; without a session it only keeps
    // the flag for the next one.
    EXPECT_EQ(m->SetTotalchannels(8), S_OK);
    // Channel 12 is beyond the total of 8 just set.
    EXPECT_EQ(m->SetMonitorCH(12, 1), S_OK);
    EXPECT_EQ(m->SetMonitorCH(3, 1), S_OK);
    // Snapshots need a streaming session.
    wall.events.clear();
    // Without a session the snapshot fails and, unlike the playing case, raises no event.
    EXPECT_EQ(m->GrabBuffer(), E_FAIL);
    EXPECT_TRUE(wall.events.empty());
}

TEST(Livewall, HostTextFromThePageAddress) {
    useScratchRegistry();
    struct Case {
        const char* page;
        const char* host;  // nullptr: none
    };
    // A page without a port yields port 80, and a page with no host (about:blank) leaves the BSTR
    // null.
    const Case cases[] = {
        {"http://127.0.0.1:8080/live.html", "127.0.0.1:8080"},
        {"http://recorder.example/live.html", "recorder.example:80"},
        {"about:blank", nullptr},
    };
    for (const Case& c : cases) {
        // Each case builds its own control with the page address the host reports.
        Wall wall(c.page);
        BSTR host = nullptr;
        EXPECT_EQ(wall.monitor->get_host(&host), S_OK);
        if (c.host) {
            ASSERT_NE(host, nullptr) << c.page;
            EXPECT_EQ(nvr::bstrToUtf8(host), c.host);
        } else {
            EXPECT_EQ(host, nullptr) << c.page;
        }
        // SysFreeString accepts the null BSTR of the last case.
        SysFreeString(host);
    }
}

TEST(Livewall, ClickSelectsAndRightClickDeselects) {
    useScratchRegistry();
    Wall wall;
    ASSERT_EQ(wall.monitor->ChangeScreenMode(1), S_OK);
    // In the 2 x 2 layout of 640 x 480, x 500 falls in column 1 and y 100 in row 0, giving
    // position 1.
    wall.click(500, 100);  // position 1 of the 2 x 2 layout
    EXPECT_EQ(wall.events, (std::vector<Event>{{3, 1, 0}}));
    wall.events.clear();
    // x 100 and y 400 give column 0, row 1, so position 2.
    wall.click(100, 400);  // another position: a new selection, the old one ends
    EXPECT_EQ(wall.events, (std::vector<Event>{{4, 1, 0}, {3, 2, 0}}));
    wall.events.clear();
    // The right-click ends the current selection wherever it lands.
    wall.send(WM_RBUTTONDOWN, MK_RBUTTON, at(10, 10));
    EXPECT_EQ(wall.events, (std::vector<Event>{{4, 2, 0}}));
    wall.events.clear();
    // With nothing selected, a right-click raises no event.
    wall.send(WM_RBUTTONDOWN, MK_RBUTTON, at(10, 10));
    EXPECT_TRUE(wall.events.empty());
}

TEST(Livewall, DragPaneTwoOntoFiveSwapsThemAndArmsTheDeselectTimer) {
    useScratchRegistry();
    Wall wall;
    ASSERT_EQ(wall.monitor->ChangeScreenMode(7), S_OK);
    // Press on position 2, move over 6, then over 5, and release on 5: the drop position decides
    // the swap.
    wall.send(WM_LBUTTONDOWN, MK_LBUTTON, quarter(2));
    wall.send(WM_MOUSEMOVE, MK_LBUTTON, quarter(6));
    wall.send(WM_MOUSEMOVE, MK_LBUTTON, quarter(5));
    wall.send(WM_LBUTTONUP, 0, quarter(5));
    EXPECT_EQ(wall.channelAt(2), 5);
    EXPECT_EQ(wall.channelAt(5), 2);
    // Selected 2; the swap ends that selection (position 2 now shows channel 5) and selects
    // position 5, which shows channel 2.
    EXPECT_EQ(wall.events, (std::vector<Event>{{3, 2, 0}, {4, 5, 0}, {3, 2, 0}}));
    wall.events.clear();
    // The 5 s deselect timer ends the selection.
    EXPECT_TRUE(nvr::pumpEventsUntil([&] { return !wall.events.empty(); }, 15000));
    EXPECT_EQ(wall.events, (std::vector<Event>{{4, 2, 0}}));
    // The moved arrangement of layout 7 survives a visit to another layout.
    ASSERT_EQ(wall.monitor->ChangeScreenMode(1), S_OK);
    EXPECT_EQ(wall.channelAt(2), 2);
    ASSERT_EQ(wall.monitor->ChangeScreenMode(7), S_OK);
    EXPECT_EQ(wall.channelAt(2), 5);
    EXPECT_EQ(wall.channelAt(5), 2);
}

TEST(Livewall, DoubleClickShowsTheChannelAloneAndBack) {
    useScratchRegistry();
    Wall wall;
    ASSERT_EQ(wall.monitor->ChangeScreenMode(7), S_OK);
    // Position 6 is given channel 11, so the events below carry the channel, 11, and not the
    // position.
    ASSERT_EQ(wall.monitor->SetPosCH(6, 11), S_OK);
    // quarter(6) is column 2, row 1: x = 2 * 160 + 80 = 400 and y = 1 * 120 + 60 = 180.
    const LPARAM p6 = quarter(6);
    wall.doubleClick(GET_X_LPARAM(p6), GET_Y_LPARAM(p6));
    // The double-click first selects channel 11, then enters the exclusive layout with flag 1.
    EXPECT_EQ(wall.events, (std::vector<Event>{{3, 11, 0}, {5, 11, 1}}));
    wall.events.clear();
    // In the exclusive layout a press selects nothing and a second double-click comes back.
    wall.doubleClick(10, 10);
    EXPECT_EQ(wall.events, (std::vector<Event>{{5, 11, 0}}));
    wall.events.clear();
    // Back in layout 7 with position 6 still selected: a right-click deselects it.
    wall.send(WM_RBUTTONDOWN, MK_RBUTTON, at(10, 10));
    EXPECT_EQ(wall.events, (std::vector<Event>{{4, 11, 0}}));
    wall.events.clear();

    // A right-click also ends the exclusive layout, and so does ChangeScreenMode.
    wall.doubleClick(GET_X_LPARAM(p6), GET_Y_LPARAM(p6));
    wall.events.clear();
    // This right-click only leaves the exclusive layout, and the selection of channel 11 stays, so
    // no deselect event follows.
    wall.send(WM_RBUTTONDOWN, MK_RBUTTON, at(10, 10));
    EXPECT_EQ(wall.events, (std::vector<Event>{{5, 11, 0}}));
    wall.events.clear();
    // Without a button press there is no new selection event, and only the exclusive layout is
    // entered.
    wall.send(WM_LBUTTONDBLCLK, MK_LBUTTON, p6);
    wall.send(WM_LBUTTONUP, 0, p6);
    EXPECT_EQ(wall.events, (std::vector<Event>{{5, 11, 1}}));
    wall.events.clear();
    ASSERT_EQ(wall.monitor->ChangeScreenMode(1), S_OK);
    // ChangeScreenMode leaves the exclusive layout first, then ends the selection.
    EXPECT_EQ(wall.events, (std::vector<Event>{{5, 11, 0}, {4, 11, 0}}));
}

TEST(Livewall, DoubleClickInTheNineLayoutOnAChannelBeyondTheTotalDoesNothing) {
    useScratchRegistry();
    Wall wall;
    // With a total of 8, the channels that play are 0 to 7, so channel 8 at position 8 is beyond
    // the total.
    ASSERT_EQ(wall.monitor->SetTotalchannels(8), S_OK);
    ASSERT_EQ(wall.monitor->ChangeScreenMode(4), S_OK);
    // In layout 4 the default arrangement puts channel 8 at position 8.
    ASSERT_EQ(wall.channelAt(8), 8);
    // Position 8 is the bottom-right cell of the 3 x 3 grid.
    wall.doubleClick(600, 440);
    EXPECT_EQ(wall.events, (std::vector<Event>{{3, 8, 0}}));
    wall.events.clear();
    // Position 0 shows channel 0, within the total: the old selection ends, then channel 0 is
    // selected and enlarged.
    wall.doubleClick(100, 100);  // channel 0: enlarged
    EXPECT_EQ(wall.events, (std::vector<Event>{{4, 8, 0}, {3, 0, 0}, {5, 0, 1}}));
}

TEST(Livewall, DragOverNeedsTheDragMode) {
    useScratchRegistry();
    Wall wall;
    auto target = wall.host().control().as<IDropTarget>();
    ASSERT_TRUE(target);
    ASSERT_EQ(wall.monitor->ChangeScreenMode(1), S_OK);
    RECT r{};
    GetWindowRect(wall.hwnd, &r);
    const POINTL overPane0{r.left + 100, r.top + 100};
    DWORD effect = DROPEFFECT_COPY;
    // DragEnter accepts the drag, but DragOver answers S_FALSE until DragMode is switched on.
    EXPECT_EQ(target->DragEnter(nullptr, 0, overPane0, &effect), S_OK);
    EXPECT_EQ(target->DragOver(0, overPane0, &effect), S_FALSE);
    // No yellow frame: the pane's inside edge shows no yellow.
    EXPECT_FALSE(isYellow(wall.picture().at(2, 100)));
    // With drag mode on, DragOver succeeds, keeps the copy effect and draws the yellow frame
    // checked below.
    ASSERT_EQ(wall.monitor->DragMode(1), S_OK);
    EXPECT_EQ(target->DragOver(0, overPane0, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_TRUE(isYellow(wall.picture().at(2, 100)));  // the drag target's yellow frame
    EXPECT_EQ(target->Drop(nullptr, 0, overPane0, &effect), S_OK);
    EXPECT_EQ(target->DragLeave(), S_OK);
}

TEST(Livewall, PanesShowTheirStatusInsideWhiteBorders) {
    useScratchRegistry();
    Wall wall;
    ASSERT_EQ(wall.monitor->ChangeScreenMode(1), S_OK);
    // Pumping events lets the window paint before its pixels are read.
    nvr::pumpEvents(100);
    // The control's frame and the lines between panes are white.
    const Wall::Picture shown = wall.picture();
    ASSERT_EQ(shown.width, kWidth);
    // These pixels are the left, top and right frame edges, then the vertical divider at x 319 and
    // the horizontal divider at y 239 between the 320 x 240 panes.
    EXPECT_EQ(shown.at(0, 100), 0xFFFFFFu);
    EXPECT_EQ(shown.at(100, 0), 0xFFFFFFu);
    EXPECT_EQ(shown.at(639, 100), 0xFFFFFFu);
    EXPECT_EQ(shown.at(319, 100), 0xFFFFFFu);
    EXPECT_EQ(shown.at(100, 239), 0xFFFFFFu);
    // Inside a pane: black with the grey "STOP" text in the middle.
    EXPECT_EQ(shown.at(100, 200), 0u);
    // The grey pixels in a 120 x 40 box around the pane's middle are counted, and more than 20 of
    // them means the status text was drawn.
    int grey = 0;
    for (int y = 100; y < 140; ++y)
        for (int x = 100; x < 220; ++x) grey += shown.at(x, y) == 0x737173;
    EXPECT_GT(grey, 20);
    // A selection draws the red frame inside the pane.
    wall.click(100, 100);
    const Wall::Picture selected = wall.picture();
    // The red frame is drawn only in the clicked pane 0, not in pane 1 at x 322.
    EXPECT_TRUE(isRed(selected.at(2, 100)));
    EXPECT_FALSE(isRed(selected.at(322, 100)));
}

TEST(Livewall, SessionNoticesReachThePage) {
    useScratchRegistry();
    Wall wall;
    // Session notices are posted to the window, so they only reach the page while its events are
    // pumped.
    PostMessage(wall.hwnd, nvr::live::WM_SESSION_EVENT, 0x8000, 3);
    PostMessage(wall.hwnd, nvr::live::WM_SESSION_EVENT, 0x8000, static_cast<LPARAM>(-1));
    PostMessage(wall.hwnd, nvr::live::WM_SESSION_EVENT, 0x8006, 0);
    PostMessage(wall.hwnd, nvr::live::WM_SESSION_EVENT, 0x8005, 4);
    // Five notices are posted but four events are expected: this code raises none.
    PostMessage(wall.hwnd, nvr::live::WM_SESSION_EVENT, 0x6123, 0);
    EXPECT_TRUE(nvr::pumpEventsUntil([&] { return wall.events.size() >= 4; }, 5000));
    // The extra 50 ms gives any fifth event time to show up and break the equality below.
    nvr::pumpEvents(50);
    // Code 0x8000 with payload 3 arrives as event 2 with code 8195, while with payload -1 it
    // arrives as event 1 with 32768 and payload 0, and 0x8006 and 0x8005 keep their codes.
    EXPECT_EQ(wall.events,
              (std::vector<Event>{{2, 8195, 3}, {1, 32768, 0}, {1, 32774, 0}, {1, 32773, 4}}));
}

TEST(Livewall, PlayWithoutARecorderRetriesAndStopsQuickly) {
    useScratchRegistry();
    // A port that nothing listens on: bind one, keep it closed.
    Wall wall("http://127.0.0.1:9/live.html");
    ASSERT_EQ(wall.monitor->Play(), S_OK);
    // A second Play while a session runs starts nothing more and still returns S_OK.
    ASSERT_EQ(wall.monitor->Play(), S_OK);  // a running session: nothing more
    // Retries continue until the event {2, 0x2003, 1} shows, which must happen within 20 s.
    EXPECT_TRUE(nvr::pumpEventsUntil(
        [&] {
            for (const Event& e : wall.events)
                if (e == Event{2, 0x2003, 1}) return true;
            return false;
        },
        20000));
    // The first event of the session is {2, 0x3002, 0}.
    EXPECT_EQ(wall.events.front(), (Event{2, 0x3002, 0}));
    QElapsedTimer clock;
    clock.start();
    // Stop must return within 10 s even while connections are being retried.
    EXPECT_EQ(wall.monitor->Stop(), S_OK);
    EXPECT_LT(clock.elapsed(), 10000);
}

}  // namespace

namespace {

TEST(Livewall, FatherFullscreenAsksTheBrowser) {
    useScratchRegistry();
    livewall::testing::Wall wall;
    IWebBrowser2* browser = wall.host().browser();
    ASSERT_NE(browser, nullptr);
    // The result of the getter is ignored, so a failing getter reads as false.
    auto flag = [](HRESULT (IWebBrowser2::*get)(VARIANT_BOOL*), IWebBrowser2* b) {
        VARIANT_BOOL v = VARIANT_FALSE;
        (b->*get)(&v);
        return v != VARIANT_FALSE;
    };
    // Entering full screen sets the browser's FullScreen and leaves the address bar on.
    EXPECT_EQ(wall.monitor->FatherFullscreen(1), S_OK);
    nvr::pumpEvents(50);
    EXPECT_TRUE(flag(&IWebBrowser2::get_FullScreen, browser));
    EXPECT_TRUE(flag(&IWebBrowser2::get_AddressBar, browser));  // untouched on the way in
    // Leaving full screen clears FullScreen and also turns off the address, menu, status and tool
    // bars.
    EXPECT_EQ(wall.monitor->FatherFullscreen(0), S_OK);
    nvr::pumpEvents(50);
    EXPECT_FALSE(flag(&IWebBrowser2::get_FullScreen, browser));
    EXPECT_FALSE(flag(&IWebBrowser2::get_AddressBar, browser));
    EXPECT_FALSE(flag(&IWebBrowser2::get_MenuBar, browser));
    EXPECT_FALSE(flag(&IWebBrowser2::get_StatusBar, browser));
    // The tool bar starts at 1, so a getter that writes nothing fails the check.
    int toolBar = 1;
    // get_ToolBar reports through an int rather than a VARIANT_BOOL, so it is read here outside
    // the lambda.
    browser->get_ToolBar(&toolBar);
    EXPECT_EQ(toolBar, 0);
}

}  // namespace
