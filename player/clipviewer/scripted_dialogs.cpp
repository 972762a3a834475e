/*
 * Each dialog call records what was asked in the public fields of ScriptedDialogs and returns the
 * prepared answer. The conversion progress is a small object that counts updates on its owner and
 * asks to abort once the count reaches abortAfterUpdates.
 */
#include "player/clipviewer/scripted_dialogs.h"

namespace nvr::clip {

namespace {

class ScriptedProgress : public ConvertProgress {
public:
    explicit ScriptedProgress(ScriptedDialogs* owner) : owner_(owner) {}
    bool update(uint64_t, uint64_t, uint64_t) override {
        const int n = ++owner_->progressUpdates;
        // With abortAfterUpdates 3, updates 1 and 2 return false, and update 3 and every later one
        // return true; a negative value never aborts.
        return owner_->abortAfterUpdates >= 0 && n >= owner_->abortAfterUpdates;
    }

private:
    ScriptedDialogs* owner_;
};

}  // namespace

void ScriptedDialogs::message(QWidget*, const Message& m) {
    messages.push_back(m);
    if (echo) std::fprintf(echo, "message: %s\n", m.text.c_str());
}

bool ScriptedDialogs::confirmReplace(QWidget*, const std::string& path) {
    replaceAsked.push_back(path);
    return replaceAnswer;
}

std::optional<std::string> ScriptedDialogs::saveFileName(QWidget*, SaveKind kind,
                                                         const std::string& suggested) {
    // A capture save leaves suggestedAvi untouched; only the AVI save records the suggested name.
    if (kind == SaveKind::kCapture) return captureName;
    suggestedAvi = suggested;
    return aviName;
}

bool ScriptedDialogs::chooseCompression(QWidget*, avi::CompressionChoice& choice) {
    ++compressionAsked;
    if (compressionAnswer) choice = compression;
    return compressionAnswer;
}

std::unique_ptr<ConvertProgress> ScriptedDialogs::convertProgress(QWidget*) {
    return std::make_unique<ScriptedProgress>(this);
}

bool ScriptedDialogs::imageEnhance(QWidget*, ImageEnhanceOptions& options) {
    enhancePreset = options;
    if (!enhanceAnswer) return false;
    options = *enhanceAnswer;
    return true;
}

}  // namespace nvr::clip
