/*
 * Implements the shared playback-form test steps on top of FormPage's read, readInt, click and
 * waitFor. Frame counts are sampled per pane into a baseline first, then polled until the expected
 * growth shows or the wait times out. Dialogs are answered by a 20 ms timer that scans the
 * top-level windows, so onDialog must be armed before the click that opens the modal dialog, and
 * the timer deletes itself after its one action. The day, split and hour steps chain, each
 * asserting the one before it, so a fatal failure stops the chain.
 */
#include "forms/playback/tests/form_steps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "forms/playback/pane_pacer.h"

namespace reeldesk::testing {

std::vector<int> frames(FormPage& form, int panes) {
    std::vector<int> n;
    for (int i = 0; i < panes; ++i) n.push_back(form.readInt("frames:" + std::to_string(i)));
    return n;
}

// Walks n's length and indexes base alike, so base needs at least as many entries. With n {12,15},
// base {2,5} and more 10, both pass; {11,15} fails on the first.
bool allAtLeast(const std::vector<int>& n, const std::vector<int>& base, int more) {
    for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] < base[i] + more) return false;
    return true;
}

// The baseline is read once before waiting, so frames shown before the call never count; ms only
// limits how long waitFor polls.
bool advances(FormPage& form, int panes, int more, int ms) {
    const auto start = frames(form, panes);
    return form.waitFor([&] { return allAtLeast(frames(form, panes), start, more); }, ms);
}

// Both conditions must hold at the same poll: the suspended flag reads exactly "0" and every pane
// shows 10 new frames, within two minutes.
bool playsOn(FormPage& form, int panes) {
    const auto start = frames(form, panes);
    return form.waitFor(
        [&] { return form.read("suspended") == "0" && allAtLeast(frames(form, panes), start, 10); },
        120000);
}

namespace {

std::string listed(const std::vector<int>& n) {
    std::string out;
    for (std::size_t i = 0; i < n.size(); ++i) out += (i ? "," : "") + std::to_string(n[i]);
    return out;
}

}  // namespace

::testing::AssertionResult holdsStill(FormPage& form, int panes, int ms) {
    const auto held = frames(form, panes);
    // A predicate that never holds makes waitFor just run the event loop for the whole ms, giving
    // the panes every chance to draw.
    form.waitFor([] { return false; }, ms);
    const auto later = frames(form, panes);
    if (later == held) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "frames " << listed(held) << " became " << listed(later) << " in " << ms << " ms";
}

::testing::AssertionResult staysPaused(FormPage& form, int panes) {
    // The first 300 ms let events already queued by the pause settle; frames shown then are not
    // counted, only those in the 600 ms after.
    form.waitFor([] { return false; }, 300);
    if (auto still = holdsStill(form, panes, 600); !still)
        return ::testing::AssertionFailure()
               << "a paused form started playing: " << still.message();
    if (form.readInt("state") != reeldesk::PLAYBACKSTATE_PAUSE)
        return ::testing::AssertionFailure() << "state " << form.read("state") << ", not paused";
    return ::testing::AssertionSuccess();
}

// A non-empty className matches by class and ignores name; otherwise the object name must equal
// name exactly. Only visible windows match, and the timer is stopped before act runs, so a nested
// event loop inside act cannot fire it again.
void onDialog(const char* name, std::function<void(QWidget*)> act, const char* className) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    // Strings are copied into the lambda because the const char* arguments need not outlive this
    // call.
    const std::string wanted = name, cls = className;
    QObject::connect(poll, &QTimer::timeout, [poll, act, wanted, cls] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const bool match =
                !cls.empty() ? w->inherits(cls.c_str()) : w->objectName().toStdString() == wanted;
            if (match && w->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(w);
                return;
            }
        }
    });
    poll->start();
}

void clickChild(QWidget* dialog, const char* name) {
    auto* b = dialog->findChild<QAbstractButton*>(name);
    // ASSERT_NE returns only from this void function, so a caller must wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop.
    ASSERT_NE(b, nullptr) << name;
    b->click();
}

void answerNextMessageBox(std::vector<std::string>* texts) {
    onDialog(
        "",
        [texts](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            if (texts) texts->push_back(message ? message->text().toStdString() : std::string());
            // findChild without a name returns the first button found, and that one is clicked; a
            // box without buttons is left open.
            if (auto* ok = box->findChild<QAbstractButton*>()) ok->click();
        },
        "QMessageBox");
}

std::filesystem::path emptyScratchFolder(const std::string& name) {
    // An unset or empty variable falls back to the temporary folder, where the process id keeps
    // concurrent runs apart.
    const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
    const std::filesystem::path folder =
        scratch && *scratch
            ? std::filesystem::path(scratch) / name
            : std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    // Removing first clears whatever an earlier run left, so the returned folder starts empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void waitForCalendar(FormPage& form) {
    ASSERT_TRUE(form.opened());
    ASSERT_TRUE(form.waitFor([&] { return !form.read("dates").empty(); }));
}

void showRecordingDay(FormPage& form) {
    ASSERT_NO_FATAL_FAILURE(waitForCalendar(form));
    // "261213" is the yymmdd text for 2026-12-13; the step passes only once the hour list reads
    // 14:00.
    ASSERT_EQ(form.click("date", "261213"), S_OK);
    ASSERT_TRUE(form.waitFor([&] { return form.read("hours") == "14:00"; })) << form.read("hours");
}

// Each split click steps the mode once, so the loop clicks until the form reports the wanted pane
// count.
void setSplit(FormPage& form, int panes) {
    while (form.readInt("split") != panes) ASSERT_EQ(form.click("split"), S_OK);
}

void startHour(FormPage& form, int panes, const std::string& cameras) {
    ASSERT_NO_FATAL_FAILURE(showRecordingDay(form));
    ASSERT_NO_FATAL_FAILURE(setSplit(form, panes));
    ASSERT_EQ(form.click("cameras", cameras), S_OK);
    ASSERT_EQ(form.click("hour", "14"), S_OK);
}

void playCamerasOneAndTwo(FormPage& form) {
    ASSERT_NO_FATAL_FAILURE(startHour(form, 4, "1,2"));
    // Only the first two panes are checked, the ones showing cameras 1 and 2.
    ASSERT_TRUE(advances(form, 2, 10));
}

void playOneCamera(FormPage& form) {
    ASSERT_NO_FATAL_FAILURE(startHour(form, 1, "1"));
    ASSERT_TRUE(playsOn(form, 1));
}

}  // namespace reeldesk::testing
