/*
 * Exercises the Win32-shaped window layer built on Qt widgets: creation and destruction, posted
 * and sent messages, timers, input translation, painting, cached screen rectangles, frame styles,
 * reparenting, the modal input loop and message boxes. Most tests build a RecordingWindow, whose
 * procedure logs watched messages and their calling thread under a mutex and lets the test answer
 * through onMessage. A test then drives Qt events or Win32 calls and compares the log. Delivery to
 * GUI-thread windows happens on Qt's event loop, so tests that post, invalidate or move call
 * pumpUntil to spin that loop until a condition holds or time runs out.
 */
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window/gdi.h"
#include "platform/window/message_box.h"

namespace {

// Spins the calling thread's Qt event loop in slices of at most 5 ms until done returns true, and
// gives false once more than limitMs has elapsed. A done that is always false turns it into a
// plain timed pump, as the 20 ms pumps below use it. Posted DeferredDelete events are also sent on
// each turn, so objects scheduled with deleteLater are deleted while pumping.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// One recorded message; the defaulted equality lets whole logs be compared with EXPECT_EQ.
struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Message&) const = default;
};

// A window that records the messages it is interested in.
class RecordingWindow {
public:
    // Creates a visible window, a child one when parent is nonzero, whose procedure logs watched
    // messages first. It then lets onMessage answer by returning true with result set, and
    // otherwise falls back to DefWindowProc. The procedure captures this, which is why the
    // destructor destroys the window before the object goes away.
    explicit RecordingWindow(std::vector<UINT> watched, HWND parent = 0,
                             RECT rect = {10, 20, 170, 140})
        : watched_(std::move(watched)) {
        nvr::WindowParams params;
        params.parent = parent;
        params.rect = rect;
        // The default rect {10, 20, 170, 140} gives a 160 by 120 window; WS_CHILD is added only
        // when there is a parent.
        params.style = WS_VISIBLE | (parent ? DWORD{WS_CHILD} : DWORD{0});
        params.proc = [this](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (std::find(watched_.begin(), watched_.end(), msg) != watched_.end()) {
                std::lock_guard lock(mutex_);
                seen_.push_back(Message{msg, wp, lp});
                // The thread id is logged with each message so tests can check that the procedure
                // ran on the GUI thread.
                threads_.push_back(std::this_thread::get_id());
            }
            // A handler that returns true supplies the result and skips DefWindowProc.
            if (onMessage) {
                LRESULT result = 0;
                if (onMessage(h, msg, wp, lp, result)) return result;
            }
            return DefWindowProc(h, msg, wp, lp);
        };
        hwnd = nvr::createWindow(params);
    }
    // IsWindow covers windows a test already destroyed, for instance by deleting the widget.
    ~RecordingWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    // Returns a copy taken under the mutex, since the procedure may append while the test reads.
    std::vector<Message> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
        threads_.clear();
    }
    // The Qt widget behind hwnd, used to inject Qt input and to take screenshots.
    QWidget* widget() { return nvr::windowWidget(hwnd); }

    HWND hwnd = 0;
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> onMessage;

private:
    std::vector<UINT> watched_;
    std::mutex mutex_;
    std::vector<Message> seen_;
    std::vector<std::thread::id> threads_;
};

// Four threads post 300 messages each. The shared lock and counter make lParam 0..1199 follow the
// global posting order, so seen[i].lParam == i proves cross-thread order is kept, and the id check
// proves every call ran on this GUI thread.
TEST(Window, MessagesPostedFromManyThreadsArriveInOrderOnTheGuiThread) {
    RecordingWindow w({WM_USER + 1});
    ASSERT_NE(w.hwnd, 0u);
    constexpr int kPosters = 4;
    constexpr int kEach = 300;
    std::mutex postLock;
    int sequence = 0;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                std::lock_guard lock(postLock);
                EXPECT_TRUE(PostMessage(w.hwnd, WM_USER + 1, 0, sequence++));
            }
        });
    }
    for (auto& t : posters) t.join();
    // Posting only queues the messages; the procedure sees them only while this thread's event
    // loop runs, so pump until all 1200 arrive.
    ASSERT_TRUE(pumpUntil([&] { return w.seen().size() == kPosters * kEach; }));
    const auto seen = w.seen();
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].lParam, static_cast<LPARAM>(i));
    for (auto id : w.threads()) ASSERT_EQ(id, std::this_thread::get_id());
}

// On the owning thread SendMessage calls the procedure at once and returns its answer, 21 * 2 =
// 42. From a worker the call returns 0 without reaching the procedure, which the single log entry
// confirms.
TEST(Window, SendMessageCallsAtOnceOnlyOnTheOwningThread) {
    RecordingWindow w({WM_USER + 2});
    w.onMessage = [](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT& r) {
        if (msg != WM_USER + 2) return false;
        r = static_cast<LRESULT>(wp * 2);
        return true;
    };
    EXPECT_EQ(SendMessage(w.hwnd, WM_USER + 2, 21, 0), 42);
    LRESULT fromWorker = -1;
    std::thread([&] { fromWorker = SendMessage(w.hwnd, WM_USER + 2, 5, 0); }).join();
    EXPECT_EQ(fromWorker, 0);
    EXPECT_EQ(w.seen().size(), 1u);
}

TEST(Window, CreateAndDestroyMessagesReachParentAndChildren) {
    std::vector<std::pair<char, UINT>> log;
    // proc builds a procedure tagged with who; both procedures append to the same log, so the log
    // shows the order across parent and child.
    auto proc = [&log](char who) {
        return [&log, who](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (msg == WM_CREATE || msg == WM_DESTROY) log.emplace_back(who, msg);
            return DefWindowProc(h, msg, wp, lp);
        };
    };
    nvr::WindowParams params;
    params.rect = {0, 0, 100, 100};
    params.proc = proc('p');
    const HWND parent = nvr::createWindow(params);
    params.parent = parent;
    params.style = WS_CHILD | WS_VISIBLE;
    params.proc = proc('c');
    const HWND child = nvr::createWindow(params);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(GetParent(child), parent);
    // Destroying the parent takes the child with it, and posting to the dead child fails. The
    // expected log shows the parent before the child for both creation and destruction.
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(PostMessage(child, WM_USER, 0, 0));
    EXPECT_EQ(log, (std::vector<std::pair<char, UINT>>{
                       {'p', WM_CREATE}, {'c', WM_CREATE}, {'p', WM_DESTROY}, {'c', WM_DESTROY}}));
    // WM_CREATE answering -1 refuses the window.
    params.parent = 0;
    // Only the parent was cleared, so the style still carries WS_CHILD from the child case.
    params.proc = [](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        return msg == WM_CREATE ? -1 : 0;
    };
    EXPECT_EQ(nvr::createWindow(params), 0u);
}

// Destruction from the Qt side: deleting the widget must destroy the HWND and deliver WM_DESTROY
// exactly once.
TEST(Window, DeletingTheWidgetDestroysTheWindow) {
    RecordingWindow w({WM_DESTROY});
    delete w.widget();
    EXPECT_FALSE(IsWindow(w.hwnd));
    EXPECT_EQ(w.seen().size(), 1u);
}

TEST(Window, TimersFireUntilKilledAndZeroNeverFires) {
    RecordingWindow w({WM_TIMER});
    // Timer 7 at 5 ms fires repeatedly, while timer 8 with an elapse of 0 returns its id but never
    // fires, so the three messages awaited come from timer 7.
    EXPECT_EQ(SetTimer(w.hwnd, 7, 5, nullptr), 7u);
    EXPECT_EQ(SetTimer(w.hwnd, 8, 0, nullptr), 8u);
    ASSERT_TRUE(pumpUntil([&] { return w.seen().size() >= 3; }));
    EXPECT_TRUE(KillTimer(w.hwnd, 7));
    // The 30 ms wait lets any WM_TIMER already queued for timer 7 arrive before the log is
    // cleared; the next 50 ms must then stay empty even though timer 8 is still set.
    QTest::qWait(30);
    w.clear();
    QTest::qWait(50);
    EXPECT_TRUE(w.seen().empty());
    EXPECT_TRUE(KillTimer(w.hwnd, 8));
    // Killing an id that was never set reports failure.
    EXPECT_FALSE(KillTimer(w.hwnd, 9));
    // Only the owning thread may set a timer.
    UINT_PTR fromWorker = 1;
    // A refused SetTimer returns 0, hence the nonzero starting value.
    std::thread([&] { fromWorker = SetTimer(w.hwnd, 10, 5, nullptr); }).join();
    EXPECT_EQ(fromWorker, 0u);
}

// A left-button event at (3, 4) with a given time stamp, as the window system delivers it.
void sendMouse(QWidget* widget, QEvent::Type type, ulong timestamp) {
    const QPointF at(3, 4);
    // Press and double click report LeftButton as held and release reports no button. The explicit
    // time stamps make the sequence look like a real double click.
    const bool down = type != QEvent::MouseButtonRelease;
    QMouseEvent e(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                  down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    e.setTimestamp(timestamp);
    QCoreApplication::sendEvent(widget, &e);
}

TEST(Window, InputBecomesMouseAndKeyMessages) {
    // Each case clears the log, injects Qt input and compares the exact messages. wParam carries
    // the MK_ flags of the buttons and modifiers held, lParam packs the client x and y with
    // MAKELPARAM, and keys map to virtual-key codes.
    RecordingWindow w({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
                       WM_RBUTTONDBLCLK, WM_MBUTTONDOWN, WM_KEYDOWN, WM_KEYUP});
    QWidget* widget = w.widget();
    ASSERT_NE(widget, nullptr);
    struct Case {
        std::function<void()> act;
        std::vector<Message> expected;
    };
    // The lParam that key-up messages are expected to carry; key-down messages carry 1.
    const LPARAM up = static_cast<LPARAM>(0xC0000001);
    const Case cases[] = {
        {[&] { QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(12, 34)); },
         {{WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 34)}}},
        {[&] { QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(12, 34)); },
         {{WM_LBUTTONUP, 0, MAKELPARAM(12, 34)}}},
        {[&] { QTest::mousePress(widget, Qt::RightButton, Qt::ShiftModifier, QPoint(5, 6)); },
         {{WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, MAKELPARAM(5, 6)}}},
        {[&] { QTest::mouseRelease(widget, Qt::RightButton, Qt::NoModifier, QPoint(5, 6)); },
         {{WM_RBUTTONUP, 0, MAKELPARAM(5, 6)}}},
        {[&] { QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(7, 8)); },
         {{WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(7, 8)}}},
        // A real double click: press, release, press + double click, release.
        {[&] {
             // Five events give four messages: the second press, followed by a double click with
             // the same time stamp, must come out as a single WM_LBUTTONDBLCLK and not as an extra
             // WM_LBUTTONDOWN.
             sendMouse(widget, QEvent::MouseButtonPress, 1000);
             sendMouse(widget, QEvent::MouseButtonRelease, 1050);
             sendMouse(widget, QEvent::MouseButtonPress, 1100);
             sendMouse(widget, QEvent::MouseButtonDblClick, 1100);
             sendMouse(widget, QEvent::MouseButtonRelease, 1150);
         },
         {{WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4)},
          {WM_LBUTTONUP, 0, MAKELPARAM(3, 4)},
          {WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 4)},
          {WM_LBUTTONUP, 0, MAKELPARAM(3, 4)}}},
        {[&] { QTest::keyClick(widget, Qt::Key_F11); },
         {{WM_KEYDOWN, VK_F11, 1}, {WM_KEYUP, VK_F11, up}}},
        {[&] { QTest::keyClick(widget, Qt::Key_A); }, {{WM_KEYDOWN, 'A', 1}, {WM_KEYUP, 'A', up}}},
    };
    // i numbers the case in a failure message.
    int i = 0;
    for (const Case& c : cases) {
        w.clear();
        c.act();
        EXPECT_EQ(w.seen(), c.expected) << "case " << i++;
    }
}

TEST(Window, PaintDrawsIntoTheBackBufferThatTheWidgetShows) {
    RecordingWindow w({WM_PAINT});
    std::atomic<int> paints{0};
    // Atomic because the handler runs on the GUI thread during pumping while the test body also
    // reads and writes them.
    std::atomic<COLORREF> colour{RGB(255, 0, 0)};
    w.onMessage = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != WM_PAINT) return false;
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(h, &ps);
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(h, &ps);
        ++paints;
        r = 0;
        return true;
    };
    // The first repaint is requested with erase and is checked at pixel (5, 5).
    ASSERT_TRUE(InvalidateRect(w.hwnd, nullptr, TRUE));
    ASSERT_TRUE(pumpUntil([&] { return paints > 0; }));
    QImage shot = w.widget()->grab().toImage();
    // COLORREF keeps red in the low byte, while QImage pixels keep it in bits 16 to 23, so
    // RGB(255, 0, 0) is expected as 0xFF0000 once alpha is masked off.
    EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
    // A worker thread may invalidate; the repaint happens on the GUI thread.
    colour = RGB(0, 0, 255);
    const int before = paints;
    // Invalidating from a worker only requests a repaint; the pump on this thread performs it.
    std::thread([&] { EXPECT_TRUE(InvalidateRect(w.hwnd, nullptr, FALSE)); }).join();
    ASSERT_TRUE(pumpUntil([&] { return paints > before; }));
    shot = w.widget()->grab().toImage();
    // Pixel (100, 100) lies well inside the 160 by 120 window, so this checks that the whole area
    // was repainted.
    EXPECT_EQ(shot.pixel(100, 100) & 0xFFFFFF, 0x0000FFu);
}

TEST(Window, ScreenRectangleIsReadableFromAnyThread) {
    // The child at (5, 6)-(105, 56) is 100 by 50; a worker must read the same screen position as
    // the GUI thread, from the cached rectangle.
    RecordingWindow parent({}, 0, RECT{30, 40, 330, 280});
    RecordingWindow child({}, parent.hwnd, RECT{5, 6, 105, 56});
    RECT fromWorker{};
    std::thread([&] { GetWindowRect(child.hwnd, &fromWorker); }).join();
    RECT here{};
    ASSERT_TRUE(GetWindowRect(child.hwnd, &here));
    EXPECT_EQ(fromWorker.right - fromWorker.left, 100);
    EXPECT_EQ(fromWorker.bottom - fromWorker.top, 50);
    EXPECT_EQ(fromWorker.left, here.left);
    EXPECT_EQ(fromWorker.top, here.top);
    // Moving the parent moves the child's cached rectangle too.
    ASSERT_TRUE(MoveWindow(parent.hwnd, 130, 140, 300, 240, FALSE));
    pumpUntil([] { return false; }, 20);
    RECT moved{};
    std::thread([&] { GetWindowRect(child.hwnd, &moved); }).join();
    EXPECT_EQ(moved.left - here.left, 100);
    EXPECT_EQ(moved.top - here.top, 100);
    RECT client{};
    // The client rectangle is relative to the child, so it starts at (0, 0) and right and bottom
    // equal its 100 by 50 size.
    EXPECT_TRUE(GetClientRect(child.hwnd, &client));
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 50);
}

// Counts the events of the given types that reach a widget.
class EventCounter : public QObject {
public:
    // Installs itself as an event filter on the watched widget and counts matching event types
    // into *count_. It passes every event on, since the base eventFilter returns false.
    EventCounter(QWidget* watched, std::vector<QEvent::Type> types, int* count)
        : QObject(watched), types_(std::move(types)), count_(count) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (std::find(types_.begin(), types_.end(), event->type()) != types_.end()) ++*count_;
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<QEvent::Type> types_;
    int* count_;
};

// A top-level window's frame styles become its window hints, read back as set; a window shown
// stays shown where it was; without a sizing border it keeps its size; another index, a child's
// style and another thread change nothing but what the call may change.
TEST(Window, FrameStylesBecomeWindowHints) {
    RecordingWindow top({});
    ASSERT_NE(top.widget(), nullptr);
    // A known 800 by 600 size, so the size checks after each style change have a fixed value to
    // compare against.
    MoveWindow(top.hwnd, 30, 40, 800, 600, TRUE);
    // A widget inside (a hosted form starts up on each show it gets) sees no show or hide.
    auto* inside = new QWidget(top.widget());
    inside->show();
    int showsAndHides = 0;
    // Counting starts after the first show, so any later Show or Hide would come from a style
    // change.
    EventCounter counter(inside, {QEvent::Show, QEvent::Hide}, &showsAndHides);
    struct Case {
        const char* name;
        DWORD style;
        bool title, menu, minimise, maximise, sizable;
    };
    const Case cases[] = {
        {"caption, menu and minimise box", 0x00CA0040, true, true, true, false, false},
        {"overlapped window", 0x00CF0000, true, true, true, true, true},
        {"cleared", 0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Each style must read back exactly. A style that is not sizable shows up as equal minimum
        // and maximum sizes; the outer size must stay 800 by 600 and the window visible.
        SetWindowLong(top.hwnd, GWL_STYLE, static_cast<LONG>(c.style));
        EXPECT_EQ(static_cast<DWORD>(GetWindowLong(top.hwnd, GWL_STYLE)), c.style) << c.name;
        const Qt::WindowFlags flags = top.widget()->windowFlags();
        EXPECT_EQ(flags.testFlag(Qt::WindowTitleHint), c.title) << c.name;
        EXPECT_EQ(flags.testFlag(Qt::WindowSystemMenuHint), c.menu) << c.name;
        // In every case the close button follows the system menu flag.
        EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), c.menu) << c.name;
        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minimise) << c.name;
        EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), c.maximise) << c.name;
        EXPECT_EQ(top.widget()->minimumSize() == top.widget()->maximumSize(), !c.sizable) << c.name;
        EXPECT_TRUE(top.widget()->isVisible()) << c.name;
        RECT rect{};
        ASSERT_TRUE(GetWindowRect(top.hwnd, &rect));
        EXPECT_EQ(rect.right - rect.left, 800) << c.name;
        EXPECT_EQ(rect.bottom - rect.top, 600) << c.name;
    }
    EXPECT_EQ(showsAndHides, 0) << "a style change showed or hid the window";
    // Index 0 is not GWL_STYLE, so the call returns 0 and the style left by the last case, 0,
    // stays.
    EXPECT_EQ(SetWindowLong(top.hwnd, 0, 5), 0) << "only the style";
    EXPECT_EQ(GetWindowLong(top.hwnd, GWL_STYLE), 0);

    RecordingWindow child({}, top.hwnd, {0, 0, 50, 50});
    // A child's style reads back as RecordingWindow set it; adding a caption must not make the
    // child a top-level window or hide it.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(child.hwnd, GWL_STYLE)), WS_VISIBLE | WS_CHILD);
    SetWindowLong(child.hwnd, GWL_STYLE, static_cast<LONG>(WS_CHILD | WS_VISIBLE | WS_CAPTION));
    EXPECT_FALSE(child.widget()->isWindow());
    EXPECT_TRUE(child.widget()->isVisible());

    LONG fromThread = -1;
    // A worker's SetWindowLong returns 0 and leaves the style unchanged.
    std::thread([&] { fromThread = SetWindowLong(top.hwnd, GWL_STYLE, 0x00CA0040); }).join();
    EXPECT_EQ(fromThread, 0);
    EXPECT_EQ(GetWindowLong(top.hwnd, GWL_STYLE), 0) << "another thread changes nothing";
}

// A child taken out to the screen and put back, as a full-screen view does, several times:
// every placement lands where it was asked, read both as the widget's geometry and through
// GetWindowRect, even though the host's top-level widget got its frame after the windows inside
// it had cached their rectangles.
TEST(Window, ChildOutToTheScreenAndBackLandsWhereAsked) {
    // host is a plain Qt widget. The parent window is embedded in it through parentWidget at y 70
    // with size 320 by 200, and the child covers the parent exactly.
    QWidget host;
    host.setGeometry(40, 50, 400, 300);
    nvr::WindowParams params;
    params.parentWidget = &host;
    params.rect = {0, 70, 320, 270};
    params.style = WS_VISIBLE | WS_CHILD;
    const HWND parent = nvr::createWindow(params);
    params.parentWidget = nullptr;
    params.parent = parent;
    params.rect = {0, 0, 320, 200};
    const HWND child = nvr::createWindow(params);
    ASSERT_NE(child, 0u);
    // host is shown only after both windows exist, so its frame arrives after their rectangles
    // were cached, which is the order this test guards.
    host.show();
    pumpUntil([] { return false; }, 20);
    QWidget* widget = nvr::windowWidget(child);

    // Screen offset of the child within the parent, taken from both cached rectangles; (0, 0)
    // means the child sits at the parent's origin.
    auto offsetInParent = [&] {
        RECT c{}, p{};
        GetWindowRect(child, &c);
        GetWindowRect(parent, &p);
        return QPoint(int(c.left - p.left), int(c.top - p.top));
    };
    ASSERT_EQ(offsetInParent(), QPoint(0, 0));
    struct Placement {
        int x, y, cx, cy;
    };
    for (const Placement& to : {Placement{400, 100, 300, 200}, Placement{600, 450, 200, 150},
                                Placement{100, 100, 600, 400}}) {
        SCOPED_TRACE(testing::Message() << to.x << "," << to.y);
        // Out: the child's client rectangle is exactly the one asked for.
        EXPECT_EQ(SetParent(child, 0), parent);
        // SetParent has just returned the previous parent. The child is now placed topmost in
        // screen coordinates and shown.
        ASSERT_TRUE(SetWindowPos(child, HWND_TOPMOST, to.x, to.y, to.cx, to.cy, SWP_SHOWWINDOW));
        pumpUntil([] { return false; }, 20);
        EXPECT_EQ(widget->geometry(), QRect(to.x, to.y, to.cx, to.cy));
        RECT out{};
        ASSERT_TRUE(GetWindowRect(child, &out));
        // RECT's right and bottom are exclusive while QRect's two-point form is inclusive, hence
        // the minus one.
        EXPECT_EQ(QRect(QPoint(out.left, out.top), QPoint(out.right - 1, out.bottom - 1)),
                  widget->geometry());
        // Back: where it sat, as the parent's rectangle tells it.
        ASSERT_TRUE(SetWindowPos(child, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
        // Topmost was dropped just before; reparenting returns the previous parent, the desktop
        // window, and MoveWindow then restores the child-relative placement.
        EXPECT_EQ(SetParent(child, parent), GetDesktopWindow());
        ASSERT_TRUE(MoveWindow(child, 0, 0, 320, 200, TRUE));
        ShowWindow(child, SW_SHOW);
        pumpUntil([] { return false; }, 20);
        EXPECT_EQ(widget->geometry(), QRect(0, 0, 320, 200));
        EXPECT_EQ(offsetInParent(), QPoint(0, 0));
    }
    DestroyWindow(parent);
}

// The modal loop of a full-screen view serves events until its handler says stop: keys come as
// virtual-key codes, a mouse press as 0, and neither goes further.
TEST(Window, ModalInputLoopRunsUntilTheHandlerSaysStop) {
    // target is where a press would otherwise land; its filter counts presses so the test can show
    // that the loop consumed them.
    QWidget target;
    target.show();
    int pressesSeenByTarget = 0;
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++count;
            return false;
        }
    } counter(pressesSeenByTarget);
    target.installEventFilter(&counter);
    // Keys are sent to qApp rather than to a widget, so the loop has to catch them at application
    // level.
    auto key = [](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(qApp, &e);
    };
    auto press = [&target] {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &e);
    };
    // A hang guard: a loop that missed its input ends on Escape, which no case expects.
    QTimer guard;
    // 10 s is far beyond the 20 to 60 ms the cases need.
    guard.setInterval(10000);
    QObject::connect(&guard, &QTimer::timeout, [&] { key(Qt::Key_Escape); });
    guard.start();

    std::vector<UINT> seen;
    // Timed inputs arrive inside the loop: F11, a press reported as 0, then F1, for which the
    // handler returns false and the loop ends.
    QTimer::singleShot(20, [&] { key(Qt::Key_F11); });
    QTimer::singleShot(40, [&] { press(); });
    QTimer::singleShot(60, [&] { key(Qt::Key_F1); });
    nvr::runModalInputLoop([&](UINT vk) {
        seen.push_back(vk);
        return vk != VK_F1;
    });
    EXPECT_EQ(seen, (std::vector<UINT>{VK_F11, 0, VK_F1}));
    EXPECT_EQ(pressesSeenByTarget, 0);

    seen.clear();
    QTimer::singleShot(20, [&] { press(); });
    // A handler that returns false right away ends the loop after the first input, the press.
    nvr::runModalInputLoop([&](UINT vk) {
        seen.push_back(vk);
        return false;
    });
    EXPECT_EQ(seen, (std::vector<UINT>{0}));
    EXPECT_EQ(pressesSeenByTarget, 0);
}

TEST(Window, MessageBoxHookAnswers) {
    std::vector<std::string> asked;
    // The hook answers every box on any thread: IDNO for MB_YESNO and IDOK otherwise, with the low
    // four bits of type selecting the button set. The previous hook it returns is restored below.
    auto previous = nvr::setMessageBoxHook([&](const nvr::MessageBoxCall& call) {
        asked.push_back(call.caption + ": " + call.text);
        return (call.type & 0x0F) == MB_YESNO ? IDNO : IDOK;
    });
    EXPECT_EQ(MessageBox(0, "Overwrite?", "Save", MB_YESNO | MB_ICONQUESTION), IDNO);
    int fromWorker = 0;
    std::thread([&] { fromWorker = MessageBox(0, "Done", "Save", MB_OK); }).join();
    EXPECT_EQ(fromWorker, IDOK);
    // Captions and texts arrive in call order as "caption: text".
    EXPECT_EQ(asked, (std::vector<std::string>{"Save: Overwrite?", "Save: Done"}));
    nvr::setMessageBoxHook(previous);
    std::thread([&] { fromWorker = MessageBox(0, "x", "y", MB_OK); }).join();
    EXPECT_EQ(fromWorker, 0);  // no dialog off the GUI thread
}

// A message box shown on the GUI thread carries the captions its caller gives (a form in German
// asks "Ja" or "Nein"); the button pressed is still answered by its meaning.
TEST(Window, MessageBoxButtonsTakeTheCallersCaptions) {
    QStringList shown;
    // MessageBox blocks in its own modal loop, so answer reschedules itself with zero-delay timers
    // until the box is the active modal widget.
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {  // not shown yet: look again once the event loop has run
            QTimer::singleShot(0, answer);
            return;
        }
        for (QAbstractButton* button : box->buttons()) shown << button->text();
        // Clicking "Nein" must still yield IDNO, showing that the answer follows the button's role
        // and not its text.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Nein") button->click();
    };
    QTimer::singleShot(0, answer);
    // Only the third and fourth captions are given, and with MB_YESNO the box must show exactly
    // "Ja" and "Nein".
    const int answered = MessageBox(0, "Möchten Sie beenden?", "Meldung", MB_YESNO,
                                    nvr::MessageBoxButtons{"", "", "Ja", "Nein"});
    EXPECT_EQ(answered, IDNO);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Ja", "Nein"}));

    // Without captions the buttons keep their English texts.
    shown.clear();
    answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(0, answer);
            return;
        }
        // Mnemonic ampersands are removed before comparing with "Cancel" and "OK".
        for (QAbstractButton* button : box->buttons()) shown << button->text().remove('&');
        box->button(QMessageBox::Cancel)->click();
    };
    QTimer::singleShot(0, answer);
    EXPECT_EQ(MessageBox(0, "Delete?", "Warning", MB_OKCANCEL), IDCANCEL);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Cancel", "OK"}));
}

}  // namespace
