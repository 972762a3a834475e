// Cplayer5 as hosts see it: registered, created by ProgID through the registry in the page host,
// its blitpane child created by CLSID, opened with OpenEx against the stand-in recorder, driven
// through Iplayer and heard through _IplayerEvents.
#include "controls/playback/player5.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "controls/playback/tests/pane_harness.h"
#include "controls/playback/tests/standin_fixture.h"
#include "platform/com/ole_interfaces.h"
#include "platform/com/tests/control_registration.h"
#include "platform/window/gdi.h"
#include "tools/pagehost/page_host.h"

namespace {

using namespace std::chrono_literals;
using tapedeck5::testing::pumpFor;
using tapedeck5::testing::pumpUntil;

class Player5 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("NVR_REGISTRY_DIR")) {
            auto dir = std::filesystem::temp_directory_path() / "tapedeck5-registry";
            std::filesystem::create_directories(dir);
            setenv("NVR_REGISTRY_DIR", dir.c_str(), 1);
        }
        std::string error;
        ASSERT_EQ(nvr::registerServerLibrary(BLITPANE_PATH, false, &error), S_OK) << error;
        ASSERT_EQ(nvr::registerServerLibrary(TAPEDECK5_PATH, false, &error), S_OK) << error;
    }

    void open(int width = 320, int height = 240) {
        host = std::make_unique<nvr::PageHost>(
            "http://127.0.0.1:" + std::to_string(recorder.port()) + "/playback.html");
        ASSERT_EQ(host->open("tapedeck5.player", {}, width, height), S_OK);
        host->show();
        player = host->control().as<Iplayer>();
        ASSERT_TRUE(player);
        nvr::EventSink::create(sink, DIID__IplayerEvents);
        sink->on(1, [this](int32_t yy, int32_t mm, int32_t dd, int32_t hh, int32_t mi, int32_t ss,
                           int32_t ms) {
            std::lock_guard hold(lock);
            times.push_back({yy, mm, dd, hh, mi, ss, ms});
        });
        sink->on(2, [this](int32_t status, BSTR message, int32_t value) {
            std::lock_guard hold(lock);
            statuses.push_back({status, nvr::bstrToUtf8(message), value});
        });
        sink->on(4, [this](int32_t count, int32_t, int32_t, LONG* cont) {
            ++reports;
            if (count > 0 && hold) *cont = 0;
        });
        ASSERT_EQ(host->control().advise(sink.get(), DIID__IplayerEvents), S_OK);
    }
    bool hasStatus(const std::string& m) {
        std::lock_guard h(lock);
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](auto& s) { return s.message == m; });
    }
    HRESULT openEx(int camera, int year, int month, int second, const char* daylight = "out") {
        nvr::Bstr ip("127.0.0.1"), port(std::to_string(recorder.port()).c_str()), empty(""),
            tag(daylight);
        return player->OpenEx(ip.get(), port.get(), empty.get(), empty.get(), camera, year, month,
                              13, 14, 0, second, tag.get());
    }

    tapedeck5::testing::StandinRecorder recorder{4, 2, 10};
    std::unique_ptr<nvr::PageHost> host;
    nvr::ComPtr<Iplayer> player;
    nvr::ComPtr<nvr::EventSink> sink;
    std::mutex lock;
    std::vector<tapedeck5::testing::Status> statuses;
    std::vector<tapedeck5::testing::PlayTime> times;
    std::atomic<int> reports{0};
    std::atomic<bool> hold{false};
};

TEST_F(Player5, RegisteredByProgIdWithItsIdentity) {
    CLSID clsid{};
    ASSERT_EQ(nvr::clsidFromText("tapedeck5.player", &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_Cplayer5);
    ASSERT_EQ(nvr::clsidFromText("tapedeck5.player.1", &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_Cplayer5);
    EXPECT_NE(nvr::inprocServerPath(CLSID_Cplayer5).find("tapedeck5"), std::string::npos);
    nvr::testing::expectControlRegistration("tapedeck5.player.1", CLSID_Cplayer5, "Cplayer5",
                                            LIBID_tapedeck5, TAPEDECK5_PATH,
                                            "{FDD9A14D-ED0F-4EA6-A0B0-8904F230F6D8}");
    open();
    auto safety = host->control().as<IObjectSafety>();
    ASSERT_TRUE(safety);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_Iplayer, 1, 1), S_OK);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_Iplayer, 2, 2), E_FAIL);
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 1u);
}

TEST_F(Player5, AnswersEveryInterfaceOfItsTable) {
    open();
    nvr::testing::expectControlInterfaceTable(host->control().unknown(), IID_Iplayer);
    QWidget* widget = nullptr;
    ASSERT_EQ(host->control().as<IOleInPlaceObject>()->GetWidget(&widget), S_OK);
    HWND hwnd = 0;
    EXPECT_EQ(host->control().as<IOleWindow>()->GetWindow(&hwnd), S_OK);
    EXPECT_NE(hwnd, HWND{});
    EXPECT_EQ(hwnd, nvr::windowFromWidget(widget));
    CLSID clsid{};
    EXPECT_EQ(host->control().as<IPersist>()->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_Cplayer5);
}

// Scripts reach every member by name and DISPID through IDispatch. Clear packs its three values
// into one, red + green x 256 + blue x 65536 with only the low byte of each taken, and the child
// fills with that as a raw pixel of its 0x00RRGGBB surface: the red value lands in the pixel's low
// byte, which shows as blue.
TEST_F(Player5, ScriptsReachTheMembersThroughIDispatch) {
    open();
    IDispatch* dispatch = player.get();
    const char* names[] = {"Test",      "Play",       "Stop",     "Pause",        "OpenStream",
                           "PlaySpeed", "Fullscreen", "SnapShot", "PlayFilename", "Open",
                           "Delaytime", "Clear",      "OpenEx"};
    for (int i = 0; i < 13; ++i) {
        nvr::Bstr name(names[i]);
        LPOLESTR text = name.get();
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &text, 1, 0, &id), S_OK) << names[i];
        EXPECT_EQ(id, i + 1) << names[i];
    }
    auto invoke = [&](DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
        std::reverse(args.begin(), args.end());  // DISPPARAMS holds them last first
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{args.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                          static_cast<UINT>(args.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        return dispatch->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
    };
    auto number = [](double v) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_R8;
        x.dblVal = v;
        return x;
    };
    auto integer = [](LONG v) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_I4;
        x.lVal = v;
        return x;
    };
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(invoke(6, DISPATCH_PROPERTYPUT, {number(2.0)}, nullptr), S_OK);
    EXPECT_EQ(invoke(6, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    EXPECT_DOUBLE_EQ(result.dblVal, 2.0);
    EXPECT_EQ(invoke(11, DISPATCH_PROPERTYPUT, {integer(500)}, nullptr), S_OK);
    VariantInit(&result);
    EXPECT_EQ(invoke(11, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 10);
    VariantInit(&result);
    EXPECT_EQ(invoke(9, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(nvr::bstrToUtf8(result.bstrVal), "");
    VariantClear(&result);

    struct Colour {
        LONG red, green, blue;
        int r, g, b;  // what the pane shows
    } colours[] = {
        {255, 0, 0, 0, 0, 255},
        {0, 128, 255, 255, 128, 0},
        {0x1FF, -1, 0x100, 0, 255, 255},
        {256, 1, 0, 0, 1, 0},
    };
    for (const auto& c : colours) {
        EXPECT_EQ(invoke(12, DISPATCH_METHOD, {integer(c.red), integer(c.green), integer(c.blue)},
                         nullptr),
                  S_OK);
        pumpFor(50ms);
        QImage page = host->grab();
        QColor shown = page.pixelColor(host->page()->mapTo(host->window(), QPoint(160, 120)));
        EXPECT_EQ(shown.red(), c.r) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(shown.green(), c.g) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(shown.blue(), c.b) << c.red << " " << c.green << " " << c.blue;
    }
}

TEST_F(Player5, OpenExPlaysAPaneInThePageHost) {
    open();
    // An invalid date stores the settings and opens nothing.
    EXPECT_EQ(openEx(2, 1999, 12, 0), S_OK);
    EXPECT_EQ(openEx(2, 2026, 13, 0), S_OK);
    EXPECT_EQ(openEx(2, 2026, 12, 60), S_OK);
    pumpFor(300ms);
    EXPECT_TRUE(recorder.service().requestLog().empty());
    BSTR name = nullptr;
    ASSERT_EQ(player->get_PlayFilename(&name), S_OK);
    EXPECT_EQ(nvr::bstrToUtf8(name), "");
    SysFreeString(name);
    ULONG w = 7, h = 7;
    player->SnapShot(0, &w, &h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);

    // Camera 18 is camera 2 (modulo 16).
    ASSERT_EQ(openEx(18, 2026, 12, 0), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return hasStatus("Cache Ready"); }, 10s));
    EXPECT_EQ(recorder.service().requestLog().front(),
              "seek dir=NEXT+cam=002+ymd=261213+hms=14-00-00+daylight=out");
    ASSERT_EQ(player->Test(), S_OK);  // state 4: plays
    pumpFor(1000ms);
    {
        std::lock_guard h2(lock);
        ASSERT_GT(times.size(), 15u);
        auto t = times.back();
        EXPECT_EQ(t.yy, 2026);
        // The recorder's clock (14:00, as the records carry it) + the control's 8 zone hours.
        EXPECT_EQ(t.hh, 22);
        EXPECT_EQ(t.min, 0);
    }
    EXPECT_GT(reports.load(), 15);
    // The frames reach the screen through the blitpane child: the page is not blank.
    QImage page = host->grab();
    QPoint origin = host->page()->mapTo(host->window(), QPoint(0, 0));
    int lit = 0;
    for (int y = 10; y < 230; y += 20) {
        for (int x = 10; x < 310; x += 20) lit += qGray(page.pixel(origin + QPoint(x, y))) > 40;
    }
    EXPECT_GT(lit, 20);

    player->SnapShot(0, &w, &h);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    ASSERT_EQ(player->get_PlayFilename(&name), S_OK);
    EXPECT_EQ(nvr::bstrToUtf8(name), "cam02-261213-140000.m4v");
    SysFreeString(name);
    DOUBLE speed = 0;
    player->put_PlaySpeed(2.0);
    player->get_PlaySpeed(&speed);
    EXPECT_DOUBLE_EQ(speed, 2.0);
    LONG delay = -1;
    player->put_Delaytime(500);
    player->get_Delaytime(&delay);
    EXPECT_EQ(delay, 10);
    player->put_Delaytime(-5);
    player->get_Delaytime(&delay);
    EXPECT_EQ(delay, 0);

    // The host holds the pane: it shows one frame per Test.
    hold = true;
    pumpFor(200ms);
    int held = reports.load();
    pumpFor(300ms);
    EXPECT_EQ(reports.load(), held);
    for (int i = 0; i < 5; ++i) player->Test();
    EXPECT_EQ(reports.load(), held + 5);

    // The page goes away while the pane is held and its fetch thread works.
    auto t0 = std::chrono::steady_clock::now();
    sink.reset();
    player.reset();
    host.reset();
    // Teardown aborts the request in progress: it never waits out the watchdog (a prompt
    // teardown takes tenths of a second; the bound holds on a loaded sanitizer build).
    EXPECT_LT(std::chrono::steady_clock::now() - t0,
              std::chrono::milliseconds(tapedeck5::kWatchdogMs));
}

// The child's layouts: quarters and grid cells of the screen, back into the control, and the
// modal full-screen loop of mode 1 with its F11, F1 overlay toggle.
TEST_F(Player5, FullscreenLayouts) {
    open();
    int cancels = 0;
    sink->on(6, [&]() { ++cancels; });
    QWidget* control = host->control().widget();
    QWidget* child = nullptr;
    for (auto* w : control->findChildren<QWidget*>()) child = child ? child : w;
    ASSERT_NE(child, nullptr);
    QRect inside = child->geometry();
    HDC dc = GetDC(nvr::windowFromWidget(control));
    int W = GetDeviceCaps(dc, HORZRES), H = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(nvr::windowFromWidget(control), dc);
    ASSERT_GT(W, 0);

    player->Fullscreen(3);
    EXPECT_EQ(child->parentWidget(), nullptr);
    EXPECT_EQ(child->geometry(), QRect(QPoint(W / 2, 0), QPoint(W - 1, H / 2 - 1)));
    player->Fullscreen(3);  // the same value again: back into the control
    EXPECT_EQ(child->parentWidget(), control);
    EXPECT_EQ(child->geometry(), inside);

    player->Fullscreen(116);
    EXPECT_EQ(child->geometry(), QRect(QPoint(3 * W / 4, 3 * H / 4), QPoint(W - 1, H - 1)));
    // A left press on the child while a grid layout is active asks to cancel it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(child, &press);
    EXPECT_EQ(cancels, 1);
    player->Fullscreen(5);  // any value but 1 restores
    EXPECT_EQ(child->parentWidget(), control);
    QCoreApplication::sendEvent(child, &press);
    EXPECT_EQ(cancels, 1);  // outside a grid layout nothing is raised

    // Mode 1 runs until a key: F11 then F1 ends it and toggles the overlay.
    auto key = [](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(qApp, &e);
    };
    QTimer::singleShot(50, [&] { key(Qt::Key_F11); });
    QTimer::singleShot(80, [&] { key(Qt::Key_F1); });
    auto t0 = std::chrono::steady_clock::now();
    player->Fullscreen(1);
    EXPECT_GT(std::chrono::steady_clock::now() - t0, 60ms);
    EXPECT_EQ(child->parentWidget(), control);
    EXPECT_EQ(child->geometry(), inside);

    // Mode 1 while a quarter layout is active only clears the flag: the child stays where it is.
    player->Fullscreen(2);
    player->Fullscreen(1);
    EXPECT_EQ(child->parentWidget(), nullptr);
    EXPECT_EQ(child->size(), QSize(W / 2, H / 2));
}

TEST_F(Player5, ReleasedWhilePlayingWithAStalledRecorder) {
    open();
    ASSERT_EQ(openEx(1, 2026, 12, 0), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return hasStatus("Cache Ready"); }, 10s));
    player->Play();
    standin::PlaybackFault stall;
    stall.kind = standin::PlaybackFault::Kind::Stall;
    stall.stallMs = 60000;
    recorder.service().setFault(stall);
    pumpFor(500ms);
    auto t0 = std::chrono::steady_clock::now();
    player.reset();
    host.reset();  // closes the window and releases the control
    // Teardown aborts the request in progress: it never waits out the watchdog (a prompt
    // teardown takes tenths of a second; the bound holds on a loaded sanitizer build).
    EXPECT_LT(std::chrono::steady_clock::now() - t0,
              std::chrono::milliseconds(tapedeck5::kWatchdogMs));
}

}  // namespace
