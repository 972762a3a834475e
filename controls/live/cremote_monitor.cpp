/*
 * Runs a live-view control window that shows up to kLiveChannels channels of a streaming session
 * as panes, lets the user rearrange, enlarge and select them with the mouse or by OLE drag, and
 * exposes play, layout, quality and snapshot calls to its container. windowProc is the hub: the
 * session posts WM_SESSION_EVENT and WM_CHANNEL_FRAME to the window handed over in onCreate, and
 * these become container events through onSessionEvent or pane redraws through drawPosition.
 * Pointer, drag and scripting paths all share selected_, target_, dragActive_ and layout_, and
 * deselectPosition deliberately does nothing while the layout is in exclusive mode. The window
 * must exist before Play can start a session, and destroying it stops the session.
 */
#include "controls/live/cremote_monitor.h"

#include <cstdio>
#include <vector>

#include "codec/include/codecbase2/jpeg_save.h"
#include "controls/live/pane_drawing.h"
#include "controls/live/pointer_input.h"
#include "controls/live/preferences_dlg.h"
#include "controls/live/session_notices.h"
#include "controls/live/snapshot_dlg.h"
#include "platform/com/control_window.h"
#include "platform/inet/internet.h"
#include "platform/window/gdi.h"
#include "platform/window/message_box.h"
#include "platform/window/window.h"

namespace livewall {

namespace live = nvr::live;

namespace {

// The process-wide HTTP options every live wall sets when it is made; never set back.
void setProcessHttpOptions() {
    // 20 connections per server, a 3 s connect timeout and a 1,000,000 ms (about 16.7 minute)
    // receive timeout; a null handle makes WinINet apply them as process defaults.
    DWORD connections = 20, connectMs = 3000, receiveMs = 1000000;
    InternetSetOption(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections,
                      sizeof connections);
    InternetSetOption(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
    InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveMs, sizeof receiveMs);
}

// "host:port" of a page address; empty when it cannot be cracked or names no host.
std::string hostTextOf(const std::string& address) {
    if (address.empty()) return {};
    // Zeroed so that a crack that writes no host name still reads as empty below.
    char host[256] = {};
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    // Giving a buffer and its length makes InternetCrackUrl copy the host into it rather than
    // point into address.
    parts.dwHostNameLength = sizeof host;
    if (!InternetCrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts))
        return {};
    if (host[0] == 0) return {};
    char text[300];
    std::snprintf(text, sizeof text, "%s:%d", host, static_cast<int>(parts.nPort));
    return text;
}

// The signed macros keep coordinates left of or above the window negative while the pointer is
// held outside it.
POINT pointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

// Every new instance applies the process-wide options again.
CRemoteMonitor::CRemoteMonitor() { setProcessHttpOptions(); }

void CRemoteMonitor::FinalRelease() { destroyControlWindow(); }

// ---- the control window ----------------------------------------------------------------------

QWidget* CRemoteMonitor::createControlWindow(QWidget* parent) {
    hwnd_ = nvr::makeControlWindow(parent, this, &CRemoteMonitor::windowProc);
    return nvr::windowWidget(hwnd_);
}

void CRemoteMonitor::controlWindowDestroyed() {
    if (!hwnd_) return;
    const HWND h = hwnd_;
    DestroyWindow(h);  // WM_DESTROY stops the session
    // Cleared only after DestroyWindow returns, so the WM_DESTROY handling still runs with a valid
    // handle; afterwards Play fails and a second call does nothing.
    hwnd_ = 0;
}

LRESULT CRemoteMonitor::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            // Stored here, before makeControlWindow returns, because onCreate and the session need
            // the handle at once.
            hwnd_ = hwnd;
            onCreate();
            return 0;
        case WM_DESTROY:
            session_.StopSession();
            RevokeDragDrop(hwnd);
            return 0;
        case WM_SHOWWINDOW:
            // Registration waits until the window is shown, with this object as the drop target,
            // and its result is not checked.
            RegisterDragDrop(hwnd, this);
            return 0;
        case WM_LBUTTONDOWN:
            onLButtonDown(pointOf(lParam));
            return 0;
        case WM_LBUTTONUP:
            onLButtonUp(pointOf(lParam));
            return 0;
        case WM_LBUTTONDBLCLK:
            onLButtonDblClk();
            return 0;
        case WM_RBUTTONDOWN:
            onRButtonDown(wParam);
            return 0;
        case WM_MOUSEMOVE:
            onMouseMove(wParam, pointOf(lParam));
            return 0;
        case WM_MOUSELEAVE:
            // Arrives after trackMouseLeave from onLButtonDown; it ends the drag highlight when
            // the pointer leaves.
            dragActive_ = false;
            invalidate(false);
            return 0;
        case WM_TIMER:
            // The watchdog timer belongs to the session; the auto-deselect timer is armed by
            // selectPosition and onLButtonUp.
            if (wParam == live::IDT_DATA_WATCHDOG) {
                session_.onDataWatchdog();
            } else if (wParam == IDT_AUTO_DESELECT) {
                deselectPosition();  // kills the timer
                invalidate(true);
            }
            return 0;
        case live::WM_SESSION_EVENT:
            onSessionEvent(wParam, lParam);
            return 0;
        case live::WM_CHANNEL_FRAME: {
            const auto channel = static_cast<int>(wParam);
            // The range check runs on the unsigned WPARAM, so no huge value can pass as a channel.
            // A nonzero lParam forces a redraw; otherwise the pane is drawn only if the session
            // reports a picture not yet shown.
            if (wParam < static_cast<WPARAM>(live::kLiveChannels) &&
                (lParam != 0 || session_.takeNewPicture(channel)))
                drawPosition(channel);
            return 0;
        }
        case WM_ERASEBKGND:
            // Reporting the background as erased means no erase happens before WM_PAINT;
            // drawForContainer paints the area itself.
            return 1;
        case WM_PAINT:
            return nvr::paintControlWindow(
                hwnd, [this](HDC dc, const RECT& bounds) { drawForContainer(dc, bounds); });
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

void CRemoteMonitor::onCreate() {
    // Set first so that anything the session posts reaches this window.
    session_.setWindow(hwnd_);
    switch (display_.create(hwnd_)) {
        case LiveDisplay::Setup::ready:
            break;
        case LiveDisplay::Setup::noDevice:
            // Posted rather than sent, so the failure event fires after creation has finished.
            // Without a device the host text is still taken.
            PostMessage(hwnd_, live::WM_SESSION_EVENT, live::kSessionDisplayFailed, 0);
            break;
        case LiveDisplay::Setup::failed:
            PostMessage(hwnd_, live::WM_SESSION_EVENT, live::kSessionDisplayFailed, 0);
            return;  // the host text is not taken
    }
    takeHostText();
}

void CRemoteMonitor::takeHostText() {
    const nvr::ComPtr<IOleClientSite> site = clientSite();
    if (!site) return;
    const std::string text = hostTextOf(nvr::pageAddress(site.get()));
    // An address without a usable host keeps the previous host text; put_host always fails, so
    // this is the only place it is set.
    if (!text.empty()) hostText_ = text;
}

void CRemoteMonitor::drawForContainer(HDC hdc, const RECT& bounds) {
    if (!display_.ready()) {
        FillRect(hdc, &bounds, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        return;
    }
    // Each channel is tried; drawPosition skips channels that are not on a visible pane.
    for (int channel = 0; channel < live::kLiveChannels; ++channel) drawPosition(channel);
}

// ---- events ---------------------------------------------------------------------------------

void CRemoteMonitor::fire(DISPID id, int a) { fireEvent(id, static_cast<int32_t>(a)); }

void CRemoteMonitor::fire(DISPID id, int a, int b) {
    fireEvent(id, static_cast<int32_t>(a), static_cast<int32_t>(b));
}

void CRemoteMonitor::onSessionEvent(WPARAM code, LPARAM value) {
    // A null notice means the code maps to no container event. The order matters: stop the
    // session, clear the monitor, then fire.
    const auto notice = noticeEvent(static_cast<unsigned>(code), static_cast<long>(value));
    if (!notice) return;
    if (notice->stopSessionFirst) session_.StopSession();
    if (notice->clearMonitorOf >= 0) session_.clearMonitor(notice->clearMonitorOf);
    fire(notice->event, notice->code, notice->param);
}

// ---- the interface ----------------------------------------------------------------------------

HRESULT CRemoteMonitor::get_HWND(LONG* pHWND) {
    if (!pHWND) return E_POINTER;
    *pHWND = static_cast<LONG>(hwnd_);
    return S_OK;
}

HRESULT CRemoteMonitor::Stop() {
    session_.StopSession();
    return S_OK;
}

HRESULT CRemoteMonitor::Play() {
    // Without a window the session's notices and pictures would have nowhere to go.
    if (!hwnd_) return E_FAIL;
    live::SessionSettings settings;
    settings.hostText = hostText_;
    settings.quality = quality_;
    settings.networkSpeed = networkSpeed_;
    settings.postProcessLevel = postProcessLevel_;
    return session_.start(settings) ? S_OK : E_FAIL;
}

HRESULT CRemoteMonitor::ChangeScreenMode(LONG mode) {
    // Exclusive mode is left first, firing OnExclusive with 0; only then can deselectPosition
    // clear the selection, since it does nothing while exclusive.
    if (mode < 0 || mode >= kModes) return E_FAIL;
    if (layout_.mode() == kExclusiveMode) {
        layout_.leaveExclusive();
        fire(DISPID_OnExclusive, selectedChannel(), 0);
    }
    deselectPosition();
    layout_.switchMode(static_cast<int>(mode));
    invalidate(true);
    return S_OK;
}

HRESULT CRemoteMonitor::SetPosCH(LONG Pos, LONG ch) {
    // The channel is bounded by kPositions. With Pos equal to kNoPosition, the pane under the
    // cursor is used and selected with the auto-deselect timer running; a cursor over no pane
    // changes nothing.
    if (ch < 0 || ch >= kPositions) return E_INVALIDARG;
    if (Pos == kNoPosition) {
        POINT pt = cursorPosition();
        ScreenToClient(hwnd_, &pt);
        const int hit = hitTestPosition(pt);
        if (hit < 0) return S_OK;
        layout_.placeChannel(hit, static_cast<int>(ch));
        deselectPosition();
        selectPosition(hit, true);
    } else if (Pos >= 0 && Pos < kPositions) {
        layout_.placeChannel(static_cast<int>(Pos), static_cast<int>(ch));
    } else {
        return E_INVALIDARG;
    }
    invalidate(true);
    return S_OK;
}

HRESULT CRemoteMonitor::get_PosCH(LONG Pos, LONG* pVal) {
    if (!pVal) return E_POINTER;
    if (Pos < 0 || Pos >= kPositions) return E_INVALIDARG;
    *pVal = layout_.channelAt(static_cast<int>(Pos));
    return S_OK;
}

HRESULT CRemoteMonitor::SetMonitorCH(LONG ch, LONG active) {
    // Channels outside the total set by SetTotalchannels are ignored silently, and S_OK is still
    // returned.
    if (ch >= 0 && ch < channelTotal_) session_.setMonitor(static_cast<int>(ch), active != 0);
    return S_OK;
}

HRESULT CRemoteMonitor::DragMode(LONG mode) {
    // Only 1 enables drag; any other value disables it, which makes DragOver refuse.
    dragMode_ = mode == 1;
    return S_OK;
}

HRESULT CRemoteMonitor::get_host(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = hostText_.empty() ? nullptr : nvr::bstrFromUtf8(hostText_);
    return S_OK;
}

HRESULT CRemoteMonitor::put_host(BSTR) { return E_FAIL; }

HRESULT CRemoteMonitor::FatherFullscreen(LONG full) {
    const nvr::ComPtr<IOleClientSite> site = clientSite();
    const nvr::ComPtr<IWebBrowser2> browser = site ? nvr::webBrowser(site.get()) : nullptr;
    if (!browser) return S_OK;
    SHANDLE_PTR browserWindow = 0;
    // The browser's window handle is fetched before any mode change and used only when leaving
    // full screen.
    browser->get_HWND(&browserWindow);
    if (full != 0) {
        browser->put_FullScreen(VARIANT_TRUE);
        return S_OK;
    }
    browser->put_FullScreen(VARIANT_FALSE);
    browser->put_AddressBar(FALSE);
    browser->put_MenuBar(FALSE);
    browser->put_StatusBar(FALSE);
    browser->put_ToolBar(FALSE);
    ShowWindow(static_cast<HWND>(browserWindow), SW_SHOWNORMAL);
    return S_OK;
}

HRESULT CRemoteMonitor::SetTotalchannels(LONG channels) {
    // Only 8 or 16 are accepted; any other value leaves the total unchanged.
    if (channels == 8 || channels == 16) channelTotal_ = static_cast<int>(channels);
    return S_OK;
}

HRESULT CRemoteMonitor::NetworkSetup() {
    CPreferencesDlg dialog(&quality_, &networkSpeed_, &postProcessLevel_);
    if (dialog.DoModal() == IDOK) {
        // Restarts the session only when the dialog is confirmed, so Play picks up the values the
        // dialog wrote; Play's result is not checked.
        IRemoteMonitor* self = this;
        self->Stop();
        self->Play();
    }
    return S_OK;
}

HRESULT CRemoteMonitor::get_VideoQuality(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = (postProcessLevel_ + 1) * 1000 + quality_;
    return S_OK;
}

HRESULT CRemoteMonitor::put_VideoQuality(LONG value) {
    if (value < 0 || value % 1000 > 2) return E_FAIL;
    quality_ = static_cast<int>(value % 1000);
    // Decodes the same form: 3001 gives quality 1 and level (3001 - 1000) / 1000 = 2. Values below
    // 1000 set level 8, which reads back as 9000 + quality.
    postProcessLevel_ = value >= 1000 ? static_cast<int>((value - 1000) / 1000) : 8;
    return S_OK;
}

HRESULT CRemoteMonitor::get_NetworkBandwidth(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = networkSpeed_;
    return S_OK;
}

HRESULT CRemoteMonitor::put_NetworkBandwidth(LONG value) {
    // Bandwidth is limited to 0..5.
    if (value < 0 || value > 5) return E_FAIL;
    networkSpeed_ = static_cast<int>(value);
    return S_OK;
}

// ---- the snapshot ---------------------------------------------------------------------------

HRESULT CRemoteMonitor::GrabBuffer() {
    // Snapshots are allowed only while the session is streaming; every other refusal is reported
    // through OnStatusInfo and returns S_OK.
    if (session_.sessionState() != live::kSessionStreaming) return E_FAIL;
    if (selected_ == kNoPosition) {
        fire(DISPID_OnStatusInfo, kStatusSnapshotNoSelection, 0);
        return S_OK;
    }
    const int channel = selectedChannel();
    const live::ChannelView view = session_.channel(channel);
    if (view.state != live::kChannelPlaying || view.cameraStatus != live::kCameraNormal) {
        fire(DISPID_OnStatusInfo, kStatusSnapshotNotPlaying, 0);
        return S_OK;
    }
    // A copy taken now: the preview and the file show the same picture whatever comes later.
    BITMAPINFO info{};
    // 40 is the size of BITMAPINFOHEADER; the negative height makes the rows top-down, so bits
    // starts with the top row.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = kPaneWidth;
    info.bmiHeader.biHeight = -kPaneHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = kPaneWidth * kPaneHeight * 3;
    // A memory DC compatible with the screen, so the copied picture can be blitted into the DIB
    // section.
    const HDC dc = CreateCompatibleDC(0);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
        fire(DISPID_OnStatusInfo, kStatusSnapshotNotWritten, 0);
        return S_OK;
    }
    const HGDIOBJ old = SelectObject(dc, bitmap);
    session_.withPicture(channel, [&](HDC picture, const uint8_t*) {
        BitBlt(dc, 0, 0, kPaneWidth, kPaneHeight, picture, 0, 0, SRCCOPY);
    });
    // The dialog gets the DC that holds the copy to use as its preview.
    CSnapshotDlg dialog(dc);
    if (dialog.DoModal() == IDOK) {
        const int written = QMSLib::JPEGSave_BGR24(
            dialog.fileName().c_str(), static_cast<unsigned char*>(bits), kPaneWidth, kPaneHeight);
        // A zero return from the JPEG writer counts as a failed write.
        if (written == 0) fire(DISPID_OnStatusInfo, kStatusSnapshotNotWritten, 0);
    }
    // The old object goes back first, because GDI will not delete a bitmap that is still selected
    // into a DC.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return S_OK;
}

// ---- layout, selection and drawing ----------------------------------------------------------

int CRemoteMonitor::selectedChannel() const {
    // A valid position maps to its channel; any other value, such as kNoPosition, is returned
    // unchanged.
    return selected_ >= 0 && selected_ < kPositions ? layout_.channelAt(selected_) : selected_;
}

// Uses only the window's size, so pt must be relative to the window's top-left; a negative result
// means no pane was hit.
int CRemoteMonitor::hitTestPosition(POINT pt) const {
    RECT r{};
    if (!GetWindowRect(hwnd_, &r)) return -1;
    return layout_.hitTest(pt.x, pt.y, r.right - r.left, r.bottom - r.top);
}

void CRemoteMonitor::selectPosition(int position, bool startTimer) {
    selected_ = position;
    // With startTimer false the timer is killed, so a selection made on button down lasts until
    // button up arms the timer again.
    if (startTimer)
        SetTimer(hwnd_, IDT_AUTO_DESELECT, kAutoDeselectMs, nullptr);
    else
        KillTimer(hwnd_, IDT_AUTO_DESELECT);
    fire(DISPID_OnSelectChannel, selectedChannel());
}

void CRemoteMonitor::deselectPosition() {
    // In exclusive mode the selected pane is the one enlarged, so the selection is kept.
    if (selected_ == kNoPosition || layout_.mode() == kExclusiveMode) return;
    // The channel is read before clearing, because selectedChannel depends on selected_.
    const int channel = selectedChannel();
    selected_ = kNoPosition;
    KillTimer(hwnd_, IDT_AUTO_DESELECT);
    fire(DISPID_OnDeselectChannel, channel);
}

void CRemoteMonitor::invalidate(bool erase) { InvalidateRect(hwnd_, nullptr, erase); }

void CRemoteMonitor::drawChannelAt(int position) {
    if (position >= 0 && position < kPositions) drawPosition(layout_.channelAt(position));
}

void CRemoteMonitor::drawPosition(int channel) {
    if (!display_.ready() || channel < 0 || channel >= live::kLiveChannels) return;
    // Cleared before the visibility checks, so a channel not on screen loses its pending flag too.
    session_.clearNewPicture(channel);
    const bool exclusive = layout_.mode() == kExclusiveMode;
    const int position = layout_.positionOf(channel);
    if (exclusive) {
        // In exclusive mode only the selected channel is drawn, into the rectangle of pane 0.
        if (selected_ == kNoPosition || position != selected_) return;
    } else if (position < 0 || position >= layout_.panes()) {
        return;
    }

    PaneLook look;
    look.channel = channel;
    // Marks channels beyond the total set by SetTotalchannels.
    look.beyondTotal = channel >= channelTotal_;
    look.selected = position == selected_ && !exclusive;
    look.dragTarget = position == target_ && !exclusive && dragActive_;
    const live::ChannelView view = session_.channel(channel);
    auto paint = [&](HDC hdc) {
        paintPane(hdc, look, view, [&](HDC into) {
            session_.withPicture(channel, [&](HDC picture, const uint8_t*) {
                BitBlt(into, 0, 0, kPaneWidth, kPaneHeight, picture, 0, 0, SRCCOPY);
            });
        });
    };

    RECT window{};
    if (!GetWindowRect(hwnd_, &window)) return;
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    display_.drawPane(
        paint, placePane(window, layout_.rect(exclusive ? 0 : position), exclusive, desktop));
    // The observer runs after each pane that is actually drawn.
    if (drawObserver_) drawObserver_(channel);
}

// ---- the pointer ----------------------------------------------------------------------------

void CRemoteMonitor::onLButtonDown(POINT pt) {
    // Cleared on each press; after a double-click the release that follows it is then ignored by
    // onLButtonUp.
    afterDoubleClick_ = false;
    setWindowCursor(hwnd_, CursorShape::sizeAll);
    if (layout_.mode() == kExclusiveMode) return;
    // The cursor stays with the window until the button is released (Qt's implicit grab).
    deselectPosition();
    target_ = hitTestPosition(pt);
    dragActive_ = true;
    // Selected without the timer, so the selection cannot lapse while the button is held.
    if (target_ >= 0) selectPosition(target_, false);
    trackMouseLeave(hwnd_);
    invalidate(false);
}

void CRemoteMonitor::onMouseMove(WPARAM keys, POINT pt) {
    if (!(keys & MK_LBUTTON) || layout_.mode() == kExclusiveMode) return;
    const int old = target_;
    target_ = hitTestPosition(pt);
    drawChannelAt(old);
    drawChannelAt(target_);
}

void CRemoteMonitor::onLButtonUp(POINT pt) {
    setWindowCursor(hwnd_, CursorShape::arrow);
    dragActive_ = false;
    if (layout_.mode() == kExclusiveMode || afterDoubleClick_) return;
    const int p = hitTestPosition(pt);
    if (p < 0) return;
    // Releasing on the selected pane only rearms the timer. Pressing on pane 2 and releasing on
    // pane 5 swaps their channels, and pane 5 becomes selected with the timer running.
    if (p == selected_) {
        SetTimer(hwnd_, IDT_AUTO_DESELECT, kAutoDeselectMs, nullptr);
    } else {
        layout_.swapPositions(selected_, p);
        deselectPosition();
        selectPosition(p, true);
    }
    invalidate(false);
}

void CRemoteMonitor::onLButtonDblClk() {
    if (layout_.mode() == kExclusiveMode) {
        layout_.leaveExclusive();
        // Leaving exclusive mode arms the timer, so the selection kept while enlarged lapses
        // later.
        SetTimer(hwnd_, IDT_AUTO_DESELECT, kAutoDeselectMs, nullptr);
        fire(DISPID_OnExclusive, selectedChannel(), 0);
    } else if (selected_ != kNoPosition) {
        // In the nine-pane layout a position beyond the channel total has nothing to enlarge.
        if (layout_.mode() == 4 && selectedChannel() >= channelTotal_) return;
        layout_.enterExclusive();
        fire(DISPID_OnExclusive, selectedChannel(), 1);
    }
    // Set on every path that gets here, so the next button-up does not move panes.
    afterDoubleClick_ = true;
    invalidate(true);
}

void CRemoteMonitor::onRButtonDown(WPARAM keys) {
    // A right press while the left button is held is ignored.
    if (keys & MK_LBUTTON) return;
    if (layout_.mode() == kExclusiveMode) {
        layout_.leaveExclusive();
        invalidate(false);
        fire(DISPID_OnExclusive, selectedChannel(), 0);
        return;
    }
    deselectPosition();
    invalidate(true);
}

// ---- drag and drop --------------------------------------------------------------------------

HRESULT CRemoteMonitor::DragEnter(IDataObject*, DWORD, POINTL, DWORD*) {
    // Resets the target so that DragOver does not redraw a stale pane on the first move.
    target_ = kNoPosition;
    return S_OK;
}

HRESULT CRemoteMonitor::DragOver(DWORD, POINTL pt, DWORD*) {
    // S_FALSE here refuses the drag; the drop effect is never written.
    if (layout_.mode() == kExclusiveMode || !dragMode_) return S_FALSE;
    dragActive_ = true;
    RECT window{};
    GetWindowRect(hwnd_, &window);
    // OLE gives screen coordinates; subtracting the window's origin gives the window-relative
    // point that hitTestPosition expects.
    const int hit = hitTestPosition(POINT{pt.x - window.left, pt.y - window.top});
    if (hit >= 0) {
        const int old = target_;
        target_ = hit;
        if (old != kNoPosition) drawChannelAt(old);
        drawChannelAt(target_);
    }
    return S_OK;
}

HRESULT CRemoteMonitor::DragLeave() {
    dragActive_ = false;
    invalidate(false);
    return S_OK;
}

HRESULT CRemoteMonitor::Drop(IDataObject*, DWORD, POINTL, DWORD*) {
    // A drop only ends the highlight; no data is read and the layout does not change.
    dragActive_ = false;
    return S_OK;
}

}  // namespace livewall
