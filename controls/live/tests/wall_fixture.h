// Test support: a live wall in the page host, registered afresh from livewall.so into a scratch
// registry, with every event it raises recorded and its window's pixels readable.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "controls/live/remote_monitor.h"
#include "platform/window/event_pump.h"
#include "platform/window/pixel_store.h"
#include "platform/window/window.h"
#include "tools/pagehost/page_host.h"

namespace livewall::testing {

// The control is opened at this size by Wall, and hit-test and pixel checks assume it.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Gives each test a registry directory named after its suite and test, under SUITE_TEST_SCRATCH or
// /tmp/livewall-test. Wall does not call this itself.
inline void useScratchRegistry() {
    const char* scratch = getenv("SUITE_TEST_SCRATCH");
    // gtest returns null here outside a running test, so this must be called from inside a test
    // body.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = std::string(scratch ? scratch : "/tmp/livewall-test") + "/registry-" +
                            info->test_suite_name() + "-" + info->name();
    // Deleting first means no registration left by an earlier run of the same test survives.
    std::filesystem::remove_all(dir);
    setenv("NVR_REGISTRY_DIR", dir.c_str(), 1);
}

// `id` is a tag from 1 to 5 set by Wall's handlers, not the event's DISPID. `a` and `b` are its
// arguments, with `b` zero for one-argument events. The defaulted equality lets whole event lists
// be compared.
struct Event {
    DISPID id;
    int a, b;
    bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{" << e.id << ", " << e.a << ", " << e.b << "}";
}

// Mouse messages carry the client point with x in the low word and y in the high word.
inline LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

// Colours after the pane's stretch (which may blend neighbouring pixels a little).
inline bool isYellow(uint32_t rgb) {
    // The thresholds let a colour count as yellow or red despite the stretch blending neighbouring
    // pixels.
    return (rgb >> 16 & 0xFF) > 0xC0 && (rgb >> 8 & 0xFF) > 0xC0 && (rgb & 0xFF) < 0x40;
}
inline bool isRed(uint32_t rgb) {
    return (rgb >> 16 & 0xFF) > 0xC0 && (rgb >> 8 & 0xFF) < 0x40 && (rgb & 0xFF) < 0x40;
}

// A live wall in the page host, registered afresh, with every event it raises recorded.
class Wall {
public:
    // The constructor reports each failing step through EXPECT and keeps going. The handlers are
    // attached to the sink before it is advised, so each event that arrives afterwards is recorded
    // in raise order.
    explicit Wall(const std::string& page = "http://127.0.0.1:8080/live.html") : host_(page) {
        std::string error;
        EXPECT_EQ(nvr::registerServerLibrary(LIVEWALL_PATH, false, &error), S_OK) << error;
        EXPECT_EQ(host_.open("livewall.RemoteMonitor", {}, kWidth, kHeight), S_OK);
        host_.show();
        monitor = host_.control().as<IRemoteMonitor>();
        nvr::EventSink::create(sink_, DIID__IRemoteMonitorEvents);
        // Tags 1 to 5 stand for error, status info, select, deselect and exclusive, in that order.
        sink_->on(livewall::DISPID_OnError, [this](int32_t code, int32_t ch) {
            events.push_back({1, code, ch});
        });
        sink_->on(livewall::DISPID_OnStatusInfo, [this](int32_t code, int32_t param) {
            events.push_back({2, code, param});
        });
        sink_->on(livewall::DISPID_OnSelectChannel, [this](int32_t ch) {
            events.push_back({3, ch, 0});
        });
        sink_->on(livewall::DISPID_OnDeselectChannel, [this](int32_t ch) {
            events.push_back({4, ch, 0});
        });
        sink_->on(livewall::DISPID_OnExclusive, [this](int32_t ch, int32_t mode) {
            events.push_back({5, ch, mode});
        });
        host_.control().advise(sink_.get(), DIID__IRemoteMonitorEvents);
        LONG h = 0;
        // The window handle arrives as a LONG and is cast back to an HWND.
        monitor->get_HWND(&h);
        hwnd = static_cast<HWND>(h);
        // Pumping lets the messages the opening queued be handled before a test begins.
        nvr::pumpEvents(50);
    }
    // The interface is released before the control is closed.
    ~Wall() {
        monitor.reset();
        host_.control().close();
    }

    // SendMessage returns only after the window has handled the message, so a test can check the
    // effects right away.
    void send(UINT msg, WPARAM keys, LPARAM lParam) { SendMessage(hwnd, msg, keys, lParam); }
    // A left click (press and release) at a client point.
    void click(int x, int y) {
        send(WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
        send(WM_LBUTTONUP, 0, at(x, y));
    }
    // This follows the order Windows delivers a double click in: down, up, double-click, up.
    void doubleClick(int x, int y) {
        click(x, y);
        send(WM_LBUTTONDBLCLK, MK_LBUTTON, at(x, y));
        send(WM_LBUTTONUP, 0, at(x, y));
    }
    // Returns -1 when the property call fails without setting a channel, and the failure is also
    // recorded.
    LONG channelAt(LONG position) {
        LONG ch = -1;
        EXPECT_EQ(monitor->get_PosCH(position, &ch), S_OK);
        return ch;
    }
    // The control window as the screen shows it, read once: pixels 0x00RRGGBB.
    struct Picture {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        uint32_t at(int x, int y) const {
            // Reads outside the picture return a value with a non-zero top byte, which no
            // 0x00RRGGBB pixel has, so they match no colour check.
            if (x < 0 || y < 0 || x >= width || y >= height) return 0xDEADBEEF;
            return pixels[static_cast<size_t>(y) * width + x];
        }
    };
    // Pending paints are pumped first. If the window has no back buffer, the picture comes back 0
    // x 0. The buffer's mutex is held while copying so a paint cannot change it midway.
    Picture picture() {
        nvr::pumpEvents(50);
        Picture p;
        auto buffer = nvr::windowBackBuffer(hwnd);
        if (!buffer) return p;
        std::lock_guard lock(buffer->mutex());
        p.width = buffer->width();
        p.height = buffer->height();
        p.pixels.resize(static_cast<size_t>(p.width) * p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.pixels[static_cast<size_t>(y) * p.width + x] = buffer->pixel(x, y);
        return p;
    }

    nvr::PageHost& host() { return host_; }

    nvr::ComPtr<IRemoteMonitor> monitor;
    HWND hwnd = 0;
    std::vector<Event> events;

private:
    nvr::PageHost host_;
    nvr::ComPtr<nvr::EventSink> sink_;
};

}  // namespace livewall::testing
