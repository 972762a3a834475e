// CRemoteMonitor, the live-view control of livewall.so: a window-only control that shows up to
// 16 cameras of a recorder live in one of ten screen layouts. The page sets its settings, picks
// the channels (SetMonitorCH), starts and stops the live session (Play, Stop), chooses a layout
// (ChangeScreenMode), arranges channels (SetPosCH), asks for snapshots (GrabBuffer) and the
// preferences dialog (NetworkSetup), and hears five events.
//
// The live session (controls/live/session) does the connections, the stream and the decoding on
// its own thread and tells the window by posted messages; this class turns them into redraws and
// events. Everything here runs on the control's window thread (the page's apartment); events
// are raised only there.
//
// Where it departs from the written behaviour, on purpose:
// - SetPosCH with a position other than 0 to 15 or 99, or a channel outside 0 to 15, and PosCH
//   with a position outside 0 to 15 answer E_INVALIDARG and change nothing.
// - Play before the control has a window answers E_FAIL (the session's notices need it).
// - ChangeScreenMode(9) from the page is accepted: the exclusive layout without a saved mode or
//   OnExclusive; with no selection nothing is drawn until another layout is chosen.
// - The default layout's rectangles (layout 1) are computed at construction.
// - Raising an event does not pass a sink's exception information on as the thread's error
//   information (the component model has none); the failing sink's result stops the delivery.
#pragma once

#include <functional>
#include <string>

#include "controls/link/support_error_info.h"
#include "controls/live/drop_target.h"
#include "controls/live/live_display.h"
#include "controls/live/livewall_typelib.h"
#include "controls/live/remote_monitor.h"
#include "controls/live/screen_layout.h"
#include "controls/live/session/live_session.h"
#include "platform/com/control.h"
#include "platform/com/object_safety.h"
#include "platform/com/ole_interfaces.h"

namespace livewall {

// The auto-deselect timer: a selection made by a drag or by the page ends after 5 s.
inline constexpr UINT_PTR IDT_AUTO_DESELECT = 3;
inline constexpr UINT kAutoDeselectMs = 5000;

class CRemoteMonitor final
    : public nvr::ComObject<CRemoteMonitor, nvr::ProvideClassInfo2Impl<&remoteMonitorCoClass>,
                            nvr::DispatchImpl<IRemoteMonitor, &iremoteMonitorInfo>,
                            nvr::OleControlPersistImpl<CRemoteMonitor, CLSID_RemoteMonitor>,
                            nvr::OleControlImpl<CRemoteMonitor>,
                            nvr::OleControlViewImpl<CRemoteMonitor, CLSID_RemoteMonitor>,
                            nvr::ObjectSafetyImpl<>, IDropTarget,
                            nvr::ConnectionPointContainerImpl<DIID__IRemoteMonitorEvents>,
                            SupportErrorInfoImpl<IID_IRemoteMonitor>> {
public:
    CRemoteMonitor();

    // -- IRemoteMonitor --
    HRESULT get_HWND(LONG* pHWND) override;
    HRESULT Stop() override;
    HRESULT Play() override;
    HRESULT GrabBuffer() override;
    HRESULT ChangeScreenMode(LONG mode) override;
    HRESULT SetPosCH(LONG Pos, LONG ch) override;
    HRESULT get_PosCH(LONG Pos, LONG* pVal) override;
    HRESULT SetMonitorCH(LONG ch, LONG active) override;
    HRESULT DragMode(LONG mode) override;
    HRESULT get_host(BSTR* pVal) override;
    HRESULT put_host(BSTR newVal) override;
    HRESULT FatherFullscreen(LONG full) override;
    HRESULT SetTotalchannels(LONG channels) override;
    HRESULT NetworkSetup() override;
    HRESULT get_VideoQuality(LONG* pVal) override;
    HRESULT put_VideoQuality(LONG newVal) override;
    HRESULT get_NetworkBandwidth(LONG* pVal) override;
    HRESULT put_NetworkBandwidth(LONG newVal) override;

    // -- IDropTarget --
    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

    // -- the control window --
    QWidget* createControlWindow(QWidget* parent);
    void controlWindowDestroyed();
    HWND window() const { return hwnd_; }
    void drawForContainer(HDC hdc, const RECT& bounds);
    void FinalRelease();

    // Benchmarks: the session (its picture observer), and a call on the window thread after a
    // channel's pane was drawn. Set before Play.
    nvr::live::LiveSession& session() { return session_; }
    void setDrawObserver(std::function<void(int channel)> observer) {
        drawObserver_ = std::move(observer);
    }

private:
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void onCreate();
    void takeHostText();
    void onSessionEvent(WPARAM code, LPARAM value);
    void onLButtonDown(POINT pt);
    void onMouseMove(WPARAM keys, POINT pt);
    void onLButtonUp(POINT pt);
    void onLButtonDblClk();
    void onRButtonDown(WPARAM keys);

    // Layout, selection and drawing.
    int hitTestPosition(POINT pt) const;
    void selectPosition(int position, bool startTimer);
    void deselectPosition();
    void drawPosition(int channel);
    void drawChannelAt(int position);
    void invalidate(bool erase);
    int selectedChannel() const;

    void fire(DISPID id, int a);
    void fire(DISPID id, int a, int b);

    // Settings (not persisted).
    int channelTotal_ = 16;
    int quality_ = 1;
    int networkSpeed_ = 4;
    int postProcessLevel_ = 8;
    bool dragMode_ = false;
    std::string hostText_;

    nvr::live::LiveSession session_;
    ScreenLayout layout_;
    LiveDisplay display_;
    HWND hwnd_ = 0;
    int selected_ = kNoPosition;
    int target_ = kNoPosition;
    bool dragActive_ = false;
    bool afterDoubleClick_ = false;
    std::function<void(int channel)> drawObserver_;
};

}  // namespace livewall
