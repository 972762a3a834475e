/*
 * Checks the surfaces against real windows. Pictures are painted into off-screen surfaces through
 * a DC, stretch-blitted to the primary surface and then checked in a grab of the window. The
 * lost-surface, mode-change, creation-failure, enumeration and clipper-window rules are checked
 * through return codes. The epoch counters and the injected-failure count are process-wide, so
 * each test makes its own device and surfaces, which start current whatever earlier tests did.
 */
#include "platform/surface/surface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <future>
#include <thread>

#include "platform/window/event_pump.h"
#include "platform/window/gdi.h"
#include "platform/window/monitor.h"
#include "platform/window/window.h"

namespace {

// Uses EXPECT rather than ASSERT so it can return a value; on failure the test goes on with a null
// device.
std::shared_ptr<nvr::DirectDraw> device() {
    std::shared_ptr<nvr::DirectDraw> dd;
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &dd), DD_OK);
    return dd;
}

DDSURFACEDESC2 offscreenDesc(DWORD w, DWORD h) {
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = w;
    desc.dwHeight = h;
    return desc;
}

std::shared_ptr<nvr::DirectDrawSurface> offscreen(nvr::DirectDraw& dd, DWORD w, DWORD h) {
    const DDSURFACEDESC2 desc = offscreenDesc(w, h);
    std::shared_ptr<nvr::DirectDrawSurface> s;
    EXPECT_EQ(dd.CreateSurface(&desc, &s), DD_OK);
    return s;
}

// Binds the primary through a new clipper to hwnd, without which the primary draws nothing.
std::shared_ptr<nvr::DirectDrawSurface> primary(nvr::DirectDraw& dd, HWND hwnd) {
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    std::shared_ptr<nvr::DirectDrawSurface> s;
    EXPECT_EQ(dd.CreateSurface(&desc, &s), DD_OK);
    std::shared_ptr<nvr::DirectDrawClipper> clipper;
    EXPECT_EQ(dd.CreateClipper(0, &clipper), DD_OK);
    EXPECT_EQ(clipper->SetHWnd(0, hwnd), DD_OK);
    EXPECT_EQ(s->SetClipper(clipper), DD_OK);
    return s;
}

// Paints a 2 x 2 picture (red, green / blue, white) into the surface through its DC.
void paintQuadrants(nvr::DirectDrawSurface& s) {
    HDC dc = 0;
    ASSERT_EQ(s.GetDC(&dc), DD_OK);
    HDC again = 0;
    EXPECT_NE(s.GetDC(&again), DD_OK);  // one DC at a time
    // Pixel (1, 0) is the top-right of the picture, which the stretch tests look for at the
    // window's top right.
    SetPixel(dc, 0, 0, RGB(255, 0, 0));
    SetPixel(dc, 1, 0, RGB(0, 255, 0));
    SetPixel(dc, 0, 1, RGB(0, 0, 255));
    SetPixel(dc, 1, 1, RGB(255, 255, 255));
    EXPECT_EQ(s.ReleaseDC(dc), DD_OK);
}

struct TestWindow {
    HWND hwnd;
    TestWindow() {
        nvr::WindowParams params;
        params.rect = {50, 60, 210, 180};  // 160 x 120
        params.style = WS_VISIBLE;
        hwnd = nvr::createWindow(params);
        nvr::pumpEvents(20);
    }
    ~TestWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    QImage shot() { return nvr::windowWidget(hwnd)->grab().toImage(); }
    RECT rect() {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
};

// A window, a device, an offscreen surface of `side` x `side` and the primary surface clipped
// to the window.
struct WindowScene {
    // Members are built in declaration order, so w exists before primary() reads w.hwnd even
    // though dd is named first; moving w below screen would pass an unset handle.
    explicit WindowScene(DWORD side)
        : dd(device()), off(offscreen(*dd, side, side)), screen(primary(*dd, w.hwnd)) {}
    TestWindow w;
    std::shared_ptr<nvr::DirectDraw> dd;
    std::shared_ptr<nvr::DirectDrawSurface> off;
    std::shared_ptr<nvr::DirectDrawSurface> screen;
};

TEST(Surface, OffscreenSurfacesRefuseBadSizes) {
    auto dd = device();
    // Each side must lie in 1..8192, so zero and 9000 are refused.
    for (auto [w, h] : {std::pair<DWORD, DWORD>{0, 10}, {10, 0}, {9000, 10}}) {
        const DDSURFACEDESC2 desc = offscreenDesc(w, h);
        std::shared_ptr<nvr::DirectDrawSurface> s;
        EXPECT_EQ(dd->CreateSurface(&desc, &s), DDERR_INVALIDPARAMS);
        // CreateSurface clears its output before refusing.
        EXPECT_EQ(s, nullptr);
    }
}

TEST(Surface, StretchBlitToThePrimaryShowsInTheClipperWindow) {
    TestWindow w;
    auto dd = device();
    ASSERT_EQ(dd->SetCooperativeLevel(w.hwnd, DDSCL_NORMAL), DD_OK);
    auto off = offscreen(*dd, 2, 2);
    auto screen = primary(*dd, w.hwnd);
    paintQuadrants(*off);
    const RECT r = w.rect();
    // Right and bottom are exclusive, so this covers 161 x 121; the clip to the window keeps its
    // 160 x 120.
    const RECT dst{r.left, r.top, r.right + 1, r.bottom + 1};
    const RECT src{0, 0, 2, 2};
    ASSERT_EQ(screen->Blt(&dst, off.get(), &src, DDBLT_WAIT, nullptr), DD_OK);
    nvr::pumpEvents(20);
    const QImage shot = w.shot();
    ASSERT_EQ(shot.width(), 160);
    // The 2 x 2 picture is stretched nearly 80-fold each way, so points well inside each quarter
    // take one source pixel.
    EXPECT_EQ(shot.pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(150, 10) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(shot.pixel(10, 110) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shot.pixel(150, 110) & 0xFFFFFF, 0xFFFFFFu);
    // A colour fill of the primary covers the window and nothing else; the value is raw.
    DDBLTFX fx;
    fx.dwFillColor = 0x00123456;
    // Null rectangles: the fill covers the whole clipper window.
    ASSERT_EQ(screen->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    nvr::pumpEvents(20);
    EXPECT_EQ(w.shot().pixel(80, 60) & 0xFFFFFF, 0x123456u);
}

TEST(Surface, BlitFromAWorkerNeverWaitsForTheBusyGuiThread) {
    WindowScene scene(2);
    auto& [w, dd, off, screen] = scene;
    paintQuadrants(*off);
    // The GUI thread waits for the worker here and handles no events meanwhile.
    auto done = std::async(std::launch::async, [&] {
        for (int i = 0; i < 50; ++i)
            if (screen->Blt(nullptr, off.get(), nullptr, DDBLT_WAIT, nullptr) != DD_OK)
                return false;
        return true;
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(done.get());
    // Events are pumped only now, after the worker ends, so the repaint the blits asked for shows
    // here.
    nvr::pumpEvents(20);
    EXPECT_EQ(w.shot().pixel(150, 110) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(Surface, LostSurfacesFailUntilRestored) {
    WindowScene scene(4);
    auto& [w, dd, off, screen] = scene;
    nvr::surface_testing::loseSurfaces();
    EXPECT_EQ(screen->Blt(nullptr, off.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(off->IsLost(), DDERR_SURFACELOST);
    HDC dc = 0;
    EXPECT_EQ(off->GetDC(&dc), DDERR_SURFACELOST);
    EXPECT_EQ(screen->Restore(), DD_OK);
    // The destination is restored but the source is still lost, and Blt checks both.
    EXPECT_EQ(screen->Blt(nullptr, off.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(off->Restore(), DD_OK);
    EXPECT_EQ(screen->Blt(nullptr, off.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // loseSurfaces leaves the mode epoch alone, so the device stays usable.
    EXPECT_EQ(dd->TestCooperativeLevel(), DD_OK);
}

TEST(Surface, DisplayModeChangeNeedsANewDevice) {
    auto dd = device();
    auto off = offscreen(*dd, 4, 4);
    nvr::surface_testing::changeDisplayMode();
    EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_WRONGMODE);
    EXPECT_EQ(off->IsLost(), DDERR_SURFACELOST);
    // The surface belongs to a device made before the change, so Restore can never succeed.
    EXPECT_EQ(off->Restore(), DDERR_WRONGMODE);
    // Made after the change, it records the new mode epoch.
    auto fresh = device();
    EXPECT_EQ(fresh->TestCooperativeLevel(), DD_OK);
    EXPECT_EQ(offscreen(*fresh, 4, 4)->IsLost(), DD_OK);
}

TEST(Surface, CreationFailuresCanBeInjected) {
    nvr::surface_testing::failCreates(2);
    std::shared_ptr<nvr::DirectDraw> dd;
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &dd), DDERR_NODIRECTDRAWHW);
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &dd), DDERR_NODIRECTDRAWHW);
    // Each failure cleared the output.
    EXPECT_EQ(dd, nullptr);
    const int before = nvr::surface_testing::devicesCreated();
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &dd), DD_OK);
    EXPECT_EQ(nvr::surface_testing::devicesCreated(), before + 1);
    const nvr::DisplayDeviceId bogus{99};
    // No monitor answers screen 99; both injected failures are already used up, so this tests the
    // id alone.
    EXPECT_EQ(DirectDrawCreateEx(&bogus, &dd), DDERR_INVALIDPARAMS);
}

TEST(Surface, EnumerationListsTheDefaultDriverThenEachMonitor) {
    struct Seen {
        bool hasId;
        HMONITOR monitor;
    };
    std::vector<Seen> seen;
    auto callback = [](const nvr::DisplayDeviceId* id, const char*, const char*, void* context,
                       HMONITOR monitor) -> BOOL {
        static_cast<std::vector<Seen>*>(context)->push_back(Seen{id != nullptr, monitor});
        return DDENUMRET_OK;
    };
    ASSERT_EQ(
        DirectDrawEnumerateEx(callback, &seen,
                              DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES),
        DD_OK);
    // The detached flag adds nothing: the default driver plus one device per monitor.
    ASSERT_EQ(static_cast<int>(seen.size()), 1 + nvr::monitorCount());
    EXPECT_FALSE(seen[0].hasId);
    EXPECT_EQ(seen[0].monitor, 0u);
    EXPECT_TRUE(seen[1].hasId);
    // Monitor handles count from 1, one past the id's 0-based screen.
    EXPECT_EQ(seen[1].monitor, 1u);
}

TEST(Surface, PrimaryNeedsALiveClipperWindow) {
    auto dd = device();
    auto off = offscreen(*dd, 2, 2);
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    std::shared_ptr<nvr::DirectDrawSurface> screen;
    ASSERT_EQ(dd->CreateSurface(&desc, &screen), DD_OK);
    EXPECT_EQ(screen->Blt(nullptr, off.get(), nullptr, DDBLT_WAIT, nullptr),
              DDERR_NOCLIPPERATTACHED);
    std::shared_ptr<nvr::DirectDrawClipper> clipper;
    dd->CreateClipper(0, &clipper);
    // 0xBADBAD names no live window, so the clipper keeps its null window.
    EXPECT_EQ(clipper->SetHWnd(0, 0xBADBAD), DDERR_INVALIDPARAMS);
    auto w = std::make_unique<TestWindow>();
    EXPECT_EQ(clipper->SetHWnd(0, w->hwnd), DD_OK);
    screen->SetClipper(clipper);
    EXPECT_EQ(screen->Blt(nullptr, off.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // The clipper still holds the destroyed window's handle, but Blt can no longer find that
    // window and answers as if no clipper were set.
    w.reset();
    EXPECT_EQ(screen->Blt(nullptr, off.get(), nullptr, DDBLT_WAIT, nullptr),
              DDERR_NOCLIPPERATTACHED);
}

}  // namespace
