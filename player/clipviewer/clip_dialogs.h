// The dialogs the main window asks: message boxes, the replace question, the file dialogs, the
// compression chooser, the conversion's progress with Abort, the image enhance options and the
// About box. The window asks them through this interface so that tests and the headless job
// answer them instead of a user; QtClipDialogs shows the real ones.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "player/avi/video_compressor.h"
#include "player/clipviewer/clip_text.h"

class QWidget;

namespace nvr::clip {

enum class SaveKind { kCapture, kAvi };

// Image Enhance Option: sharpen, and the deinterlace mode (0 none, 1 even only, 2 weave).
struct ImageEnhanceOptions {
    bool sharpen = false;
    int deinterlace = 0;
};

// The conversion's progress; update() returns true when the user asked to abort.
class ConvertProgress {
public:
    virtual ~ConvertProgress() = default;
    virtual bool update(uint64_t done, uint64_t total, uint64_t bytesWritten) = 0;
};

class ClipDialogs {
public:
    virtual ~ClipDialogs() = default;
    virtual void message(QWidget* owner, const Message& message) = 0;
    // True when the file may be replaced.
    virtual bool confirmReplace(QWidget* owner, const std::string& path) = 0;
    virtual std::optional<std::string> openFileName(QWidget* owner) = 0;
    virtual std::optional<std::string> saveFileName(QWidget* owner, SaveKind kind,
                                                    const std::string& suggested) = 0;
    virtual bool chooseCompression(QWidget* owner, avi::CompressionChoice& choice) = 0;
    virtual std::unique_ptr<ConvertProgress> convertProgress(QWidget* owner) = 0;
    // True on OK (the options then hold the dialog's values).
    virtual bool imageEnhance(QWidget* owner, ImageEnhanceOptions& options) = 0;
    virtual void about(QWidget* owner) = 0;
};

// The real dialogs on Qt Widgets.
class QtClipDialogs : public ClipDialogs {
public:
    void message(QWidget* owner, const Message& message) override;
    bool confirmReplace(QWidget* owner, const std::string& path) override;
    std::optional<std::string> openFileName(QWidget* owner) override;
    std::optional<std::string> saveFileName(QWidget* owner, SaveKind kind,
                                            const std::string& suggested) override;
    bool chooseCompression(QWidget* owner, avi::CompressionChoice& choice) override;
    std::unique_ptr<ConvertProgress> convertProgress(QWidget* owner) override;
    bool imageEnhance(QWidget* owner, ImageEnhanceOptions& options) override;
    void about(QWidget* owner) override;
};

}  // namespace nvr::clip
