// The main window's texts and rules without a window: command ids, which commands are enabled or
// checked in which state, the title, the rate steps, the seek bar's range and the message texts
// (open, signature check, conversion), so that each is tested on its own.
#pragma once

#include <string>

#include "player/media/signature_check.h"

namespace nvr::clip {

inline constexpr const char* kProductTitle = "Clip Viewer";

// Command ids of the menus, the accelerators and the tool bar.
enum CommandId : int {
    kCmdOpen = 57601,
    kCmdCheckSignature = 32300,
    kCmdExit = 57665,
    kCmdToolbar = 59392,
    kCmdSeekBar = 32400,
    kCmdZoomFit = 32500,
    kCmdZoom50 = 32501,
    kCmdZoom100 = 32502,
    kCmdZoom200 = 32503,
    kCmdRendererRgb = 32504,
    kCmdRendererOverlay = 32505,
    kCmdPlayPause = 32600,
    kCmdPlay = 32601,
    kCmdPause = 32602,
    kCmdStop = 32603,
    kCmdBackward = 32604,
    kCmdForward = 32605,
    kCmdDecreaseRate = 32606,
    kCmdIncreaseRate = 32607,
    kCmdCapture = 57604,
    kCmdConvert = 32700,
    kCmdImageEnhance = 32801,
    kCmdAbout = 57664,
};

// The player's states as the state listener tells them.
enum PlayerState : int { kNoMedia = 0, kStopped = 1, kPlaying = 2, kPaused = 3 };

// What the enable and check rules look at.
struct WindowStatus {
    std::string path;  // the file kept from the last successful open
    int state = kNoMedia;
    int rate = 0;  // rate index: 0 1x, 1 0.25x, 2 0.5x, 3 2x, 4 4x
    bool backward = false;
    bool soundOnly = false;  // the media has no video: it plays at 1x forward only
    bool toolbarVisible = true;
    bool seekBarVisible = true;
    double zoom = 0;
    int renderer = 1;
};

struct CommandState {
    bool enabled = true;
    bool checked = false;
};

CommandState commandState(int id, const WindowStatus& status);
// The Play/Pause item's text: "&Pause\tCtrl+P" while playing, else "&Play\tCtrl+P".
std::string playPauseText(int state);

// The text after the last slash or backslash, or the whole path.
std::string fileNameOf(const std::string& path);
// The last four characters, lower-cased, are ".kv3".
bool isKv3Path(const std::string& path);
// The path without its last three characters, followed by "avi".
std::string defaultAviName(const std::string& path);

// "Clip Viewer", or "Clip Viewer - NAME" with " [playing RATE[ backward]]" or " [pause]".
std::string titleText(const std::string& path, int state, int rate, bool backward);

// Rate index steps: 0.25x <- 0.5x <- 1x -> 2x -> 4x; the ends stay.
int slowerRate(int rate);
int fasterRate(int rate);

// The seek bar after a media-opened event: range 0..duration, page duration / 10 (at least 1),
// enabled; a duration of 0 gives position 0 and a disabled bar.
struct SeekBarRange {
    int maximum = 0;
    int page = 10;
    bool enabled = false;
};
SeekBarRange seekBarRange(int durationSeconds);

enum class MessageIcon { kInformation, kWarning, kError, kQuestion };

struct Message {
    std::string text;
    MessageIcon icon = MessageIcon::kInformation;
};

Message openFailedMessage(const std::string& path);
Message signatureMessage(const SignatureReport& report, const std::string& path);
Message convertMessage(int result, const std::string& source, const std::string& destination);
// Asked before a capture or an AVI replaces an existing file.
Message replaceQuestion(const std::string& path);

inline const char* kCaptureUnavailable = "Unable to capture frame currently!";
inline const char* kCaptureFailed = "Capturing frame failed!";
// The play stopped because memory could not be had (no end of the file).
inline const char* kOutOfMemoryWhilePlaying = "Insufficient memory to play on!";
// The video ended without one picture that decodes: the window has nothing to show.
inline const char* kNoPictureDecoded = "No picture of the file can be decoded!";

}  // namespace nvr::clip
