// The drawing surface control on a display of two monitors (the offscreen platform configured
// with two screens side by side): it uses the device of the monitor that shows its window, and
// its destination rectangles are relative to that monitor's corner.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "controls/surface/dxsurface.h"
#include "platform/surface/surface.h"
#include "platform/window/event_pump.h"
#include "platform/window/gdi.h"
#include "platform/window/monitor.h"
#include "platform/window/window.h"

namespace {

// The offscreen platform configured in main must report two screens, and the window layer must
// agree: monitor 2 starts at x 800, and point (900, 100) lies on it.
TEST(TwoMonitors, DisplayHasTwoMonitors) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_EQ(nvr::monitorCount(), 2);
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(2, &info));
    EXPECT_EQ(info.rcMonitor.left, 800);
    POINT p{900, 100};
    // MONITOR_DEFAULTTONULL returns no monitor for a point outside every monitor, so the 2 shows
    // that the point really landed on the second one.
    EXPECT_EQ(MonitorFromPoint(p, MONITOR_DEFAULTTONULL), 2u);
}

TEST(TwoMonitors, PaneOnTheSecondMonitorShowsItsPicture) {
    // The library is loaded and registered directly; main set the registry directory once for the
    // whole run.
    void* server = dlopen(BLITPANE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(server, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);

    nvr::ComPtr<nvr::ClientSite> site;
    ASSERT_EQ(nvr::ClientSite::create(site, "http://127.0.0.1:8080/", nvr::ComPtr<IWebBrowser2>()),
              S_OK);
    nvr::HostedControl control;
    ASSERT_EQ(control.create("blitpane.dxsurface", site.get()), S_OK);
    QWidget page;
    // x 900 lies past the left screen's 800 pixels, so the page opens on the right monitor.
    page.setGeometry(900, 100, 300, 200);  // on the second monitor
    ASSERT_EQ(control.activate(&page, RECT{20, 30, 180, 150}), S_OK);
    page.show();
    nvr::pumpEvents(30);
    const HWND hwnd = nvr::windowFromWidget(control.widget());
    RECT r{};
    GetWindowRect(hwnd, &r);
    // If the page ended up elsewhere, the rest of the test would not exercise the second monitor,
    // so it stops here.
    ASSERT_GE(r.left, 800) << "the page did not land on the second monitor";

    BITMAPINFO info{};
    info.bmiHeader.biWidth = 2;
    // One row, bottom-up order does not matter: bytes 0 to 3 are the left pixel and 4 to 7 the
    // right, each stored as blue, green, red, unused.
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<unsigned char*>(bits);
    px[2] = 0xFF;  // left pixel red
    px[4] = 0xFF;  // right pixel blue
    HDC dc = CreateCompatibleDC(0);
    SelectObject(dc, bitmap);

    auto surface = control.as<Idxsurface>();
    ASSERT_EQ(surface->Initialize(2, 1), S_OK);
    ASSERT_EQ(surface->DxDrawDC(dc), S_OK);
    nvr::pumpEvents(20);
    // Each of the 2 source pixels is stretched over half of the 160-wide window, 80 columns, so x
    // 40 and x 120 are their centres and y 60 is the middle of the 120 rows.
    QImage shot = control.widget()->grab().toImage();
    EXPECT_EQ(shot.pixel(40, 60) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(120, 60) & 0xFFFFFF, 0x0000FFu);
    // The control is closed before the DC and bitmap it was drawn from are deleted.
    control.close();
    DeleteDC(dc);
    DeleteObject(bitmap);
}

}  // namespace

// The layout file and QT_QPA_PLATFORM must both be in place before QApplication is constructed,
// because the offscreen platform reads its configuration file when the application starts.
int main(int argc, char** argv) {
    // Two screens side by side: 800 x 600 at 0, 0 and 1024 x 768 at 800, 0.
    const char* scratch = getenv("SUITE_TEST_SCRATCH");
    const std::filesystem::path dir = scratch ? scratch : "/tmp/blitpane-two-monitors";
    std::filesystem::create_directories(dir);
    const std::filesystem::path config = dir / "two-screens.json";
    // The file is rewritten on every run, so the screen layout is the same each time.
    std::ofstream(config) << R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 800, "height": 600},
        {"name": "right", "x": 800, "y": 0, "width": 1024, "height": 768}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
    // Both tests share this one registry directory, so the registration from the second test stays
    // alongside anything left by earlier runs.
    setenv("NVR_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
