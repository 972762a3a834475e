// The tapedeck5 in-process server: Cplayer5, the playback stream control. A window-only composite
// control whose only child is the blitpane drawing surface (created by CLSID through the
// registry, control 201); the playback engine (player_engine.h) does the work, this class gives it
// its COM shape: identity, type library, DISPIDs, events, registration, the opening calls,
// snapshot, clear, full screen and the window's message map.
#include "controls/playback/player5.h"

#include <cstdio>
#include <mutex>

#include "controls/playback/dispatch_surface.h"
#include "controls/playback/player_engine.h"
#include "controls/surface/dxsurface.h"
#include "platform/com/control_window.h"
#include "platform/com/ole_interfaces.h"
#include "platform/window/window.h"

namespace {

using tapedeck5::PlaybackEngine;

// ---- the type library ----------------------------------------------------------------------

const nvr::TypeInfo& iplayerInfo() {
    using nvr::dispatchTo;
    // Builds the shared parameter list of Open and OpenEx: the same eleven names and types, plus a
    // twelfth BSTR "Daylight" only when asked for OpenEx.
    auto args11 = [](bool daylight) {
        std::vector<nvr::ParamInfo> p = {
            {"IP", VT_BSTR},   {"PORT", VT_BSTR}, {"Username", VT_BSTR}, {"Password", VT_BSTR},
            {"Camera", VT_I4}, {"Year", VT_I4},   {"Month", VT_I4},      {"Day", VT_I4},
            {"Hour", VT_I4},   {"Minute", VT_I4}, {"Second", VT_I4}};
        if (daylight) p.push_back({"Daylight", VT_BSTR});
        return p;
    };
    // The function-local static is built once; the coclass and the library store its address, so
    // it must outlive every call. PlaySpeed (6) and Delaytime (11) each pair a get and a put under
    // one DISPID, which is how a property is described.
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "Iplayer",
        IID_Iplayer,
        "RemotePlayer5 Interface",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        {
            nvr::method(1, "Test", {}, dispatchTo<&Iplayer::Test>),
            nvr::method(2, "Play", {}, dispatchTo<&Iplayer::Play>),
            nvr::method(3, "Stop", {}, dispatchTo<&Iplayer::Stop>),
            nvr::method(4, "Pause", {}, dispatchTo<&Iplayer::Pause>),
            nvr::method(5, "OpenStream", {{"url", VT_BSTR}}, dispatchTo<&Iplayer::OpenStream>),
            nvr::propertyGet(6, "PlaySpeed", VT_R8, dispatchTo<&Iplayer::get_PlaySpeed>),
            nvr::propertyPut(6, "PlaySpeed", VT_R8, dispatchTo<&Iplayer::put_PlaySpeed>),
            nvr::method(7, "Fullscreen", {{"full", VT_I4}}, dispatchTo<&Iplayer::Fullscreen>),
            nvr::method(8, "SnapShot",
                        {{"hdc", VT_UI4}, nvr::out("width", VT_UI4), nvr::out("height", VT_UI4)},
                        dispatchTo<&Iplayer::SnapShot>),
            nvr::propertyGet(9, "PlayFilename", VT_BSTR, dispatchTo<&Iplayer::get_PlayFilename>),
            nvr::method(10, "Open", args11(false), dispatchTo<&Iplayer::Open>),
            nvr::propertyGet(11, "Delaytime", VT_I4, dispatchTo<&Iplayer::get_Delaytime>),
            nvr::propertyPut(11, "Delaytime", VT_I4, dispatchTo<&Iplayer::put_Delaytime>),
            nvr::method(12, "Clear", {{"red", VT_I4}, {"green", VT_I4}, {"blue", VT_I4}},
                        dispatchTo<&Iplayer::Clear>),
            nvr::method(13, "OpenEx", args11(true), dispatchTo<&Iplayer::OpenEx>),
        },
        {}};
    return info;
}

const nvr::TypeInfo& playerEventsInfo() {
    // continueplay is in/out: the host's handler can write a value back through the LONG* that
    // onReadyToPlay passes in.
    static const nvr::TypeInfo info{
        TKIND_DISPATCH,
        "_IplayerEvents",
        DIID__IplayerEvents,
        "_IRemotePlayerEvents5",
        0,
        {
            nvr::event(DISPID_OnPlayTimeInfo, "OnPlayTimeInfo",
                       {{"yy", VT_I4},
                        {"mm", VT_I4},
                        {"dd", VT_I4},
                        {"hh", VT_I4},
                        {"min", VT_I4},
                        {"ss", VT_I4},
                        {"ms", VT_I4}}),
            nvr::event(DISPID_OnStatus, "OnStatus",
                       {{"status", VT_I4}, {"message", VT_BSTR}, {"value", VT_I4}}),
            nvr::event(DISPID_OnCacheStatus, "OnCacheStatus",
                       {{"films", VT_I4}, {"buffers", VT_I4}}),
            nvr::event(DISPID_OnReadyToPlay, "OnReadyToPlay",
                       {{"Count", VT_I4},
                        {"time", VT_I4},
                        {"delayms", VT_I4},
                        nvr::ParamInfo{"continueplay", VT_I4, PARAMFLAG_FIN | PARAMFLAG_FOUT}}),
            nvr::event(DISPID_OnScreenModeChanged, "OnScreenModeChanged", {{"mode", VT_I4}}),
            nvr::event(DISPID_OnCancelFullScreen, "OnCancelFullScreen", {}),
            nvr::event(DISPID_OnLButtonDbClick, "OnLButtonDbClick", {}),
        },
        {}};
    return info;
}

const nvr::TypeInfo& playerCoClass() {
    // Iplayer is the default incoming interface and _IplayerEvents is the default source
    // interface, which is how a container finds the events it should connect to.
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "Cplayer5",
        CLSID_Cplayer5,
        "RemotePlayer Class",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&iplayerInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&playerEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

const nvr::TypeLibInfo& tapedeckTypeLib() {
    // Library version 1.3, holding the two interfaces and the coclass; each is the same static
    // object returned by its own function.
    static const nvr::TypeLibInfo lib{"tapedeck5",
                                      LIBID_tapedeck5,
                                      1,
                                      3,
                                      0x409,
                                      "DVR Tapedeck5",
                                      {&iplayerInfo(), &playerEventsInfo(), &playerCoClass()}};
    return lib;
}

// The dialog: 193 x 173 dialog units of MS Sans Serif 8 (6 x 13 base units), control 201 at
// 0, 0 sized 193 x 172.
constexpr int kDialogWidth = 193 * 6 / 4;
// Worked out: 193 * 6 / 4 gives 289 pixels wide, 173 * 13 / 8 gives 281 high, and the child 172 *
// 13 / 8 gives 279; integer division drops the fractions.
constexpr int kDialogHeight = 173 * 13 / 8;
constexpr int kChildHeight = 172 * 13 / 8;
// A reflected notification arrives as the original message plus this base; windowProc subtracts it
// and hands the original to DefWindowProc.
constexpr UINT kReflectBase = 0x2000;

// Notifications reflected back to a child control: WM_COMMAND, WM_NOTIFY, WM_PARENTNOTIFY,
// WM_DRAWITEM, WM_MEASUREITEM, WM_DELETEITEM, WM_VKEYTOITEM, WM_CHARTOITEM, WM_COMPAREITEM,
// WM_HSCROLL, WM_VSCROLL and the WM_CTLCOLOR family, each plus 0x2000.
bool isReflected(UINT msg) {
    // Returning early below the base also keeps the unsigned subtraction from wrapping around.
    if (msg < kReflectBase) return false;
    UINT m = msg - kReflectBase;
    // For example, 0x2111 gives m = 0x0111 and is reflected; 0x2133 falls inside the
    // 0x0132..0x0138 range.
    return m == 0x0111 || m == 0x004E || m == 0x0210 || (m >= 0x002B && m <= 0x002F) ||
           m == 0x0039 || m == 0x0114 || m == 0x0115 || (m >= 0x0132 && m <= 0x0138);
}

// A null BSTR is treated as an empty string rather than being converted.
std::string utf8(BSTR s) { return s ? nvr::bstrToUtf8(s) : std::string(); }

// ---- the control ---------------------------------------------------------------------------

class Cplayer5 final
    : public nvr::ComObject<
          Cplayer5, nvr::ProvideClassInfo2Impl<&playerCoClass>,
          nvr::DispatchImpl<Iplayer, &iplayerInfo>,
          nvr::OleControlPersistImpl<Cplayer5, CLSID_Cplayer5>, nvr::OleControlImpl<Cplayer5>,
          nvr::OleControlViewImpl<Cplayer5, CLSID_Cplayer5>, nvr::ObjectSafetyImpl<>,
          nvr::ConnectionPointContainerImpl<DIID__IplayerEvents>>,
      public tapedeck5::PlayerEvents {
public:
    // The engine gets this object as its PlayerEvents sink, so the on... methods below are how the
    // engine raises the host's events.
    Cplayer5() : engine_(*this) {}

    // -- Iplayer --
    HRESULT Test() override { return engine_.Test(), S_OK; }
    // Like Test, every playback call forwards to the engine and returns S_OK; the comma operator
    // discards whatever the engine call returns.
    HRESULT Play() override { return engine_.Play(), S_OK; }
    HRESULT Stop() override { return engine_.Stop(), S_OK; }
    HRESULT Pause() override { return engine_.Pause(), S_OK; }
    HRESULT OpenStream(BSTR url) override {
        engine_.OpenStream(utf8(url));
        return S_OK;
    }
    HRESULT get_PlaySpeed(DOUBLE* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = engine_.speed();
        return S_OK;
    }
    HRESULT put_PlaySpeed(DOUBLE v) override { return engine_.setSpeed(v), S_OK; }
    HRESULT get_Delaytime(LONG* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = engine_.delay();
        return S_OK;
    }
    HRESULT put_Delaytime(LONG v) override { return engine_.setDelay(v), S_OK; }
    HRESULT SnapShot(ULONG hdc, ULONG* width, ULONG* height) override {
        unsigned long w = 0, h = 0;
        // The device context arrives as a 32-bit ULONG and is cast back to an HDC. Both out
        // pointers are optional: a null one is simply not written.
        engine_.snapshot(static_cast<HDC>(hdc), &w, &h);
        if (width) *width = static_cast<ULONG>(w);
        if (height) *height = static_cast<ULONG>(h);
        return S_OK;
    }
    HRESULT get_PlayFilename(BSTR* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nvr::bstrFromUtf8(engine_.recordName());
        return S_OK;
    }
    HRESULT Open(BSTR ip, BSTR port, BSTR user, BSTR password, LONG camera, LONG year, LONG month,
                 LONG day, LONG hour, LONG minute, LONG second) override {
        // Open is OpenEx with daylight "out"; the Bstr stays alive until OpenEx returns.
        nvr::Bstr out("out");
        return OpenEx(ip, port, user, password, camera, year, month, day, hour, minute, second,
                      out.get());
    }
    HRESULT OpenEx(BSTR ip, BSTR port, BSTR user, BSTR password, LONG camera, LONG year, LONG month,
                   LONG day, LONG hour, LONG minute, LONG second, BSTR daylight) override {
        std::string host = utf8(ip), portText = utf8(port);
        // atoi turns a non-numeric port into 0. The connection and daylight are set before the
        // path is built, so they change even when no stream is opened.
        engine_.setConnection(host, std::atoi(portText.c_str()), utf8(user), utf8(password));
        engine_.setDaylight(utf8(daylight));
        auto path = tapedeck5::seekPathAndQuery(camera, {year, month, day, hour, minute, second},
                                                utf8(daylight));
        // Without a seek path nothing is opened, yet S_OK is still returned, so the host sees no
        // error.
        if (!path) return S_OK;
        // The URL uses the port text as given, not the number parsed from it.
        engine_.OpenStream("http://" + host + ":" + portText + *path);
        return S_OK;
    }
    HRESULT Clear(LONG red, LONG green, LONG blue) override {
        // Red goes in the low byte, then green, then blue. For example, red 255, green 128, blue 0
        // gives 255 + 32768 = 33023; the mask turns 300 into 44.
        ULONG color =
            static_cast<ULONG>((red & 0xFF) + (green & 0xFF) * 256 + (blue & 0xFF) * 65536);
        // Before the child is attached, or after it is released, there is no surface and Clear
        // does nothing.
        if (surface_) surface_->clear(color);
        return S_OK;
    }
    HRESULT Fullscreen(LONG full) override;

    // -- events, raised on the threads the engine names --
    void onPlayTimeInfo(int yy, int mm, int dd, int hh, int min, int ss, int ms) override {
        fireEvent(DISPID_OnPlayTimeInfo, yy, mm, dd, hh, min, ss, ms);
    }
    void onStatus(int status, const char* message, int value) override {
        // The Bstr copy of message lives until fireEvent returns; status and value are sent as
        // 32-bit integers.
        nvr::Bstr text(message);
        fireEvent(DISPID_OnStatus, static_cast<int32_t>(status), text, static_cast<int32_t>(value));
    }
    void onCacheStatus(int films, int buffers) override {
        fireEvent(DISPID_OnCacheStatus, films, buffers);
    }
    void onReadyToPlay(int count, int time, int delayms, LONG* continueplay) override {
        // The continueplay pointer is passed through unchanged, so a value the host writes lands
        // in the engine's variable.
        fireEvent(DISPID_OnReadyToPlay, count, time, delayms, continueplay);
    }

    // -- the control window --
    QWidget* createControlWindow(QWidget* parent);
    HWND window() const { return hwnd_; }
    // The container's request to draw: the control draws nothing itself (its child shows the
    // frames), as on WM_PAINT.
    void drawForContainer(HDC, const RECT&) {}
    void controlWindowDestroyed();
    void FinalRelease() {
        // The engine is shut down before the window goes; destroying the window then runs
        // WM_DESTROY, which ends the stream and releases the child.
        engine_.shutdown();
        destroyControlWindow();
    }

private:
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void attachChild();
    void releaseChild();
    void placeChildInGrid(LONG full);
    void restoreChild();
    bool runFullScreenLoop();
    HWND childWindow();

    PlaybackEngine engine_;
    HWND hwnd_ = 0;
    nvr::HostedControl child_;
    // Wraps the child's IDispatch. It is null while no child is attached and is shared with the
    // engine through setSurface.
    std::unique_ptr<tapedeck5::DispatchSurface> surface_;
    nvr::ComPtr<nvr::EventSink> childSink_;
    // Makes attachChild idempotent: it runs from createControlWindow and again on every
    // WM_SHOWWINDOW.
    bool childAttached_ = false;

    // fullScreen_ is set between a Fullscreen call that leaves the control and the call that
    // brings the child back. grid_ is set only while the child sits in a screen part; the child's
    // mouse-down handler reads it.
    std::atomic<bool> fullScreen_{false};
    std::atomic<bool> grid_{false};
    // Where the child sat before full screen, in its parent's client coordinates, so restoreChild
    // can put it back.
    HWND savedParent_ = 0;
    RECT savedRect_{};
};

QWidget* Cplayer5::createControlWindow(QWidget* parent) {
    // The window starts with the fixed size of the dialog. Without a widget the call returns null,
    // and neither the engine nor a child is set up.
    hwnd_ = nvr::makeControlWindow(parent, this, &Cplayer5::windowProc,
                                   RECT{0, 0, kDialogWidth, kDialogHeight});
    QWidget* widget = nvr::windowWidget(hwnd_);
    if (!widget) return nullptr;
    engine_.setWindow(hwnd_);
    attachChild();
    return widget;
}

void Cplayer5::attachChild() {
    if (childAttached_) return;
    QWidget* widget = nvr::windowWidget(hwnd_);
    // On failure childAttached_ stays false, so the next WM_SHOWWINDOW tries again.
    if (!widget || FAILED(child_.create(nvr::guidToString(CLSID_dxsurface), nullptr))) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    // The child takes the control's client width, or 289 when that width is 0, and a fixed height
    // of 279.
    RECT rect{0, 0, client.right > 0 ? client.right : kDialogWidth, kChildHeight};
    if (FAILED(child_.activate(widget, rect))) return;
    childAttached_ = true;
    nvr::EventSink::create(childSink_, DIID__IdxsurfaceEvents);
    // A mouse press on the child only reports OnCancelFullScreen to the host while in a grid
    // placement; the control does not restore the child itself.
    childSink_->on(DISPID_OnLMouseDown, [this]() -> HRESULT {
        if (grid_.load()) fireEvent(DISPID_OnCancelFullScreen);
        return S_OK;
    });
    childSink_->on(DISPID_OnSurfaceDblClick, [this](int32_t rl) -> HRESULT {
        // Only a double click whose argument is 0 is passed on to the host as OnLButtonDbClick.
        if (rl == 0) fireEvent(DISPID_OnLButtonDbClick);
        return S_OK;
    });
    child_.advise(childSink_.get(), DIID__IdxsurfaceEvents);
    surface_ = std::make_unique<tapedeck5::DispatchSurface>(child_.as<IDispatch>());
    surface_->initialize(blitpane::kInitialImageWidth, blitpane::kInitialImageHeight);
    // The surface is sized and cleared with colour 0, using the same packing as Clear, before the
    // engine is given it.
    surface_->clear(0);
    engine_.setSurface(surface_.get());
}

void Cplayer5::releaseChild() {
    // The engine lets go of the surface before it is freed, so it holds no pointer to a destroyed
    // surface.
    engine_.setSurface(nullptr);
    surface_.reset();
    child_.close();
    childSink_.reset();
    childAttached_ = false;
}

void Cplayer5::controlWindowDestroyed() {
    if (hwnd_) {
        HWND h = hwnd_;
        // hwnd_ is cleared before DestroyWindow, so a second call does nothing.
        hwnd_ = 0;
        DestroyWindow(h);  // WM_DESTROY ends the stream and the child
    }
}

LRESULT Cplayer5::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A reflected notification is stripped of its base and given default processing as the
    // original message.
    if (isReflected(msg)) return DefWindowProc(hwnd, msg - kReflectBase, wParam, lParam);
    switch (msg) {
        case WM_SHOWWINDOW:
            attachChild();
            return 0;
        case WM_SIZE:
            // The child follows the control's new client size, taken from the low and high words
            // of lParam.
            if (childAttached_)
                child_.move({0, 0, LOWORD(static_cast<std::uintptr_t>(lParam)),
                             HIWORD(static_cast<std::uintptr_t>(lParam))});
            return 0;
        case WM_DESTROY:
            // The stream ends before the child is released, so the engine stops before its surface
            // goes away.
            engine_.endStream();
            releaseChild();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint validate the update region, so WM_PAINT is not sent again
            // for the same region.
            BeginPaint(hwnd, &ps);  // the control draws nothing itself
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDBLCLK:
        // These are swallowed here and reach neither the engine nor DefWindowProc.
        case WM_KEYDOWN:
        case WM_ERASEBKGND:
            return 0;
        default:
            break;
    }
    // Any other message is offered to the engine first; if the engine handles it, the result is 0.
    if (engine_.handleMessage(msg, wParam, lParam)) return 0;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// ---- full screen ----------------------------------------------------------------------------

HRESULT Cplayer5::Fullscreen(LONG full) {
    HWND child = childWindow();
    // Without a child window there is nothing to move, and the call returns S_OK.
    if (!child) return S_OK;
    // Any call made while fullScreen_ is set leaves the full-screen state; only a value other than
    // 1 puts the child back.
    if (fullScreen_.load()) {
        fullScreen_ = false;
        if (full != 1) restoreChild();
        return S_OK;
    }
    fullScreen_ = true;
    // Where the child sits inside the control, to put it back there.
    savedParent_ = GetParent(child);
    RECT screen{};
    GetWindowRect(child, &screen);
    POINT topLeft{screen.left, screen.top}, bottomRight{screen.right, screen.bottom};
    ScreenToClient(savedParent_, &topLeft);
    ScreenToClient(savedParent_, &bottomRight);
    savedRect_ = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    // With no parent the child becomes a top-level window and can cover the screen.
    SetParent(child, 0);
    if (full == 1) {
        ShowWindow(child, SW_SHOWMAXIMIZED);
        // Mode 1 blocks here until the modal loop ends, then restores the child; fullScreen_ is
        // false again when the call returns.
        bool overlay = runFullScreenLoop();
        if (overlay) engine_.toggleOverlay();
        fullScreen_ = false;
        restoreChild();
        return S_OK;
    }
    placeChildInGrid(full);
    return S_OK;
}

HWND Cplayer5::childWindow() {
    auto window = child_.as<IOleWindow>();
    HWND child = 0;
    if (!window || FAILED(window->GetWindow(&child))) return 0;
    return child;
}

void Cplayer5::placeChildInGrid(LONG full) {
    HDC dc = GetDC(hwnd_);
    int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(hwnd_, dc);
    // For example, on a 1920 x 1080 screen, full 3 gives parts 2, column 1, row 0, so the child
    // fills 960..1920 by 0..540. Full 106 gives column 1, row 1 of a 4 x 4 grid. Any other value,
    // such as 0 or 6, gives the whole screen.
    int col = 0, row = 0, parts = 1;  // the whole screen for any other value
    if (full >= 2 && full <= 5) {
        parts = 2;
        col = (full == 3 || full == 5) ? 1 : 0;
        row = full >= 4 ? 1 : 0;
    } else if (full >= 101 && full <= 116) {
        parts = 4;
        col = (full - 101) % 4;
        row = (full - 101) / 4;
    }
    int left = col * w / parts, top = row * h / parts;
    int right = (col + 1) * w / parts, bottom = (row + 1) * h / parts;
    // HWND_TOPMOST keeps the part above other windows; setting grid_ makes a mouse press fire
    // OnCancelFullScreen.
    SetWindowPos(childWindow(), HWND_TOPMOST, left, top, right - left, bottom - top,
                 SWP_SHOWWINDOW);
    grid_ = true;
}

void Cplayer5::restoreChild() {
    HWND child = childWindow();
    if (!child) return;
    // The topmost flag is removed first, then the child is reparented and moved back to the saved
    // rectangle.
    SetWindowPos(child, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetParent(child, savedParent_);
    MoveWindow(child, savedRect_.left, savedRect_.top, savedRect_.right - savedRect_.left,
               savedRect_.bottom - savedRect_.top, TRUE);
    ShowWindow(child, SW_SHOW);
    grid_ = false;
}

// The modal loop of mode 1: ends on a key, a mouse button, a deactivation or the application's
// quit; F11 arms F1, and F1 while armed toggles the overlay. Returns whether to toggle it.
bool Cplayer5::runFullScreenLoop() {
    bool armed = false, toggle = false;
    // F11 returns true, which keeps the loop running and arms F1; any other key ends it, and that
    // key alone decides the result. For example, F11 then F1 returns true, while F1 alone returns
    // false.
    nvr::runModalInputLoop([&](UINT vk) {
        if (vk == VK_F11) {
            armed = true;
            return true;
        }
        toggle = armed && vk == VK_F1;
        return false;
    });
    return toggle;
}

// ---- the server ---------------------------------------------------------------------------

const nvr::ServerInfo& tapedeckServer() {
    // One class entry: the versioned and version-independent ProgIDs, a description, a GUID
    // string, and createInstance as the factory.
    static const nvr::ServerInfo info{
        &tapedeckTypeLib(),
        {nvr::ClassEntry{&playerCoClass(), "tapedeck5.player.1", "tapedeck5.player",
                         "Cplayer5 Object", "{FDD9A14D-ED0F-4EA6-A0B0-8904F230F6D8}",
                         &Cplayer5::createInstance<>}},
    };
    return info;
}

}  // namespace

// The server macro is given tapedeckServer, the single ServerInfo that holds the type library and
// the one class.
NVR_COM_SERVER(tapedeckServer)
