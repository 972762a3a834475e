// Which changes made in code raise which events, as the forms rely on them.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <memory>

#include "platform/forms/std_controls.h"

using namespace nvr::forms;

namespace {

// One case: the state set first, the value then set in code, and the OnClick count expected.
struct CheckCase {
    bool start;
    bool set;
    int clicks;
};

TEST(ChangeEvents, CheckBoxSetInCodeClicksOnlyOnANewValue) {
    const CheckCase cases[] = {
        {false, true, 1}, {true, false, 1}, {false, false, 0}, {true, true, 0}};
    for (const CheckCase& c : cases) {
        QWidget parent;
        // Owned by parent on the stack, so each round of the loop deletes the box.
        auto* box = new TCheckBox(&parent);
        // Set before OnClick is assigned, so any event raised here is not counted.
        box->SetChecked(c.start);
        int clicks = 0;
        box->OnClick = [&](TObject* sender) {
            EXPECT_EQ(sender, static_cast<TObject*>(box));
            ++clicks;
        };
        box->SetChecked(c.set);
        EXPECT_EQ(clicks, c.clicks) << c.start << " -> " << c.set;
        EXPECT_EQ(box->Checked(), c.set);
    }
}

TEST(ChangeEvents, CheckBoxUserClickRaisesOneClick) {
    QWidget parent;
    auto* box = new TCheckBox(&parent);
    box->SetCaption("Record");
    box->resize(100, 20);
    parent.show();
    int clicks = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    // The click at (5, 10) falls inside the 100 by 20 box; it toggles from unchecked to checked
    // and raises exactly one OnClick.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(box->Checked());
}

struct TrackCase {
    int start;
    int set;
    int changes;
    int position;
};

// Traced cases: {5, 20} clamps to 10, which is a real change from 5, so one event; {10, 11} clamps
// to 10, the current value, so none.
TEST(ChangeEvents, TrackBarChangesOnlyOnARealChange) {
    // Range 0..10: the same position raises nothing, a position outside is clamped first.
    const TrackCase cases[] = {
        {3, 4, 1, 4}, {3, 3, 0, 3}, {10, 11, 0, 10}, {0, -5, 0, 0}, {5, 20, 1, 10},
    };
    for (const TrackCase& c : cases) {
        QWidget parent;
        auto* bar = new TTrackBar(&parent);
        bar->SetMin(0);
        bar->SetMax(10);
        // Set before OnChange is assigned, so reaching the start position is not counted.
        bar->SetPosition(c.start);
        int changes = 0;
        bar->OnChange = [&](TObject*) { ++changes; };
        bar->SetPosition(c.set);
        EXPECT_EQ(changes, c.changes) << c.start << " -> " << c.set;
        EXPECT_EQ(bar->Position(), c.position);
    }
}

TEST(ChangeEvents, TreeSelectAndClearRaiseChange) {
    QWidget parent;
    auto* tree = new TTreeView(&parent);
    // OnChange is assigned only after both nodes exist, so only the steps below are counted.
    auto* day = new QTreeWidgetItem(tree, QStringList{"051203"});
    auto* other = new QTreeWidgetItem(tree, QStringList{"051204"});
    int changes = 0;
    tree->OnChange = [&](TObject*) { ++changes; };

    struct Step {
        std::function<void()> act;
        int changes;  // running total after the step
    };
    // Selecting null counts as a move to no node; Clear after day is selected counts once, and the
    // second Clear finds notified_ already null.
    const Step steps[] = {
        {[&] { tree->SetSelected(day); }, 1},
        {[&] { tree->SetSelected(day); }, 1},  // the same node again: no change
        {[&] { tree->SetSelected(other); }, 2},
        {[&] { tree->SetSelected(nullptr); }, 3},
        {[&] { tree->SetSelected(day); }, 4},
        {[&] { tree->Clear(); }, 5},
        {[&] { tree->Clear(); }, 5},  // nothing was selected any more
    };
    int index = 0;
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(changes, step.changes) << "step " << index;
        ++index;
    }
    EXPECT_EQ(tree->Selected(), nullptr);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}

// TNotifyEvent is a copyable value, so a handler can be saved, swapped for another and put back
// like any field.
TEST(ChangeEvents, SlotsAreDataThatCanBeReplacedAndRestored) {
    QWidget parent;
    auto* box = new TCheckBox(&parent);
    std::vector<std::string> log;
    box->OnClick = [&](TObject*) { log.push_back("form"); };

    TNotifyEvent saved = box->OnClick;                        // read
    box->OnClick = [&](TObject*) { log.push_back("busy"); };  // replace
    box->SetChecked(true);
    box->OnClick = saved;  // restore
    box->SetChecked(false);
    // After it is emptied, SetChecked(true) raises nothing, so the log keeps two entries.
    box->OnClick = nullptr;  // unassigned: nothing raised
    box->SetChecked(true);
    // "busy" comes from the first SetChecked(true), and "form" from SetChecked(false) after the
    // saved handler is restored.
    EXPECT_EQ(log, (std::vector<std::string>{"busy", "form"}));
}

}  // namespace
