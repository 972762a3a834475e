/*
 * Implements window handles on top of Qt. A window made on the GUI thread gets a NativeWidget that
 * turns Qt events into window messages for its procedure, while a window made on another thread is
 * registered with that thread's message queue. Each window is a WindowObject held in the shared
 * handle table and reached by HWND; the widget holds a strong reference to it, and threads that
 * post reach the widget only under postMutex. Painting goes through a per-window back buffer:
 * invalidation or a buffer change sets flags and posts one present event, and paintEvent
 * dispatches WM_ERASEBKGND and WM_PAINT into a DC over the buffer before drawing it. Screen
 * rectangles are cached under geometryMutex so other threads can read them, and destroyTree sends
 * WM_DESTROY down the tree before each window leaves the table.
 */
#include "platform/window/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleHints>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/window/gdi.h"
#include "platform/window/handle_table.h"
#include "platform/window/monitor.h"
#include "platform/window/pixel_store.h"
#include "platform/window/thread_queue.h"
#include "platform/window/window_internal.h"

namespace nvr {
namespace {

// Declared ahead because WindowObject keeps a pointer to it and destroyTree walks its children.
class NativeWidget;

// Per-window state shared by the owning thread, the GUI thread and posting threads; each field
// below is guarded by an atomic, by one of the two mutexes, or by being touched only on the GUI
// thread.
class WindowObject : public HandleObject {
public:
    HandleKind kind() const override { return HandleKind::Window; }

    // Assigned by table().add once the object exists, so it is 0 only during construction.
    HWND hwnd = 0;
    // The thread that called createWindow; ownedByCaller compares against it to gate the calls
    // that change the window or call its procedure directly.
    DWORD ownerThread = 0;
    // True when a NativeWidget backs the window; false for message-only windows served by the
    // owner thread's queue.
    bool gui = false;
    // Set only on the singleton from desktopWindow, which most entry points refuse.
    bool desktop = false;
    // An empty function makes dispatch fall back to DefWindowProc.
    WNDPROC proc;
    std::atomic<DWORD> style{0};  // GetWindowLong (any thread) / SetWindowLong

    std::mutex postMutex;            // guards widget for posters on other threads
    NativeWidget* widget = nullptr;  // owned by Qt's parent chain, or deleted by DestroyWindow
    // Made only for GUI windows; worker windows leave it null, which GetDC checks.
    std::shared_ptr<PixelStore> backBuffer;

    // Guards screenRect and visible, written by NativeWidget::cacheRect and read from any thread
    // through rect() and IsWindowVisible.
    mutable std::mutex geometryMutex;
    RECT screenRect{};
    bool visible = false;
    // 0 for a top-level window, for a child of a host widget that is not a NativeWidget, and after
    // SetParent to 0 or the desktop.
    HWND parent = 0;

    // Both start true so the first paintEvent sends WM_ERASEBKGND and then WM_PAINT.
    std::atomic<bool> needsPaint{true};
    std::atomic<bool> erase{true};
    // Keeps at most one present event in flight; the widget clears it when it handles that event.
    std::atomic<bool> presentQueued{false};
    // destroying stops destroyTree from running twice; destroyed, set after WM_DESTROY, makes
    // dispatch drop every later message.
    std::atomic<bool> destroying{false};
    std::atomic<bool> destroyed{false};

    // GUI thread only.
    std::map<UINT_PTR, std::unique_ptr<QTimer>> timers;
    // Non-zero only while paintEvent dispatches WM_PAINT, so BeginPaint can hand back that DC and
    // EndPaint knows not to release it.
    HDC paintDC = 0;

    // Copies the rectangle under the lock so a reader on another thread never sees a half-written
    // RECT.
    RECT rect() const {
        std::lock_guard lock(geometryMutex);
        return screenRect;
    }
};

using WindowRef = std::shared_ptr<WindowObject>;

HandleTable& table() { return HandleTable::instance(); }

// Most entry points begin with this lookup and fail when it gives null.
WindowRef findWindow(HWND hwnd) { return table().get<WindowObject>(hwnd); }

bool ownedByCaller(const WindowObject& w) { return w.ownerThread == GetCurrentThreadId(); }

// Registered once at static initialisation, so both types differ from Qt's own and from each
// other.
const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kPresentEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Carries one PostMessage call across to the GUI thread, where NativeWidget::event unpacks and
// dispatches it.
class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(UINT m, WPARAM w, LPARAM l)
        : QEvent(kPostedMessageEvent), msg(m), wParam(w), lParam(l) {}
    const UINT msg;
    const WPARAM wParam;
    const LPARAM lParam;
};

// The one hand-off of an event to the GUI thread: the event is built here, from `args`, and
// posted to `receiver` (QCoreApplication::postEvent takes it). The lock that orders the post
// before the GUI thread reads the event is Qt's own, which ThreadSanitizer does not see (Qt is
// not instrumented): cmake/tsan.supp names this function, and nothing else, for that.
template <class Event, class... Args>
void postToGuiThread(QObject* receiver, Args... args) {
    QCoreApplication::postEvent(receiver, new Event(args...));
}

// Once a window is marked destroyed only WM_DESTROY still reaches its procedure; any other message
// returns 0 without a call.
LRESULT dispatch(const WindowRef& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (w->destroyed && msg != WM_DESTROY) return 0;
    if (w->proc) return w->proc(w->hwnd, msg, wParam, lParam);
    return DefWindowProc(w->hwnd, msg, wParam, lParam);
}

// Needed by NativeWidget's destructor, which is defined before it.
void destroyTree(const WindowRef& w);

// Letters and digits map by offset, e.g. Qt::Key_C gives 'A' + 2 = 'C'; keys with no mapping give
// 0, which callers treat as no key message.
UINT virtualKey(const QKeyEvent* e) {
    const int k = e->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<UINT>('A' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<UINT>('0' + (k - Qt::Key_0));
    // F keys also map by offset: Qt::Key_F5 gives VK_F1 + 4.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(k - Qt::Key_F1);
    switch (k) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Pause:
            return VK_PAUSE;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            return 0;
    }
}

// Builds a mouse message's wParam; only three buttons and Shift and Control are reported, so Alt
// leaves no trace here.
WPARAM mouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// The screen position of a widget's client area: its offsets inside its parents added to the
// top-level widget's geometry. Not mapToGlobal: a widget put back into a parent after being a
// top-level window keeps a native window of its own, which a platform without native child
// windows leaves where the top-level window was, and mapToGlobal would report that place.
QPoint screenOrigin(const QWidget* widget) {
    QPoint origin;
    // Example: a widget at (10,20) in a parent at (5,5) in a top-level widget whose geometry
    // starts at (100,200) gives (115,225).
    for (; !widget->isWindow(); widget = widget->parentWidget()) origin += widget->pos();
    return origin + widget->geometry().topLeft();
}

// The QWidget of a GUI window: it translates Qt events into window messages through dispatch,
// keeps the WindowObject alive through its strong reference, and keeps the cached geometry
// current.
class NativeWidget : public QWidget {
public:
    NativeWidget(WindowRef window, QWidget* parent) : QWidget(parent), window_(std::move(window)) {
        // The widget paints its whole area from the back buffer, so Qt needs to neither clear nor
        // fill it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        // Mouse tracking makes WM_MOUSEMOVE arrive with no button held; StrongFocus lets key
        // events reach the widget.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

    // When DestroyWindow ran first, destroying is already set and the tree is not destroyed twice;
    // the pointer is then cleared under postMutex so posters stop targeting the deleted widget.
    ~NativeWidget() override {
        // A host that deletes the widget (or its parent) destroys the window with it.
        if (!window_->destroying) destroyTree(window_);
        std::lock_guard lock(window_->postMutex);
        window_->widget = nullptr;
    }

    const WindowRef& window() const { return window_; }

    // Caches the screen rectangle of this window.
    void cacheRect() {
        // The origin is computed before taking the lock because it reads only Qt state on this
        // thread.
        const QPoint origin = screenOrigin(this);
        std::lock_guard lock(window_->geometryMutex);
        window_->screenRect =
            RECT{origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
        // isVisible is false also when an ancestor is hidden, so IsWindowVisible reflects the
        // whole chain.
        window_->visible = isVisible();
    }

    // Caches the screen rectangles of this window and every window inside it.
    void refreshGeometry() {
        cacheRect();
        // Only direct NativeWidget children are visited; each of them recurses into its own.
        for (QObject* child : children())
            if (auto* w = dynamic_cast<NativeWidget*>(child)) w->refreshGeometry();
    }

protected:
    bool event(QEvent* e) override {
        // Posted messages are handled here on the GUI thread, in the order Qt queued them.
        if (e->type() == kPostedMessageEvent) {
            auto* m = static_cast<PostedMessageEvent*>(e);
            dispatch(window_, m->msg, m->wParam, m->lParam);
            return true;
        }
        if (e->type() == kPresentEvent) {
            // Cleared before update so a buffer change arriving after this point posts a new
            // present event instead of being folded into this one.
            window_->presentQueued = false;
            update();
            return true;
        }
        // Only a top-level widget reports activation; child windows get no WM_ACTIVATE.
        if (e->type() == QEvent::ActivationChange && isWindow()) {
            dispatch(window_, WM_ACTIVATE, isActiveWindow() ? WA_ACTIVE : WA_INACTIVE, 0);
        }
        return QWidget::event(e);
    }

    void paintEvent(QPaintEvent*) override {
        // The exchange clears the flag, so a repaint Qt asks for on its own only redraws the
        // buffer without calling WM_PAINT again.
        if (window_->needsPaint.exchange(false)) {
            const bool erase = window_->erase.exchange(false);
            const HDC dc = createStoreDC(window_->backBuffer);
            window_->paintDC = dc;
            if (erase) dispatch(window_, WM_ERASEBKGND, dc, 0);
            dispatch(window_, WM_PAINT, dc, 0);
            window_->paintDC = 0;
            DeleteDC(dc);
        }
        // The buffer is drawn under its mutex because surfaces on other threads may be writing
        // into it at the same moment.
        QPainter painter(this);
        std::lock_guard lock(window_->backBuffer->mutex());
        painter.drawImage(0, 0, window_->backBuffer->image());
    }

    void resizeEvent(QResizeEvent*) override {
        {
            // The buffer takes the new size under its lock, then both flags force a full erase and
            // repaint of it.
            std::lock_guard lock(window_->backBuffer->mutex());
            window_->backBuffer->resize(width(), height());
        }
        window_->needsPaint = true;
        window_->erase = true;
        refreshGeometry();
        // Example: a 640 by 480 widget sends lParam MAKELPARAM(640, 480), width in the low word.
        dispatch(window_, WM_SIZE, 0, MAKELPARAM(width(), height()));
    }

    void moveEvent(QMoveEvent*) override {
        refreshGeometry();
        // x() and y() are relative to the parent widget, or the screen position for a top-level
        // widget.
        dispatch(window_, WM_MOVE, 0, MAKELPARAM(x(), y()));
    }

    void showEvent(QShowEvent*) override {
        // A host's top-level widget may move without telling its children: watch it.
        if (QWidget* top = QWidget::window(); top != this && top != watchedTop_) {
            if (watchedTop_) watchedTop_->removeEventFilter(this);
            watchedTop_ = top;
            top->installEventFilter(this);
        }
        window_->needsPaint = true;
        window_->erase = true;
        refreshGeometry();
        dispatch(window_, WM_SHOWWINDOW, TRUE, 0);
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == watchedTop_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
            refreshGeometry();
        // Returning false lets the watched top-level widget still get its own move and resize
        // events.
        return false;
    }

    void hideEvent(QHideEvent*) override {
        refreshGeometry();
        dispatch(window_, WM_SHOWWINDOW, FALSE, 0);
    }

    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // WM_CLOSE decides; DefWindowProc destroys the window
        dispatch(window_, WM_CLOSE, 0, 0);
    }

    void focusInEvent(QFocusEvent*) override { dispatch(window_, WM_SETFOCUS, 0, 0); }
    void focusOutEvent(QFocusEvent*) override { dispatch(window_, WM_KILLFOCUS, 0, 0); }

    void keyPressEvent(QKeyEvent* e) override {
        const UINT vk = virtualKey(e);
        // Repeat count 1 in the low bits, with bit 30 added for an auto-repeated press.
        const LPARAM flags = 1 | (e->isAutoRepeat() ? (1 << 30) : 0);
        const bool alt = (e->modifiers() & Qt::AltModifier) != 0;
        // With Alt held the SYS variant is sent and no WM_CHAR follows.
        if (vk) dispatch(window_, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, flags);
        const QString text = e->text();
        // Only the first character is sent, and only when printable, so Enter or Backspace give a
        // key message but no WM_CHAR.
        if (!alt && !text.isEmpty() && text.at(0).isPrint())
            dispatch(window_, WM_CHAR, text.at(0).unicode(), flags);
    }

    void keyReleaseEvent(QKeyEvent* e) override {
        if (e->isAutoRepeat()) return;  // repeats arrive as further key-down messages only
        const UINT vk = virtualKey(e);
        const bool alt = (e->modifiers() & Qt::AltModifier) != 0;
        if (vk)
            dispatch(window_, alt ? WM_SYSKEYUP : WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001));
    }

    // Chooses the message for the button that changed; any other button dispatches nothing. The
    // position is in widget coordinates.
    void mouseMessage(QMouseEvent* e, UINT left, UINT right, UINT middle) {
        UINT msg = 0;
        switch (e->button()) {
            case Qt::LeftButton:
                msg = left;
                break;
            case Qt::RightButton:
                msg = right;
                break;
            case Qt::MiddleButton:
                msg = middle;
                break;
            default:
                return;
        }
        const QPoint p = e->position().toPoint();
        dispatch(window_, msg, mouseKeys(e->buttons(), e->modifiers()), MAKELPARAM(p.x(), p.y()));
    }

    void mousePressEvent(QMouseEvent* e) override {
        // Qt delivers the second press of a double click as a press and a double click; the
        // window gets only the double-click message for it, as its procedure expects.
        const QStyleHints* hints = QGuiApplication::styleHints();
        const QPoint at = e->globalPosition().toPoint();
        // Example: with a 400 ms interval, a left press at time 1300 after one at 1000 and 3
        // pixels away counts as second and is dropped, leaving Qt's double-click event to send
        // WM_LBUTTONDBLCLK.
        const bool second =
            e->button() == lastButton_ &&
            e->timestamp() - lastPressTime_ <
                static_cast<ulong>(hints->mouseDoubleClickInterval()) &&
            (at - lastPressAt_).manhattanLength() <= hints->mouseDoubleClickDistance();
        lastButton_ = second ? Qt::NoButton : e->button();  // a third press starts again
        lastPressTime_ = e->timestamp();
        lastPressAt_ = at;
        if (second) return;
        mouseMessage(e, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        mouseMessage(e, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        mouseMessage(e, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint p = e->position().toPoint();
        dispatch(window_, WM_MOUSEMOVE, mouseKeys(e->buttons(), e->modifiers()),
                 MAKELPARAM(p.x(), p.y()));
    }

private:
    // The strong reference that keeps the WindowObject alive for as long as the widget exists.
    WindowRef window_;
    QPointer<QWidget> watchedTop_;
    Qt::MouseButton lastButton_ = Qt::NoButton;
    // Timestamp of the previous press, in Qt's millisecond event time.
    ulong lastPressTime_ = 0;
    QPoint lastPressAt_;
};

// Asks the GUI thread to show the back buffer again; never waits. One request at a time.
void requestPresent(WindowObject& w) {
    // If a present is already pending, that event will also show this change, so nothing more is
    // posted.
    if (w.presentQueued.exchange(true)) return;
    std::lock_guard lock(w.postMutex);
    if (w.widget)
        postToGuiThread<QEvent>(w.widget, kPresentEvent);
    else
        w.presentQueued = false;
}

// WM_DESTROY to the window, then to the windows inside it; all leave the table.
void destroyTree(const WindowRef& w) {
    // Stops re-entry, e.g. a WM_DESTROY handler calling DestroyWindow, or the widget's destructor
    // after DestroyWindow.
    if (w->destroying.exchange(true)) return;
    dispatch(w, WM_DESTROY, 0, 0);
    w->destroyed = true;
    // Deleting the QTimers here stops further WM_TIMER for this window.
    w->timers.clear();
    NativeWidget* widget = nullptr;
    {
        // The widget is read under postMutex because its destructor clears this pointer.
        std::lock_guard lock(w->postMutex);
        widget = w->widget;
    }
    if (widget) {
        // Children are handled after the parent's WM_DESTROY, so the messages run from the parent
        // downward.
        for (QObject* child : widget->children())
            if (auto* c = dynamic_cast<NativeWidget*>(child)) destroyTree(c->window());
    }
    if (!w->gui) {
        // A worker window's handle is also dropped from its owner thread's queue.
        if (auto queue = detail::queueOf(w->ownerThread)) queue->forgetWindow(w->hwnd);
    }
    // The table entry goes last, so IsWindow and lookups still work inside WM_DESTROY handlers.
    table().remove(w->hwnd);
}

WindowRef desktopWindow() {
    // Created once on first use, never dispatched to and never removed from the table; ownerThread
    // stays 0.
    static const WindowRef desktop = [] {
        auto w = std::make_shared<WindowObject>();
        w->desktop = true;
        w->visible = true;
        w->hwnd = table().add(w);
        return w;
    }();
    return desktop;
}

}  // namespace

bool isGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // Needs a QApplication, not just a QCoreApplication, because windows here are widgets.
    return app && QThread::currentThread() == app->thread() &&
           qobject_cast<QApplication*>(app) != nullptr;
}

HWND createWindow(const WindowParams& params) {
    WindowRef parent;
    // HWND_MESSAGE gives a queue-backed window even on the GUI thread.
    bool gui = isGuiThread() && params.parent != HWND_MESSAGE;
    QWidget* parentWidget = nullptr;
    if (params.parentWidget) {
        // A child of a host's widget (a control placed on a form or a page).
        if (!gui || params.parent != 0) return 0;
        parentWidget = params.parentWidget;
        // If the host widget is itself one of these windows, its HWND is recorded as the parent.
        if (HWND owner = windowFromWidget(parentWidget)) parent = findWindow(owner);
    } else if (params.parent != 0 && params.parent != HWND_MESSAGE) {
        parent = findWindow(params.parent);
        if (!parent || parent->desktop || !ownedByCaller(*parent)) return 0;
        // A child takes its parent's kind, so a child of a worker window is also served by the
        // queue.
        gui = parent->gui;
        parentWidget = parent->widget;
    }
    auto w = std::make_shared<WindowObject>();
    w->ownerThread = GetCurrentThreadId();
    w->gui = gui;
    w->proc = params.proc;
    w->style = params.style;
    w->parent = parent ? parent->hwnd : 0;
    // The handle exists before WM_CREATE so the procedure can already use it.
    w->hwnd = table().add(w);
    // Negative extents clamp to 0: rect {10,10,5,20} gives width 0 and height 10.
    const int width = std::max<LONG>(params.rect.right - params.rect.left, 0);
    const int height = std::max<LONG>(params.rect.bottom - params.rect.top, 0);
    if (gui) {
        refreshMonitors();
        // The buffer is at least 1 by 1 even for an empty window.
        w->backBuffer = std::make_shared<PixelStore>(std::max(width, 1), std::max(height, 1),
                                                     QImage::Format_RGB32,
                                                     dibStride(std::max(width, 1), 32), false);
        std::weak_ptr<WindowObject> weak = w;
        // The handler holds a weak reference because the window owns the buffer; a strong one
        // would keep both alive forever.
        w->backBuffer->setChangedHandler([weak] {
            if (auto window = weak.lock()) requestPresent(*window);
        });
        auto* widget = new NativeWidget(w, parentWidget);
        widget->setGeometry(params.rect.left, params.rect.top, width, height);
        if (!parentWidget) widget->setWindowTitle(QString::fromStdString(params.title));
        {
            // The widget is published only once built, under the lock that PostMessage and
            // requestPresent take.
            std::lock_guard lock(w->postMutex);
            w->widget = widget;
        }
        widget->refreshGeometry();
    } else {
        detail::currentQueue()->adoptWindow(w->hwnd);
    }
    // A WM_CREATE result of -1 tears the window down through DestroyWindow and reports failure as
    // 0.
    if (dispatch(w, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(w->hwnd);
        return 0;
    }
    // Showing comes after WM_CREATE so the procedure has set itself up before the first show and
    // paint messages.
    if (gui && (params.style & WS_VISIBLE) && w->widget) w->widget->show();
    return w->hwnd;
}

QWidget* windowWidget(HWND hwnd) {
    auto w = findWindow(hwnd);
    if (!w || !w->gui || !isGuiThread()) return nullptr;
    return w->widget;
}

std::shared_ptr<PixelStore> windowBackBuffer(HWND hwnd) {
    auto w = findWindow(hwnd);
    if (!w || !w->gui || w->destroyed) return nullptr;
    // The buffer is shared, so a surface holding it keeps it alive after the window is destroyed.
    return w->backBuffer;
}

HWND windowFromWidget(const QWidget* widget) {
    // Host widgets and widgets of destroyed windows give 0.
    auto* native = dynamic_cast<const NativeWidget*>(widget);
    if (!native || native->window()->destroyed) return 0;
    return native->window()->hwnd;
}

namespace detail {

// Calls the procedure for a queued message only when the caller owns the window; otherwise returns
// false and leaves result untouched.
bool dispatchOwned(const MSG& msg, LRESULT* result) {
    auto w = findWindow(msg.hwnd);
    if (!w || !ownedByCaller(*w)) return false;
    *result = dispatch(w, msg.message, msg.wParam, msg.lParam);
    return true;
}

// Marks the window destroyed without sending WM_DESTROY, so later dispatches are dropped, and
// removes the handle even when the lookup failed.
void dropWindow(HWND hwnd) {
    if (auto w = findWindow(hwnd)) {
        w->destroying = true;
        w->destroyed = true;
    }
    table().remove(hwnd);
}

}  // namespace detail
}  // namespace nvr

using namespace nvr;

// The widget is hidden at once but deleted later, so it is not freed while a Qt handler up the
// stack (closeEvent, WM_CLOSE, DefWindowProc) still uses it; its destructor then skips
// destroyTree.
BOOL DestroyWindow(HWND hwnd) {
    auto w = findWindow(hwnd);
    if (!w || w->desktop || !ownedByCaller(*w)) return FALSE;
    QWidget* widget = nullptr;
    {
        std::lock_guard lock(w->postMutex);
        widget = w->widget;
    }
    destroyTree(w);
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return findWindow(hwnd) ? TRUE : FALSE; }

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // hwnd 0 turns the call into a thread message for the calling thread.
    if (hwnd == 0) return PostThreadMessage(GetCurrentThreadId(), msg, wParam, lParam);
    auto w = findWindow(hwnd);
    if (!w || w->desktop || w->destroyed) return FALSE;
    if (w->gui) {
        // Holding postMutex keeps the widget's destructor from clearing the pointer between the
        // check and the post.
        std::lock_guard lock(w->postMutex);
        if (!w->widget) return FALSE;
        postToGuiThread<PostedMessageEvent>(w->widget, msg, wParam, lParam);
        return TRUE;
    }
    // Worker windows post into the owner thread's queue, and fail when that thread has no queue.
    auto queue = detail::queueOf(w->ownerThread);
    if (!queue) return FALSE;
    queue->post(MSG{hwnd, msg, wParam, lParam, 0, {}});
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = findWindow(hwnd);
    // A window of another thread returns 0 without its procedure being called.
    if (!w || w->desktop || !ownedByCaller(*w)) return 0;
    return dispatch(w, msg, wParam, lParam);
}

// Every message returns 0; only WM_CLOSE has an effect.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    auto w = findWindow(hwnd);
    if (!w) return 0;
    // The process id reported is always 1.
    if (processId) *processId = 1;
    return w->ownerThread;
}

namespace {
// The widget of a GUI window the caller may change, or null.
NativeWidget* ownWidget(const WindowRef& w) {
    // Null for worker windows and the desktop, whose gui is false, and for windows of other
    // threads.
    if (!w || !w->gui || !ownedByCaller(*w)) return nullptr;
    return w->widget;
}
}  // namespace

// The desktop reports desktopRect; other threads get the rectangle last cached on the GUI thread.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    auto w = findWindow(hwnd);
    if (!w || !rect) return FALSE;
    // On the owning thread the rectangle is read afresh: a host's top-level widget may have
    // moved without telling the windows inside it (a platform that adds its frame when the
    // widget is first shown), and a cached rectangle would then be off by that much.
    if (NativeWidget* widget = ownWidget(w)) widget->cacheRect();
    *rect = w->desktop ? desktopRect() : w->rect();
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    RECT r;
    if (!rect || !GetWindowRect(hwnd, &r)) return FALSE;
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    RECT r;
    if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
    // The client origin is the window origin, so point (10,10) in a window at (100,50) becomes
    // (110,60).
    pt->x += r.left;
    pt->y += r.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    RECT r;
    if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
    pt->x -= r.left;
    pt->y -= r.top;
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    auto w = findWindow(hwnd);
    NativeWidget* widget = ownWidget(w);
    if (!widget) return FALSE;
    // Negative sizes clamp to 0; the cache is refreshed at once rather than waiting for Qt's move
    // and resize events.
    widget->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    widget->refreshGeometry();
    if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto w = findWindow(hwnd);
    NativeWidget* widget = ownWidget(w);
    if (!widget) return FALSE;
    // Z-order applies only to top-level widgets: HWND_TOPMOST and HWND_NOTOPMOST toggle the
    // stay-on-top hint, any other value raises the widget.
    if (!(flags & SWP_NOZORDER) && widget->isWindow()) {
        if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
            widget->setWindowFlag(Qt::WindowStaysOnTopHint, insertAfter == HWND_TOPMOST);
        else
            widget->raise();
    }
    // The window rectangle is the client rectangle (no non-client area): place the widget's
    // geometry, never its frame, which a top-level widget may have on some platforms.
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        QRect geometry = widget->geometry();
        if (!(flags & SWP_NOMOVE)) geometry.moveTo(x, y);
        if (!(flags & SWP_NOSIZE)) geometry.setSize(QSize(std::max(cx, 0), std::max(cy, 0)));
        widget->setGeometry(geometry);
    }
    if (flags & SWP_SHOWWINDOW) widget->show();
    widget->refreshGeometry();
    return TRUE;
}

LONG GetWindowLong(HWND hwnd, int index) {
    auto w = findWindow(hwnd);
    // Only GWL_STYLE is stored; it is atomic, so any thread may read it.
    if (!w || w->desktop || index != GWL_STYLE) return 0;
    return static_cast<LONG>(w->style.load());
}

namespace {

// The window hints a top-level window's frame styles stand for.
Qt::WindowFlags frameFlags(DWORD style, Qt::WindowFlags now) {
    // Example: WS_POPUP alone gives Window, CustomizeWindowHint and FramelessWindowHint; of the
    // current flags only stay-on-top survives.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    flags |= now & Qt::WindowStaysOnTopHint;
    // Both WS_CAPTION bits must be set for a title bar.
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    if ((style & WS_POPUP) && !(style & (WS_CAPTION | WS_THICKFRAME)))
        flags |= Qt::FramelessWindowHint;
    return flags;
}

}  // namespace

LONG SetWindowLong(HWND hwnd, int index, LONG newLong) {
    auto w = findWindow(hwnd);
    if (!w || w->desktop || index != GWL_STYLE || !ownedByCaller(*w)) return 0;
    const DWORD style = static_cast<DWORD>(newLong);
    // The style is stored before the widget check, so child and worker windows keep the bits for
    // GetWindowLong.
    const LONG previous = static_cast<LONG>(w->style.exchange(style));
    NativeWidget* widget = ownWidget(w);
    if (!widget || !widget->isWindow()) return previous;
    // The hints go to the window system as they are: a style change neither hides nor shows
    // the window (QWidget::setWindowFlags would take it down and show it again, and its
    // children would see a show they never asked for).
    const Qt::WindowFlags flags = frameFlags(style, widget->windowFlags());
    widget->overrideWindowFlags(flags);
    if (QWindow* native = widget->windowHandle()) native->setFlags(flags);
    // Without WS_THICKFRAME the widget is fixed at its current size; setting the style again lifts
    // those limits.
    if (style & WS_THICKFRAME) {
        widget->setMinimumSize(0, 0);
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        widget->setFixedSize(widget->size());
    }
    widget->refreshGeometry();
    return previous;
}

BOOL ShowWindow(HWND hwnd, int command) {
    auto w = findWindow(hwnd);
    NativeWidget* widget = ownWidget(w);
    if (!widget) return FALSE;
    // Returns whether the window was visible before this call, not whether the command succeeded.
    const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    switch (command) {
        case SW_HIDE:
            widget->hide();
            break;
        case SW_SHOWMAXIMIZED:
            widget->showMaximized();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            widget->showMinimized();
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            // showNormal applies only to top-level widgets; a child is simply shown.
            if (widget->isWindow())
                widget->showNormal();
            else
                widget->show();
            break;
        default:
            widget->show();
            break;
    }
    widget->refreshGeometry();
    return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
    auto w = findWindow(hwnd);
    if (!w) return FALSE;
    // The desktop always counts as visible; other windows report the cached flag.
    if (w->desktop) return TRUE;
    std::lock_guard lock(w->geometryMutex);
    return w->visible ? TRUE : FALSE;
}

HWND SetParent(HWND child, HWND newParent) {
    auto w = findWindow(child);
    NativeWidget* widget = ownWidget(w);
    if (!widget) return 0;
    QWidget* parentWidget = nullptr;
    HWND parentHandle = 0;
    if (newParent != 0) {
        auto p = findWindow(newParent);
        if (!p) return 0;
        if (!p->desktop) {
            parentWidget = ownWidget(p);
            if (!parentWidget) return 0;
            parentHandle = newParent;
        }
    }
    // A window with no parent reports the desktop as its previous parent.
    const HWND previous = w->parent ? w->parent : desktopWindow()->hwnd;
    // Reparenting hides the widget in Qt, so a widget that was not explicitly hidden is shown
    // again afterwards.
    const bool wasShown = !widget->isHidden();
    widget->setParent(parentWidget);
    w->parent = parentHandle;
    if (wasShown) widget->show();
    widget->refreshGeometry();
    return previous;
}

HWND GetParent(HWND hwnd) {
    auto w = findWindow(hwnd);
    return w ? w->parent : 0;
}

HWND GetDesktopWindow() { return desktopWindow()->hwnd; }

HWND SetActiveWindow(HWND hwnd) {
    auto w = findWindow(hwnd);
    NativeWidget* widget = ownWidget(w);
    if (!widget) return 0;
    // The previous window is 0 when nothing was active or the active widget is not one of these
    // windows.
    QWidget* previous = QApplication::activeWindow();
    widget->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
    return previous ? windowFromWidget(previous) : 0;
}

HWND SetFocus(HWND hwnd) {
    auto w = findWindow(hwnd);
    NativeWidget* widget = ownWidget(w);
    if (!widget) return 0;
    QWidget* previous = QApplication::focusWidget();
    widget->setFocus(Qt::OtherFocusReason);
    return previous ? windowFromWidget(previous) : 0;
}

// The rectangle is ignored and the whole window repaints; erase is only ever set here, so an
// earlier erase request survives a later call without it.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    auto w = findWindow(hwnd);
    if (!w || !w->gui || w->destroyed) return FALSE;
    if (erase) w->erase = true;
    w->needsPaint = true;
    requestPresent(*w);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = findWindow(hwnd);
    NativeWidget* widget = ownWidget(w);
    if (!widget) return FALSE;
    // Repaints synchronously only when a paint is pending; otherwise nothing happens.
    if (w->needsPaint) widget->repaint();
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    auto w = findWindow(hwnd);
    if (!w || !paint || !w->gui || !ownedByCaller(*w)) return 0;
    // Inside WM_PAINT this returns the paint DC; outside, a new DC over the back buffer that
    // EndPaint releases.
    paint->hdc = w->paintDC ? w->paintDC : GetDC(hwnd);
    paint->fErase = FALSE;
    GetClientRect(hwnd, &paint->rcPaint);
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    auto w = findWindow(hwnd);
    if (!w || !paint) return FALSE;
    // Only a DC that BeginPaint got from GetDC is released; the paint DC is deleted by paintEvent.
    if (paint->hdc != w->paintDC) ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (hwnd == 0) {
        // hwnd 0 gives a DC over a fresh 1 by 1 buffer, one 32-bit pixel per row.
        return createStoreDC(std::make_shared<PixelStore>(1, 1, QImage::Format_RGB32, 4, false));
    }
    auto w = findWindow(hwnd);
    if (!w || !w->gui || !w->backBuffer) return 0;
    return createStoreDC(w->backBuffer);
}

// Returns 1 when the DC was deleted, 0 otherwise.
int ReleaseDC(HWND, HDC hdc) { return DeleteDC(hdc) ? 1 : 0; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, void*) {
    auto w = findWindow(hwnd);
    // The value returned is id, or 1 when id is 0.
    if (!w || w->desktop || !ownedByCaller(*w) || w->destroyed) return 0;
    if (!w->gui) {
        auto queue = detail::queueOf(w->ownerThread);
        if (!queue) return 0;
        queue->setTimer(hwnd, id, elapseMs);
        return id ? id : 1;
    }
    // operator[] creates the slot if needed; assigning a new QTimer deletes an existing one, so
    // setting an id again restarts it.
    auto& timer = w->timers[id];
    if (elapseMs == 0) {
        timer.reset();  // an interval of 0 never fires
        return id ? id : 1;
    }
    timer = std::make_unique<QTimer>();
    std::weak_ptr<WindowObject> weak = w;
    // The lambda holds a weak reference because the window owns its timers; once the window is
    // destroyed, dispatch drops the WM_TIMER.
    QObject::connect(timer.get(), &QTimer::timeout, [weak, id] {
        if (auto window = weak.lock()) dispatch(window, WM_TIMER, id, 0);
    });
    timer->start(static_cast<int>(elapseMs));
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto w = findWindow(hwnd);
    if (!w || !ownedByCaller(*w)) return FALSE;
    if (!w->gui) {
        auto queue = detail::queueOf(w->ownerThread);
        return queue && queue->killTimer(hwnd, id) ? TRUE : FALSE;
    }
    // Erasing the entry deletes the QTimer and stops it.
    return w->timers.erase(id) > 0 ? TRUE : FALSE;
}

namespace nvr {

void runModalInputLoop(const std::function<bool(UINT vk)>& onInput) {
    // Filters every application event for the length of the nested loop, then is removed once exec
    // returns.
    class Filter : public QObject {
    public:
        Filter(QEventLoop& loop, const std::function<bool(UINT)>& onInput)
            : loop_(loop), onInput_(onInput) {}

    protected:
        // Key presses pass their virtual key (0 for unmapped keys) and mouse presses and
        // deactivation pass 0; these events are always consumed, whatever onInput returns.
        bool eventFilter(QObject*, QEvent* e) override {
            switch (e->type()) {
                case QEvent::KeyPress:
                    if (!onInput_(virtualKey(static_cast<QKeyEvent*>(e)))) loop_.quit();
                    return true;
                case QEvent::MouseButtonPress:
                case QEvent::ApplicationDeactivate:
                    if (!onInput_(0)) loop_.quit();
                    return true;
                default:
                    return false;
            }
        }

    private:
        QEventLoop& loop_;
        // A reference to the caller's function, valid because the filter lives only within this
        // call.
        const std::function<bool(UINT)>& onInput_;
    };
    // Without an application the call returns at once and onInput is never called.
    if (!qApp) return;
    QEventLoop loop;
    Filter filter(loop, onInput);
    qApp->installEventFilter(&filter);
    // Qt ends every outer loop on the application's quit as well, so it is never swallowed here.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&filter);
}

}  // namespace nvr
