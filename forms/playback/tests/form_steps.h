// Steps the playback form's tests share: the panes' frame counts, the modal dialogs the form runs
// inside a click answered as a user would, and a form playing two cameras.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "forms/playback/tests/reeldesk_fixture.h"

namespace reeldesk::testing {

// The frames each of the first `panes` panes has shown.
std::vector<int> frames(FormPage& form, int panes);
// Every count of `n` at least `more` above the one in `base`.
bool allAtLeast(const std::vector<int>& n, const std::vector<int>& base, int more);

// Runs `act` on the top-level window named `name` (or of class `className`) once it shows (the
// form runs its dialogs modally inside the click).
void onDialog(const char* name, std::function<void(QWidget*)> act, const char* className = "");
// Clicks the button `name` of `dialog` (a test failure when there is none).
void clickChild(QWidget* dialog, const char* name);
// Answers the next message box with its first button.
void answerNextMessageBox(std::vector<std::string>* texts = nullptr);

// 2026-12-13, four panes, cameras 1 and 2 at 14:00, played until both showed 10 frames.
void playCamerasOneAndTwo(FormPage& form);

}  // namespace reeldesk::testing
