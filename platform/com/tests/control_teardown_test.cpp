// A control's window is destroyed while the whole control still lives: its
// controlWindowDestroyed() hook runs before any member of the control is destroyed, whether or
// not the control's own FinalRelease destroys the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "platform/com/com.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "com_teardown_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

struct Trace {
    int hooks = 0;
    bool memberAliveAtHook = false;
    bool destroyed = false;
};

// A member whose destructor marks the trace: the hook must see it alive.
struct Member {
    Trace* trace;
    bool alive = true;
    ~Member() {
        alive = false;
        trace->destroyed = true;
    }
};

template <bool kOwnFinalRelease>
class TeardownControl
    : public nvr::ComObject<TeardownControl<kOwnFinalRelease>,
                            nvr::OleControlImpl<TeardownControl<kOwnFinalRelease>>> {
public:
    explicit TeardownControl(Trace* trace) : member_{trace} {}
    QWidget* createControlWindow(QWidget* parent) { return new QWidget(parent); }
    void controlWindowDestroyed() {
        ++member_.trace->hooks;
        member_.trace->memberAliveAtHook = member_.alive && !member_.trace->destroyed;
    }
    // A control whose FinalRelease does other work and leaves the window to the base.
    void FinalRelease() requires kOwnFinalRelease {}

private:
    Member member_;
};

template <class Control>
void releaseWhileActive(Trace& trace) {
    QWidget parent;
    nvr::ComPtr<Control> control;
    ASSERT_EQ(Control::create(control, &trace), S_OK);
    RECT pos{0, 0, 40, 30};
    ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, &parent, &pos), S_OK);
    ASSERT_NE(control->controlWidget(), nullptr);
    control.reset();
    EXPECT_TRUE(parent.findChildren<QWidget*>().isEmpty());
}

TEST(ControlTeardown, TheWindowGoesBeforeTheControlsMembers) {
    app();
    Trace plain;
    releaseWhileActive<TeardownControl<false>>(plain);
    EXPECT_EQ(plain.hooks, 1);
    EXPECT_TRUE(plain.memberAliveAtHook);
    EXPECT_TRUE(plain.destroyed);

    Trace own;
    releaseWhileActive<TeardownControl<true>>(own);
    EXPECT_EQ(own.hooks, 1);
    EXPECT_TRUE(own.memberAliveAtHook);
}

TEST(ControlTeardown, DeactivatingRunsTheHookOnceAndReleaseDoesNotRunItAgain) {
    app();
    Trace trace;
    {
        QWidget parent;
        nvr::ComPtr<TeardownControl<false>> control;
        ASSERT_EQ(TeardownControl<false>::create(control, &trace), S_OK);
        RECT pos{0, 0, 40, 30};
        ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, &parent, &pos),
                  S_OK);
        EXPECT_EQ(control->InPlaceDeactivate(), S_OK);
        EXPECT_EQ(trace.hooks, 1);
        EXPECT_EQ(control->controlWidget(), nullptr);
    }
    EXPECT_EQ(trace.hooks, 1);
}

}  // namespace
