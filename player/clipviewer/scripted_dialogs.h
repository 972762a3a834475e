// ScriptedDialogs: answers the main window's dialogs from prepared values instead of a user and
// records what was asked. The headless job and the tests use it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "player/clipviewer/clip_dialogs.h"

namespace nvr::clip {

class ScriptedDialogs : public ClipDialogs {
public:
    // Answers.
    std::optional<std::string> openName;
    std::optional<std::string> captureName;
    std::optional<std::string> aviName;
    bool replaceAnswer = false;
    bool compressionAnswer = true;
    avi::CompressionChoice compression;
    int abortAfterUpdates = -1;  // the progress asks to abort at this update (-1: never)
    std::optional<ImageEnhanceOptions> enhanceAnswer;  // none: Cancel
    FILE* echo = nullptr;                              // messages are also printed here

    // What was asked.
    std::vector<Message> messages;
    std::vector<std::string> replaceAsked;
    std::string suggestedAvi;
    int compressionAsked = 0;
    int progressUpdates = 0;
    std::optional<ImageEnhanceOptions> enhancePreset;
    int aboutShown = 0;

    void message(QWidget*, const Message& m) override;
    bool confirmReplace(QWidget*, const std::string& path) override;
    std::optional<std::string> openFileName(QWidget*) override { return openName; }
    std::optional<std::string> saveFileName(QWidget*, SaveKind kind,
                                            const std::string& suggested) override;
    bool chooseCompression(QWidget*, avi::CompressionChoice& choice) override;
    std::unique_ptr<ConvertProgress> convertProgress(QWidget*) override;
    bool imageEnhance(QWidget*, ImageEnhanceOptions& options) override;
    void about(QWidget*) override { ++aboutShown; }
};

}  // namespace nvr::clip
