// Steps the playback form's tests share: the panes' frame counts and whether they play on or hold
// still, the modal dialogs the form runs inside a click answered as a user would, a scratch
// folder, and the steps from the opened form to panes playing the recordings' day.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "forms/playback/tests/reeldesk_fixture.h"

namespace reeldesk::testing {

// The frames each of the first `panes` panes has shown.
std::vector<int> frames(FormPage& form, int panes);
// Every count of `n` at least `more` above the one in `base`.
bool allAtLeast(const std::vector<int>& n, const std::vector<int>& base, int more);
// True once each of the first `panes` panes has shown `more` frames beyond what it had shown when
// asked (`ms` bounds a hang only).
bool advances(FormPage& form, int panes, int more, int ms = 120000);
// Playback goes on: the panes are no longer suspended and each of the first `panes` shows 10
// frames more.
bool playsOn(FormPage& form, int panes);
// The first `panes` panes show no new frame during `ms` of the event loop.
::testing::AssertionResult holdsStill(FormPage& form, int panes, int ms);
// A paused form stays paused: after a moment to settle the panes hold still and the state is
// still PAUSE.
::testing::AssertionResult staysPaused(FormPage& form, int panes);

// Runs `act` on the top-level window named `name` (or of class `className`) once it shows (the
// form runs its dialogs modally inside the click).
void onDialog(const char* name, std::function<void(QWidget*)> act, const char* className = "");
// Clicks the button `name` of `dialog` (a test failure when there is none).
void clickChild(QWidget* dialog, const char* name);
// Answers the next message box with its first button.
void answerNextMessageBox(std::vector<std::string>* texts = nullptr);

// An empty folder `name` in the test's scratch folder ($SUITE_TEST_SCRATCH; without it, the
// temporary folder with the process id added to the name).
std::filesystem::path emptyScratchFolder(const std::string& name);

// Steps that assert (run them under ASSERT_NO_FATAL_FAILURE); each takes the ones before it.
// The form opened and its calendar lists the recorded days.
void waitForCalendar(FormPage& form);
// 2026-12-13 picked: the hour list shows the recordings' hour, 14:00.
void showRecordingDay(FormPage& form);
// Split mode stepped on until the form shows `panes` panes.
void setSplit(FormPage& form, int panes);
// 2026-12-13 in `panes` panes showing `cameras` ("1,2"), hour 14 clicked (its frames not waited
// for).
void startHour(FormPage& form, int panes, const std::string& cameras);
// 2026-12-13, four panes, cameras 1 and 2 at 14:00, played until both showed 10 frames.
void playCamerasOneAndTwo(FormPage& form);
// 2026-12-13, one pane, camera 1 at 14:00, playing on.
void playOneCamera(FormPage& form);

}  // namespace reeldesk::testing
