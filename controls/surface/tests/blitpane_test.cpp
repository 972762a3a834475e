// The drawing surface control as its hosts meet it: registered from its library into a scratch
// registry, created by ProgID through the registry, activated in a page widget, driven from
// several threads, seen through the window's pixels (offscreen) and its events.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "controls/surface/dxsurface.h"
#include "platform/com/ole_interfaces.h"
#include "platform/com/tests/control_registration.h"
#include "platform/surface/surface.h"
#include "platform/window/event_pump.h"
#include "platform/window/gdi.h"
#include "platform/window/window.h"

namespace {

using namespace std::chrono_literals;

// Gives the running test a registry directory of its own and empties it, so one test's
// registrations never leak into the next. With SUITE_TEST_SCRATCH unset, the registration test
// below gets /tmp/blitpane-test/registry-BlitpaneRegistration-WritesTheClassKeysAndRemovesThem.
std::string scratchRegistry() {
    const char* scratch = getenv("SUITE_TEST_SCRATCH");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = std::string(scratch ? scratch : "/tmp/blitpane-test") + "/registry-" +
                            info->test_suite_name() + "-" + info->name();
    std::filesystem::remove_all(dir);
    // The variable is overwritten on every call; callers set it before DllRegisterServer so the
    // keys land in the freshly emptied directory.
    setenv("NVR_REGISTRY_DIR", dir.c_str(), 1);
    return dir;
}

using Server = nvr::testing::ServerLibrary;

TEST(BlitpaneRegistration, WritesTheClassKeysAndRemovesThem) {
    scratchRegistry();
    Server server(BLITPANE_PATH);
    ASSERT_NE(server.handle, nullptr) << dlerror();
    ASSERT_EQ(server.call("DllRegisterServer"), S_OK);
    nvr::testing::expectControlRegistration("blitpane.dxsurface.1", CLSID_dxsurface, "Cdxsurface",
                                            LIBID_blitpane, BLITPANE_PATH);
    // Registration writes no AppID key for the control.
    EXPECT_FALSE(
        nvr::testing::classesRootKeyExists("AppID\\{13C273F1-F0EE-459A-B205-A152649DB688}"));

    ASSERT_EQ(server.call("DllUnregisterServer"), S_OK);
    nvr::testing::expectNoControlRegistration("blitpane.dxsurface.1", CLSID_dxsurface, "Cdxsurface",
                                              LIBID_blitpane, BLITPANE_PATH);
    // With the keys removed, creation by the ProgID without its version suffix must fail.
    nvr::ComPtr<Idxsurface> surface;
    EXPECT_NE(nvr::createInstance("blitpane.dxsurface", surface), S_OK);
}

// One control on a page, made as a form or the page host makes it.
class Pane : public ::testing::Test {
protected:
    // The steps run in a fixed order: scratch registry, then registration, then creation by
    // ProgID, then the event sink is advised, and only then activation. Events are pumped at the
    // end so the window exists before its handle is looked up.
    void SetUp() override {
        scratchRegistry();
        ASSERT_NE(server_.handle, nullptr) << dlerror();
        ASSERT_EQ(server_.call("DllRegisterServer"), S_OK);
        ASSERT_EQ(nvr::ClientSite::create(site_, "http://127.0.0.1:8080/index.html",
                                          nvr::ComPtr<IWebBrowser2>()),
                  S_OK);
        ASSERT_EQ(control_.create("blitpane.dxsurface", site_.get()), S_OK);
        surface_ = control_.as<Idxsurface>();
        ASSERT_TRUE(surface_);
        ASSERT_EQ(nvr::EventSink::create(sink_, DIID__IdxsurfaceEvents), S_OK);
        // DISPIDs 1 to 6 carry no argument and are logged with -1; the double click, DISPID 7,
        // logs its RL argument instead.
        for (DISPID id = 1; id <= 6; ++id) sink_->on(id, [this, id] { record(id, -1); });
        sink_->on(DISPID_OnSurfaceDblClick, [this](int32_t rl) { record(7, rl); });
        ASSERT_EQ(control_.advise(static_cast<IDispatch*>(sink_.get())), S_OK);
        page_.setGeometry(100, 80, 300, 200);
        ASSERT_EQ(control_.activate(&page_, RECT{20, 30, 180, 150}), S_OK);  // 160 x 120
        page_.show();
        // Lets the page and the control's window be shown and painted before the handle is taken.
        nvr::pumpEvents(30);
        hwnd_ = nvr::windowFromWidget(control_.widget());
        ASSERT_NE(hwnd_, 0u);
    }
    // The control is closed here while page_ and the loaded library are still alive.
    void TearDown() override { control_.close(); }

    // Worker threads in these tests call DxDrawDC, which can raise events, so the log is guarded
    // by mutex_.
    void record(DISPID id, int arg) {
        std::lock_guard lock(mutex_);
        events_.emplace_back(id, arg);
    }
    // Returns every event logged since the last call and leaves the log empty, so each check sees
    // only what its own action raised.
    std::vector<std::pair<DISPID, int>> takeEvents() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }
    // Pumps first so pending paints reach the widget; grab() then renders it in widget
    // coordinates, 160 x 120 here.
    QImage shot() {
        nvr::pumpEvents(20);
        return control_.widget()->grab().toImage();
    }
    // Drops the alpha byte so pixels compare with plain 0xRRGGBB values.
    static QRgb rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

    // Declared first, so it is constructed before the other members and, as members are destroyed
    // in reverse order, destroyed only after surface_, control_ and site_ have been released.
    Server server_{BLITPANE_PATH};
    nvr::ComPtr<nvr::ClientSite> site_;
    nvr::HostedControl control_;
    nvr::ComPtr<Idxsurface> surface_;
    nvr::ComPtr<nvr::EventSink> sink_;
    QWidget page_;
    HWND hwnd_ = 0;
    std::mutex mutex_;
    std::vector<std::pair<DISPID, int>> events_;
};

// A host's frame: a 32-bit bottom-up bitmap as the decoder writes it, width x height, each
// pixel's colour given by colourAt(x, y) (top-down picture coordinates) as 0xRRGGBB.
struct Frame {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    // biHeight is positive, so the bitmap is bottom-up: picture row y sits in memory row
    // height-1-y. For the 4 x 2 quad picture, pixel (0, 0) is written at byte ((2-1-0)*4+0)*4 =
    // 16.
    Frame(int width, int height, const std::function<QRgb(int, int)>& colourAt) {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        auto* p = static_cast<unsigned char*>(bits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* px = p + ((height - 1 - y) * width + x) * 4;
                const QRgb c = colourAt(x, y);
                // Bytes go blue, green, red, unused: red 0xFF0000 is stored as 00 00 FF 00.
                px[0] = c & 0xFF;
                px[1] = (c >> 8) & 0xFF;
                px[2] = (c >> 16) & 0xFF;
                px[3] = 0;
            }
        // The bitmap is selected into a memory DC, whose handle is what DxDrawDC takes.
        dc = CreateCompatibleDC(0);
        SelectObject(dc, bitmap);
    }
    ~Frame() {
        // The DC goes first because it still has the bitmap selected, and GDI will not delete a
        // bitmap that is selected into a DC.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

// Indexed [y][x]: four colours across, two rows down.
const QRgb kColours[2][4] = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00},
                             {0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x804020}};

// Valid only for 0 <= x < 4 and 0 <= y < 2, the size of every Frame built from it.
QRgb quadColour(int x, int y) { return kColours[y][x]; }

// The 4 x 2 picture stretched over the 160 x 120 window: blocks of 40 x 60.
void expectStretchedPicture(const QImage& image) {
    // Samples the centre of each block: block (3, 1) is read at (20 + 120, 30 + 60) = (140, 90)
    // and must be 0x804020.
    ASSERT_EQ(image.width(), 160);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.pixel(20 + 40 * x, 30 + 60 * y) & 0xFFFFFF, kColours[y][x])
                << "block " << x << "," << y;
}

TEST_F(Pane, IsGrayBeforeInitializeAndIgnoresDrawing) {
    // 0x808080 is the gray the control paints while it has no surfaces.
    EXPECT_EQ(rgb(shot(), 80, 60), 0x808080u);
    LONG w = -1, h = -1;
    EXPECT_EQ(surface_->get_ImageWidth(&w), S_OK);
    EXPECT_EQ(surface_->get_ImageHeight(&h), S_OK);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // A null out-pointer is refused with E_POINTER.
    EXPECT_EQ(surface_->get_ImageWidth(nullptr), E_POINTER);
    Frame frame(4, 2, quadColour);
    // Before Initialize, drawing and clearing still return S_OK but leave the window gray.
    EXPECT_EQ(surface_->DxDrawDC(frame.dc), S_OK);
    EXPECT_EQ(surface_->Clear(0xFF), S_OK);
    EXPECT_EQ(rgb(shot(), 80, 60), 0x808080u);
    // An image size the surfaces refuse leaves the control without them: still gray.
    EXPECT_EQ(surface_->Initialize(0, 240), S_OK);
    // Forces a repaint so the check below sees fresh output rather than the earlier paint.
    InvalidateRect(hwnd_, nullptr, TRUE);
    EXPECT_EQ(rgb(shot(), 80, 60), 0x808080u);
}

TEST_F(Pane, WorkerThreadInitializesAndDrawsWhileTheGuiThreadIsBusy) {
    Frame frame(4, 2, quadColour);
    // The GUI thread blocks here, handling nothing, until the worker is done.
    auto worker = std::async(std::launch::async, [&] {
        // If Initialize or any of the twenty draws waited on the GUI thread, the worker would miss
        // the 5 second limit below.
        surface_->Initialize(4, 2);
        for (int i = 0; i < 20; ++i) surface_->DxDrawDC(frame.dc);
    });
    ASSERT_EQ(worker.wait_for(5s), std::future_status::ready) << "drawing waited for the GUI";
    LONG w = 0, h = 0;
    surface_->get_ImageWidth(&w);
    surface_->get_ImageHeight(&h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    expectStretchedPicture(shot());
    // A repaint shows the same picture from the off-screen surface.
    surface_->SetScale(2.0);
    expectStretchedPicture(shot());
    // Clear fills with the raw value.
    std::thread([&] { surface_->Clear(0x00123456); }).join();
    EXPECT_EQ(rgb(shot(), 80, 60), 0x123456u);
}

TEST_F(Pane, DrawingHandlesThatAreNotDeviceContextsCopiesNothing) {
    Frame frame(4, 2, quadColour);
    surface_->Initialize(4, 2);
    surface_->DxDrawDC(frame.dc);
    // The frame object's address cut to 32 bits and the bitmap handle, which is not a DC, join 0
    // and 1 as handles that are not device contexts.
    const ULONG pointerLike = static_cast<ULONG>(reinterpret_cast<uintptr_t>(&frame));
    for (ULONG bogus : {0u, 1u, 0xDEADBEEFu, pointerLike, static_cast<ULONG>(frame.bitmap)})
        EXPECT_EQ(surface_->DxDrawDC(bogus), S_OK);
    expectStretchedPicture(shot());  // the last good picture stays
}

TEST_F(Pane, ManyThreadsDrawWhileTheWindowRepaints) {
    Frame red(4, 2, [](int, int) { return 0xFF0000u; });
    Frame blue(4, 2, [](int, int) { return 0x0000FFu; });
    surface_->Initialize(4, 2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Threads 0 and 2 draw blue and thread 1 draws red (t % 2). Thread 2 also calls Initialize
    // again on every pass, so draws and re-initialisation overlap.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            // stop is atomic, so each loop sees the GUI thread's store.
            while (!stop) {
                surface_->DxDrawDC(t % 2 ? red.dc : blue.dc);
                if (t == 2) surface_->Initialize(4, 2);
            }
        });
    // Meanwhile the GUI thread keeps handling window events: twenty rounds of SetScale followed by
    // a short pump.
    for (int i = 0; i < 20; ++i) {
        surface_->SetScale(1.0);
        nvr::pumpEvents(5);
    }
    stop = true;
    for (auto& t : threads) t.join();
    // Every thread has joined, so this one red draw decides the final content, whichever thread
    // drew last before it.
    surface_->DxDrawDC(red.dc);
    EXPECT_EQ(rgb(shot(), 80, 60), 0xFF0000u);
}

TEST_F(Pane, DisplayModeChangeRebuildsAndAFailedRebuildIsRetried) {
    Frame frame(4, 2, quadColour);
    surface_->Initialize(4, 2);
    surface_->DxDrawDC(frame.dc);
    // Discards the events from setup and the first draw.
    takeEvents();

    nvr::surface_testing::changeDisplayMode();
    // With one creation set to fail, the rebuild that the mode change calls for fails on this
    // draw: no picture and no OnResolutionChange.
    nvr::surface_testing::failCreates(1);
    EXPECT_EQ(surface_->DxDrawDC(frame.dc), S_OK);  // the rebuild fails: nothing drawn
    EXPECT_TRUE(takeEvents().empty());

    // The failed rebuild is retried on the next call, which raises OnResolutionChange exactly
    // once; the sink logs it with -1 because it has no argument.
    EXPECT_EQ(surface_->DxDrawDC(frame.dc), S_OK);  // tried again, and it works
    EXPECT_EQ(takeEvents(), (std::vector<std::pair<DISPID, int>>{{DISPID_OnResolutionChange, -1}}));
    expectStretchedPicture(shot());

    // A plain mode change: rebuilt, raised, cleared to 0, then the call's picture is shown.
    nvr::surface_testing::changeDisplayMode();
    Frame green(4, 2, [](int, int) { return 0x00FF00u; });
    EXPECT_EQ(surface_->DxDrawDC(green.dc), S_OK);
    // One event per mode change, and the centre pixel is this call's green picture rather than the
    // 0 the rebuild cleared to.
    EXPECT_EQ(takeEvents().size(), 1u);
    EXPECT_EQ(rgb(shot(), 80, 60), 0x00FF00u);
}

TEST_F(Pane, LostSurfacesAreRestoredAndTheBlitRepeated) {
    Frame frame(4, 2, quadColour);
    surface_->Initialize(4, 2);
    // Clear(0) gives the surfaces known contents before they are lost.
    surface_->Clear(0);
    nvr::surface_testing::loseSurfaces();
    EXPECT_EQ(surface_->DxDrawDC(frame.dc), S_OK);
    // The copy into the lost off-screen surface was skipped; the repeated blit shows what the
    // restored surface holds. The next frame is complete.
    EXPECT_EQ(surface_->DxDrawDC(frame.dc), S_OK);
    expectStretchedPicture(shot());
}

TEST_F(Pane, WindowMessagesRaiseTheirEvents) {
    QWidget* w = control_.widget();
    using Events = std::vector<std::pair<DISPID, int>>;
    struct Case {
        const char* what;
        std::function<void()> act;
        Events expected;
    };
    // Left double click sends RL 0 and right double click sends 1; single right clicks, middle
    // clicks and moves raise nothing. WM_ACTIVATE raises OnSurfaceCaptureChange only for
    // WA_INACTIVE with a zero high word, so a minimise or an activation raises nothing.
    // WM_SHOWWINDOW raises it for SW_OTHERZOOM but not for SW_PARENTOPENING.
    const Case cases[] = {
        {"left press",
         [&] { QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5)); },
         {{DISPID_OnLMouseDown, -1}}},
        {"left release",
         [&] { QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 5)); },
         {{DISPID_OnLMouseUp, -1}}},
        {"left double",
         [&] { SendMessage(hwnd_, WM_LBUTTONDBLCLK, MK_LBUTTON, 0); },
         {{DISPID_OnSurfaceDblClick, 0}}},
        {"right double",
         [&] { QTest::mouseDClick(w, Qt::RightButton, {}, QPoint(5, 5)); },
         {{DISPID_OnSurfaceDblClick, 1}}},
        {"right single", [&] { QTest::mouseClick(w, Qt::RightButton, {}, QPoint(5, 5)); }, {}},
        {"middle", [&] { QTest::mouseClick(w, Qt::MiddleButton, {}, QPoint(5, 5)); }, {}},
        {"move", [&] { QTest::mouseMove(w, QPoint(9, 9)); }, {}},
        {"key",
         [&] { QTest::keyClick(w, Qt::Key_Space); },
         {{DISPID_OnSurfaceKeyDown, -1}, {DISPID_OnSurfaceKeyUp, -1}}},
        {"capture",
         [&] { SendMessage(hwnd_, WM_CAPTURECHANGED, 0, 0); },
         {{DISPID_OnSurfaceCaptureChange, -1}}},
        {"deactivated",
         [&] { SendMessage(hwnd_, WM_ACTIVATE, WA_INACTIVE, 0); },
         {{DISPID_OnSurfaceCaptureChange, -1}}},
        {"minimised", [&] { SendMessage(hwnd_, WM_ACTIVATE, WA_INACTIVE | (1 << 16), 0); }, {}},
        {"activated", [&] { SendMessage(hwnd_, WM_ACTIVATE, WA_ACTIVE, 0); }, {}},
        {"other zoom",
         [&] { SendMessage(hwnd_, WM_SHOWWINDOW, TRUE, SW_OTHERZOOM); },
         {{DISPID_OnSurfaceCaptureChange, -1}}},
        {"parent opening", [&] { SendMessage(hwnd_, WM_SHOWWINDOW, TRUE, SW_PARENTOPENING); }, {}},
    };
    // Clears anything logged during setup, so the first case starts from an empty log.
    takeEvents();
    for (const Case& c : cases) {
        c.act();
        // The comparison is of whole vectors, so both the number and the order of events must
        // match.
        EXPECT_EQ(takeEvents(), c.expected) << c.what;
    }
}

TEST_F(Pane, DeliveryStopsAtTheFirstFailingSink) {
    nvr::ComPtr<nvr::EventSink> failing;
    ASSERT_EQ(nvr::EventSink::create(failing, DIID__IdxsurfaceEvents), S_OK);
    std::vector<int> order;
    failing->on(DISPID_OnLMouseDown, [&]() -> HRESULT {
        order.push_back(2);
        return E_FAIL;
    });
    nvr::ComPtr<nvr::EventSink> last;
    ASSERT_EQ(nvr::EventSink::create(last, DIID__IdxsurfaceEvents), S_OK);
    last->on(DISPID_OnLMouseDown, [&] { order.push_back(3); });
    // sink_ was advised in SetUp, and the test expects delivery in advise order: sink_, then
    // failing, then last.
    ASSERT_EQ(control_.advise(static_cast<IDispatch*>(failing.get())), S_OK);
    ASSERT_EQ(control_.advise(static_cast<IDispatch*>(last.get())), S_OK);
    SendMessage(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    // sink_ logs the one event, failing runs and returns E_FAIL, and last is never called, so
    // order holds only 2.
    EXPECT_EQ(takeEvents().size(), 1u);  // the first sink got it
    EXPECT_EQ(order, std::vector<int>{2});
}

TEST_F(Pane, ObjectSafetySupportsOnlyUntrustedCallers) {
    auto safety = control_.as<IObjectSafety>();
    ASSERT_TRUE(safety);
    // 9 is put in both outputs so the test can see that each call overwrites them.
    DWORD supported = 9, enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_Idxsurface, &supported, &enabled), S_OK);
    // Option bit 1 is the only one supported, and it starts disabled.
    EXPECT_EQ(supported, 1u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
    const IID unknownIid = nvr::guid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    // An unknown interface is refused, and both outputs are set to 0.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(unknownIid, &supported, &enabled), E_NOINTERFACE);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(unknownIid, 1, 1), E_NOINTERFACE);
    // Asking for bit 2, which is not supported, fails.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 2, 2), E_FAIL);
    // Options set through IID_IDispatch show up when IID_Idxsurface is queried, so both interfaces
    // share one setting; a mask of 1 with options 0 clears it again.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), S_OK);
    safety->GetInterfaceSafetyOptions(IID_Idxsurface, &supported, &enabled);
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 0), S_OK);
    safety->GetInterfaceSafetyOptions(IID_Idxsurface, &supported, &enabled);
    EXPECT_EQ(enabled, 0u);
}

TEST_F(Pane, ScriptsReachTheMembersByName) {
    auto dispatch = control_.as<IDispatch>();
    Frame frame(4, 2, quadColour);
    // A single argument for a two-parameter method is refused by its count.
    EXPECT_EQ(control_.setProperty("Initialize", "4"), DISP_E_BADPARAMCOUNT);
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[1].vt = VT_I4;  // reversed: width first
    args[1].lVal = 4;
    args[0].vt = VT_I4;
    args[0].lVal = 2;
    // cArgs is 2 with no named arguments; DISPPARAMS holds the last argument first, so dispid 1,
    // Initialize, gets width 4 and height 2.
    DISPPARAMS params{args, nullptr, 2, 0};
    EXPECT_EQ(dispatch->Invoke(1, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                               nullptr, nullptr),
              S_OK);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // dispid 6 is the ImageWidth property; its value comes back in result as VT_I4 4.
    EXPECT_EQ(dispatch->Invoke(6, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 4);
    // The DC handle is passed as its decimal text, and the test expects the frame to be drawn from
    // it.
    EXPECT_EQ(control_.setProperty("DxDrawDC", std::to_string(frame.dc)), S_OK);
    expectStretchedPicture(shot());
}

}  // namespace

namespace {

TEST_F(Pane, AnswersEveryInterfaceOfItsTable) {
    // Hands the control's IUnknown to the shared table check, with IID_Idxsurface as the control's
    // own interface.
    nvr::testing::expectControlInterfaceTable(control_.unknown(), IID_Idxsurface);

    auto window = control_.as<IOleWindow>();
    HWND hwnd = 0;
    EXPECT_EQ(window->GetWindow(&hwnd), S_OK);
    // The window IOleWindow reports is the same one found from the control's widget.
    EXPECT_EQ(hwnd, hwnd_);
    auto persist = control_.as<IPersist>();
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_dxsurface);
    // The container's draw request paints gray into its DC while there are no surfaces.
    auto view = control_.as<IViewObject>();
    HDC dc = CreateCompatibleDC(0);
    // An 8 x 8 bitmap, sampled at its centre (4, 4).
    HBITMAP bitmap = CreateCompatibleBitmap(0, 8, 8);
    SelectObject(dc, bitmap);
    const RECT bounds{0, 0, 8, 8};
    // DVASPECT_CONTENT with lindex -1 asks for the whole content, drawn into bounds.
    EXPECT_EQ(
        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, 0, dc, &bounds, nullptr, nullptr, 0),
        S_OK);
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(128, 128, 128));
    DeleteDC(dc);
    DeleteObject(bitmap);
}

}  // namespace
