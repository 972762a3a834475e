/*
 * Turns a WindowStatus snapshot into each command's enabled and checked flags, and builds the
 * window's title, rate steps, seek bar range and message texts as plain strings and values. Two
 * local helpers fill printf-style patterns: format1 takes one string and formatInts takes up to
 * two numbers. commandState calls isKv3Path for the commands that need a .kv3 file. No function
 * here keeps state between calls, so the same arguments always give the same result.
 */
#include "player/clipviewer/clip_text.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "player/avi/avi_converter.h"

namespace nvr::clip {

namespace {

bool playing(const WindowStatus& s) { return s.state == kPlaying; }

// Measures first: snprintf with a null buffer returns the length it would write. That sizes the
// string, and the second call fills it. The + 1 lets the terminating null go into the slot
// std::string keeps after its characters. A negative length gives an empty string.
std::string format1(const char* pattern, const std::string& value) {
    const int size = std::snprintf(nullptr, 0, pattern, value.c_str());
    std::string out(size_t(size > 0 ? size : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, value.c_str());
    return out;
}

// Int is int for codes and types, int64_t for times (with PRId64 in the pattern): a signature
// interval's times run to 2^32 - 1 ms.
template <typename Int>
std::string formatInts(const char* pattern, Int a, Int b = 0) {
    // The output is cut at 255 characters. Both arguments are always passed, and a pattern with
    // one conversion ignores the second. For example, ("Unknown DS type! (%d)", 7) gives "Unknown
    // DS type! (7)".
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

}  // namespace

// Every result starts as enabled and unchecked, and each case changes one field. Ids with no case
// (Open, Exit, Image Enhance, About) keep that default. Zoom is compared exactly against 0, 0.5, 1
// and 2, the values the zoom commands set.
CommandState commandState(int id, const WindowStatus& s) {
    CommandState c;
    switch (id) {
        case kCmdCheckSignature:
        case kCmdConvert:
            c.enabled = isKv3Path(s.path);
            break;
        case kCmdToolbar:
            c.checked = s.toolbarVisible;
            break;
        case kCmdSeekBar:
            c.checked = s.seekBarVisible;
            break;
        case kCmdZoomFit:
            c.checked = s.zoom == 0;
            break;
        case kCmdZoom50:
            c.checked = s.zoom == 0.5;
            break;
        case kCmdZoom100:
            c.checked = s.zoom == 1;
            break;
        case kCmdZoom200:
            c.checked = s.zoom == 2;
            break;
        case kCmdRendererRgb:
            c.checked = s.renderer == 1;
            break;
        case kCmdRendererOverlay:
            c.checked = s.renderer == 0;
            break;
        case kCmdPlayPause:
            c.enabled = s.state != kNoMedia;
            break;
        case kCmdPlay:
            c.enabled = s.state == kStopped || s.state == kPaused;
            break;
        case kCmdPause:
            c.enabled = playing(s);
            break;
        case kCmdStop:
        case kCmdCapture:
            c.enabled = playing(s) || s.state == kPaused;
            break;
        case kCmdForward:
            // Forward is offered only while playing backward, and Backward only while playing
            // forward, so each command turns the direction the other way. Sound-only media keeps
            // both off.
            c.enabled = playing(s) && s.backward && !s.soundOnly;
            break;
        case kCmdBackward:
            c.enabled = playing(s) && !s.backward && !s.soundOnly;
            break;
        // Rate index 1 (0.25x) and index 4 (4x) are the ends of the step chain, so Decrease is off
        // at 1 and Increase is off at 4.
        case kCmdDecreaseRate:
            c.enabled = playing(s) && s.rate != 1 && !s.soundOnly;
            break;
        case kCmdIncreaseRate:
            c.enabled = playing(s) && s.rate != 4 && !s.soundOnly;
            break;
        default:
            break;  // Open, Exit, Image Enhance, About: always
    }
    return c;
}

std::string playPauseText(int state) {
    return state == kPlaying ? "&Pause\tCtrl+P" : "&Play\tCtrl+P";
}

std::string fileNameOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool isKv3Path(const std::string& path) {
    // The check ignores case: "clip.KV3" gives ".kv3" and passes. Paths shorter than four
    // characters fail.
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& ch : tail) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".kv3";
}

std::string defaultAviName(const std::string& path) {
    // Assumes a three-letter extension: "a/clip.kv3" gives "a/clip.avi". A path shorter than three
    // characters becomes just "avi".
    return path.substr(0, path.size() >= 3 ? path.size() - 3 : 0) + "avi";
}

std::string titleText(const std::string& path, int state, int rate, bool backward) {
    std::string title = kProductTitle;
    if (path.empty()) return title;
    title += " - " + fileNameOf(path);
    if (state == kPlaying) {
        // Indexed by rate index, in the same order as WindowStatus::rate. An index out of range
        // shows " 1x". For example, "/x/c.kv3" playing at rate 3 backward gives "Clip Viewer -
        // c.kv3 [playing 2x backward]".
        static const char* const rates[] = {" 1x", " 0.25x", " 0.5x", " 2x", " 4x"};
        title += " [playing";
        title += rate >= 0 && rate < 5 ? rates[rate] : rates[0];
        if (backward) title += " backward";
        title += "]";
    } else if (state == kPaused) {
        title += " [pause]";
    }
    return title;
}

// Indices are not ordered by speed, so the chain is mapped by hand. From 4 it steps 4 to 3 to 0 to
// 2 to 1, then stays at 1. Unknown indices are returned unchanged.
int slowerRate(int rate) {
    switch (rate) {
        case 2:
            return 1;
        case 0:
            return 2;
        case 3:
            return 0;
        case 4:
            return 3;
        default:
            return rate;
    }
}

int fasterRate(int rate) {
    switch (rate) {
        case 1:
            return 2;
        case 2:
            return 0;
        case 0:
            return 3;
        case 3:
            return 4;
        default:
            return rate;
    }
}

// A non-positive duration returns the defaults (maximum 0, page 10, disabled). Otherwise the page
// is a tenth of the duration, at least 1: 25 s gives page 2, and 7 s gives page 1.
SeekBarRange seekBarRange(int durationSeconds) {
    SeekBarRange r;
    if (durationSeconds <= 0) return r;
    r.maximum = durationSeconds;
    r.page = durationSeconds / 10 ? durationSeconds / 10 : 1;
    r.enabled = true;
    return r;
}

Message openFailedMessage(const std::string& path) {
    return {format1("Can't open \"%s\" file!", fileNameOf(path)), MessageIcon::kError};
}

Message signatureMessage(const SignatureReport& report, const std::string& path) {
    const std::string name = fileNameOf(path);
    // Any result other than checked ends here with a one-line warning. Only a checked report goes
    // on to build the three-line detail text below.
    switch (report.result) {
        case kSignatureChecked:
            break;
        case kSignatureUnreadable:
            return {format1("Can't open \"%s\" file!", name), MessageIcon::kWarning};
        case kSignatureMissing:
            return {format1("No DS on \"%s\" file!", name), MessageIcon::kWarning};
        case kSignatureUnknownType:
            return {formatInts("Unknown DS type! (%d)", report.signature_type),
                    MessageIcon::kWarning};
        default:
            return {formatInts("Unknown error! (%d)", report.result), MessageIcon::kWarning};
    }
    bool failed = false;
    std::string text = " DS type: ";
    if (report.signature_type == kSignatureSha1Dsa) {
        text += "SHA1+DSA\n";
    } else {
        text += formatInts("Unknown (%d)\n", report.signature_type);
        failed = true;
    }
    text += " Headers: ";
    text += report.header_intact ? "OK\n" : "FAILED\n";
    text += "Intervals: ";
    // An empty interval list reads "Unavailable" but does not by itself raise the warning icon.
    if (report.intervals.empty()) {
        text += "Unavailable";
    } else {
        bool allGood = true;
        // Stops at the first broken interval, so only its pts range is shown even when more
        // intervals fail.
        for (const SignatureInterval& interval : report.intervals) {
            if (!interval.intact) {
                text += formatInts("FAILED (pts %" PRId64 "-%" PRId64 ")", interval.first_pts,
                                   interval.last_pts);
                allGood = false;
                failed = true;
                break;
            }
        }
        if (allGood) text += "OK";
    }
    // Information is shown only when the type is known, the headers are intact and no interval
    // failed.
    const bool warn = failed || !report.header_intact;
    return {text, warn ? MessageIcon::kWarning : MessageIcon::kInformation};
}

Message convertMessage(int result, const std::string& source, const std::string& destination) {
    // Results 0 and 2 name the file only; 3 names the whole destination path.
    std::string text =
        aviConvertMessage(result, fileNameOf(source),
                          result == kAviConverted ? fileNameOf(destination) : destination);
    // Covers results for which aviConvertMessage returns no text.
    if (text.empty()) text = "Error occurred during conversion!";
    return {text, result == kAviConverted ? MessageIcon::kInformation : MessageIcon::kWarning};
}

Message replaceQuestion(const std::string& path) {
    // The full path is shown, not only the file name.
    return {format1("\"%s\" already exists.\nDo you want to replace it?", path),
            MessageIcon::kQuestion};
}

}  // namespace nvr::clip
