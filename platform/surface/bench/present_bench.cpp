// Cost of presenting one frame as the drawing surface control does it: copy a bottom-up frame into
// the off-screen surface through its DC, then stretch-blit it to the window through the primary
// surface (which copies into the window's back buffer), and let the window repaint. Arguments:
// frame width, height and bits per pixel, window width and height; a playback pane is a 24-bit
// 352 x 240 frame in a 352 x 240 window (drawn one pixel larger each way, as the control does).
#include <benchmark/benchmark.h>

#include <QApplication>

#include "platform/base/offscreen.h"
#include "platform/surface/surface.h"
#include "platform/window/gdi.h"
#include "platform/window/window.h"

namespace {

void BM_PresentFrame(benchmark::State& state) {
    nvr::WindowParams params;
    const int frameWidth = static_cast<int>(state.range(0));
    const int frameHeight = static_cast<int>(state.range(1));
    params.rect = {0, 0, static_cast<LONG>(state.range(3)), static_cast<LONG>(state.range(4))};
    params.style = WS_VISIBLE;
    const HWND hwnd = nvr::createWindow(params);
    std::shared_ptr<nvr::DirectDraw> dd;
    DirectDrawCreateEx(nullptr, &dd);
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    std::shared_ptr<nvr::DirectDrawSurface> primary, offscreen;
    dd->CreateSurface(&desc, &primary);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(frameWidth);
    desc.dwHeight = static_cast<DWORD>(frameHeight);
    dd->CreateSurface(&desc, &offscreen);
    std::shared_ptr<nvr::DirectDrawClipper> clipper;
    dd->CreateClipper(0, &clipper);
    clipper->SetHWnd(0, hwnd);
    primary->SetClipper(clipper);

    BITMAPINFO info{};
    info.bmiHeader.biWidth = frameWidth;
    info.bmiHeader.biHeight = frameHeight;
    info.bmiHeader.biBitCount = static_cast<WORD>(state.range(2));
    void* bits = nullptr;
    const HBITMAP frame = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC frameDC = CreateCompatibleDC(0);
    SelectObject(frameDC, frame);
    RECT window{};
    GetWindowRect(hwnd, &window);
    const RECT dst{window.left, window.top, window.right + 1, window.bottom + 1};
    const RECT src{0, 0, frameWidth, frameHeight};

    for (auto _ : state) {
        HDC surfaceDC = 0;
        offscreen->GetDC(&surfaceDC);
        BitBlt(surfaceDC, 0, 0, frameWidth, frameHeight, frameDC, 0, 0, SRCCOPY);
        offscreen->ReleaseDC(surfaceDC);
        primary->Blt(&dst, offscreen.get(), &src, DDBLT_WAIT, nullptr);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
    DeleteDC(frameDC);
    DeleteObject(frame);
    DestroyWindow(hwnd);
}
BENCHMARK(BM_PresentFrame)
    ->Args({320, 240, 32, 640, 480})
    ->Args({352, 240, 24, 352, 240})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    nvr::defaultToOffscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
