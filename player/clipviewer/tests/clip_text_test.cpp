// The main window's rules and texts as tables: which command is enabled or checked in which
// state and for which file, the title, the rate steps, the seek bar's range and the messages.
#include "player/clipviewer/clip_text.h"

#include <gtest/gtest.h>

namespace nvr::clip {
namespace {

// Each case is a state, a rate code, a direction and a sound-only flag checked against one
// command. Rate codes run 1 = 0.25x, 2 = 0.5x, 0 = 1x, 3 = 2x, 4 = 4x, so DecreaseRate is off at 1
// or while paused, and IncreaseRate is off at 4.
TEST(ClipText, EnableRulesPerStateAndFile) {
    struct Case {
        int state;
        int rate;
        bool backward;
        int command;
        bool enabled;
        bool soundOnly = false;  // a WAV file: 1x forward only
    };
    // Backward is on only while playing forward, and Forward only while playing backward; a
    // sound-only file keeps Pause and Stop but loses Backward and both rate steps.
    const Case cases[] = {
        {kNoMedia, 0, false, kCmdPlayPause, false},
        {kStopped, 0, false, kCmdPlayPause, true},
        {kNoMedia, 0, false, kCmdPlay, false},
        {kStopped, 0, false, kCmdPlay, true},
        {kPaused, 0, false, kCmdPlay, true},
        {kPlaying, 0, false, kCmdPlay, false},
        {kPlaying, 0, false, kCmdPause, true},
        {kPaused, 0, false, kCmdPause, false},
        {kPlaying, 0, false, kCmdStop, true},
        {kPaused, 0, false, kCmdStop, true},
        {kStopped, 0, false, kCmdStop, false},
        {kPlaying, 0, false, kCmdBackward, true},
        {kPlaying, 0, true, kCmdBackward, false},
        {kPlaying, 0, true, kCmdForward, true},
        {kPlaying, 0, false, kCmdForward, false},
        {kPaused, 0, true, kCmdForward, false},
        {kPlaying, 1, false, kCmdDecreaseRate, false},
        {kPlaying, 2, false, kCmdDecreaseRate, true},
        {kPaused, 2, false, kCmdDecreaseRate, false},
        {kPlaying, 4, false, kCmdIncreaseRate, false},
        {kPlaying, 3, false, kCmdIncreaseRate, true},
        {kPlaying, 0, false, kCmdIncreaseRate, false, true},
        {kPlaying, 0, false, kCmdDecreaseRate, false, true},
        {kPlaying, 0, false, kCmdBackward, false, true},
        {kPlaying, 0, false, kCmdPause, true, true},
        {kPlaying, 0, false, kCmdStop, true, true},
        {kPlaying, 0, false, kCmdCapture, true},
        {kPaused, 0, false, kCmdCapture, true},
        {kStopped, 0, false, kCmdCapture, false},
        {kNoMedia, 0, false, kCmdOpen, true},
        {kNoMedia, 0, false, kCmdImageEnhance, true},
        {kNoMedia, 0, false, kCmdAbout, true},
        {kNoMedia, 0, false, kCmdExit, true},
    };
    // Every case starts from a fresh WindowStatus holding the same KV3 path, so only the listed
    // fields vary; the streamed text names the failing case.
    for (const Case& c : cases) {
        WindowStatus s;
        s.path = "/rec/a.kv3";
        s.state = c.state;
        s.rate = c.rate;
        s.backward = c.backward;
        s.soundOnly = c.soundOnly;
        EXPECT_EQ(commandState(c.command, s).enabled, c.enabled)
            << "command " << c.command << " state " << c.state << " rate " << c.rate
            << (c.soundOnly ? " sound only" : "");
    }
}

// The extension test ignores case and accepts backslash paths; an empty path, a bare "kv3" with no
// dot, or any other extension turns both commands off, even while playing.
TEST(ClipText, CheckAndConvertOnlyForKv3Files) {
    const std::pair<const char*, bool> files[] = {
        {"/r/a.kv3", true},  {"/r/A.KV3", true},  {"C:\\rec\\b.Kv3", true},
        {"/r/a.kv2", false}, {"/r/a.mp4", false}, {"/r/a.wav", false},
        {"", false},         {"kv3", false}};
    for (const auto& [path, enabled] : files) {
        WindowStatus s;
        s.path = path;
        s.state = kPlaying;
        EXPECT_EQ(commandState(kCmdCheckSignature, s).enabled, enabled) << path;
        EXPECT_EQ(commandState(kCmdConvert, s).enabled, enabled) << path;
    }
}

// Only zoom, tool bar and renderer are set, so the seek bar reads as checked from the WindowStatus
// defaults; zoom 0.5 checks the 50% entry alone, and renderer 0 checks the overlay entry.
TEST(ClipText, CheckedStates) {
    WindowStatus s;
    s.zoom = 0.5;
    s.toolbarVisible = false;
    s.renderer = 0;
    EXPECT_FALSE(commandState(kCmdToolbar, s).checked);
    EXPECT_TRUE(commandState(kCmdSeekBar, s).checked);
    EXPECT_FALSE(commandState(kCmdZoomFit, s).checked);
    EXPECT_TRUE(commandState(kCmdZoom50, s).checked);
    EXPECT_FALSE(commandState(kCmdZoom100, s).checked);
    EXPECT_TRUE(commandState(kCmdRendererOverlay, s).checked);
    EXPECT_FALSE(commandState(kCmdRendererRgb, s).checked);
    // The play/pause entry names the action it will take, with the shortcut after a tab: Pause
    // while playing, Play while paused.
    EXPECT_EQ(playPauseText(kPlaying), "&Pause\tCtrl+P");
    EXPECT_EQ(playPauseText(kPaused), "&Play\tCtrl+P");
}

// Only playing shows rate and direction in brackets; paused shows "[pause]" even at rate 4
// backward, stopped and no-media show just the file name, and an empty path gives the bare window
// name.
TEST(ClipText, Titles) {
    struct Case {
        const char* path;
        int state;
        int rate;
        bool backward;
        const char* title;
    };
    const Case cases[] = {
        {"", kPlaying, 0, false, "Clip Viewer"},
        {"/rec/cam1.kv3", kPlaying, 0, false, "Clip Viewer - cam1.kv3 [playing 1x]"},
        {"/rec/cam1.kv3", kPlaying, 1, false, "Clip Viewer - cam1.kv3 [playing 0.25x]"},
        {"/rec/cam1.kv3", kPlaying, 2, true, "Clip Viewer - cam1.kv3 [playing 0.5x backward]"},
        {"/rec/cam1.kv3", kPlaying, 3, false, "Clip Viewer - cam1.kv3 [playing 2x]"},
        {"/rec/cam1.kv3", kPlaying, 4, true, "Clip Viewer - cam1.kv3 [playing 4x backward]"},
        {"/rec/cam1.kv3", kPaused, 4, true, "Clip Viewer - cam1.kv3 [pause]"},
        {"/rec/cam1.kv3", kStopped, 0, false, "Clip Viewer - cam1.kv3"},
        {"C:\\rec\\x.wav", kNoMedia, 0, false, "Clip Viewer - x.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleText(c.path, c.state, c.rate, c.backward), c.title) << c.path;
}

// Steps follow speed rather than code order and stop at the ends: slowerRate(0) is 2 (1x to 0.5x),
// fasterRate(2) is 0 (0.5x to 1x), and 1 and 4 map to themselves in the direction that would pass
// the end.
TEST(ClipText, RateSteps) {
    // 1 = 0.25x, 2 = 0.5x, 0 = 1x, 3 = 2x, 4 = 4x.
    const int slower[] = {2, 1, 1, 0, 3};
    const int faster[] = {3, 2, 0, 4, 4};
    for (int rate = 0; rate < 5; ++rate) {
        EXPECT_EQ(slowerRate(rate), slower[rate]) << rate;
        EXPECT_EQ(fasterRate(rate), faster[rate]) << rate;
    }
}

// The maximum is the duration in seconds, and the page is, in these cases, a tenth of it rounded
// down but at least 1: 95 gives 9, 5 gives 1 rather than 0, and 3600 gives 360. A zero duration
// disables the bar, and its maximum and page are not checked.
TEST(ClipText, SeekBarRanges) {
    struct Case {
        int duration, maximum, page;
        bool enabled;
    };
    const Case cases[] = {{95, 95, 9, true},
                          {5, 5, 1, true},
                          {10, 10, 1, true},
                          {3600, 3600, 360, true},
                          {0, 0, 10, false}};
    for (const Case& c : cases) {
        const SeekBarRange r = seekBarRange(c.duration);
        EXPECT_EQ(r.enabled, c.enabled) << c.duration;
        if (!c.enabled) continue;
        EXPECT_EQ(r.maximum, c.maximum) << c.duration;
        EXPECT_EQ(r.page, c.page) << c.duration;
    }
}

// fileNameOf splits on either slash; defaultAviName swaps the extension, whatever its case, for
// lower-case ".avi" and keeps the folder and stem as they are; the open-failed text quotes only
// the file name.
TEST(ClipText, PathsAndNames) {
    EXPECT_EQ(fileNameOf("/a/b/c.kv3"), "c.kv3");
    EXPECT_EQ(fileNameOf("C:\\rec\\d.kv3"), "d.kv3");
    EXPECT_EQ(fileNameOf("plain"), "plain");
    EXPECT_EQ(defaultAviName("/a/rec.kv3"), "/a/rec.avi");
    EXPECT_EQ(defaultAviName("/a/REC.KV3"), "/a/REC.avi");
    EXPECT_EQ(openFailedMessage("/x/missing.kv3").text, "Can't open \"missing.kv3\" file!");
    EXPECT_EQ(openFailedMessage("/x/missing.kv3").icon, MessageIcon::kError);
}

// A result of 0 yields three lines: type, headers and intervals. Intervals read OK when all pass,
// Unavailable when there are none, and otherwise name only the first failed interval's pts range.
TEST(ClipText, SignatureMessages) {
    auto report = [](int result, int type, bool header, std::vector<SignatureInterval> intervals) {
        SignatureReport r;
        r.result = result;
        r.signature_type = type;
        r.header_intact = header;
        r.intervals = std::move(intervals);
        return r;
    };
    struct Case {
        SignatureReport report;
        const char* text;
        MessageIcon icon;
    };
    // The icon becomes a warning when the headers fail, any interval fails or the type is unknown.
    // Other results give one-line warnings: 2 and 3 quote the file name, 4 quotes the type number,
    // and any other quotes the result number.
    const Case cases[] = {
        {report(0, 17, true, {{0, 960, true}, {1000, 1960, true}}),
         " DS type: SHA1+DSA\n Headers: OK\nIntervals: OK", MessageIcon::kInformation},
        {report(0, 17, true, {}), " DS type: SHA1+DSA\n Headers: OK\nIntervals: Unavailable",
         MessageIcon::kInformation},
        {report(0, 17, false, {{0, 960, true}}),
         " DS type: SHA1+DSA\n Headers: FAILED\nIntervals: OK", MessageIcon::kWarning},
        {report(0, 17, true, {{0, 960, true}, {1000, 1960, false}, {2000, 2960, false}}),
         " DS type: SHA1+DSA\n Headers: OK\nIntervals: FAILED (pts 1000-1960)",
         MessageIcon::kWarning},
        // times from 2^31 ms on, to the last a KV3 file holds (2^32 - 1), as they are
        {report(0, 17, true, {{2147483548, 2147483908, true}, {2147483908, 2147484308, false}}),
         " DS type: SHA1+DSA\n Headers: OK\nIntervals: FAILED (pts 2147483908-2147484308)",
         MessageIcon::kWarning},
        {report(0, 17, true, {{4294966895, 4294967295, false}}),
         " DS type: SHA1+DSA\n Headers: OK\nIntervals: FAILED (pts 4294966895-4294967295)",
         MessageIcon::kWarning},
        {report(0, 5, true, {}), " DS type: Unknown (5)\n Headers: OK\nIntervals: Unavailable",
         MessageIcon::kWarning},
        {report(2, 0, false, {}), "Can't open \"r.kv3\" file!", MessageIcon::kWarning},
        {report(3, 0, false, {}), "No DS on \"r.kv3\" file!", MessageIcon::kWarning},
        {report(4, 9, false, {}), "Unknown DS type! (9)", MessageIcon::kWarning},
        {report(1, 0, false, {}), "Unknown error! (1)", MessageIcon::kWarning},
        {report(7, 0, false, {}), "Unknown error! (7)", MessageIcon::kWarning},
    };
    // The full path goes in, yet only the file name reaches the texts.
    for (const Case& c : cases) {
        const Message m = signatureMessage(c.report, "/recs/r.kv3");
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.icon, c.icon) << c.text;
    }
}

// Result 0 quotes the output's file name, 2 the input's file name and 3 the full output path; 10
// and -1 both fall to the general text, and only 0 gets the information icon.
TEST(ClipText, ConvertMessages) {
    const std::pair<int, const char*> cases[] = {
        {0, "Convert to \"out.avi\" successfully!"},
        {1, "User has aborted the conversion!"},
        {2, "Can't open \"in.kv3\" file!"},
        {3, "Can't create \"/o/out.avi\" file!"},
        {4, "Unable to create stream!"},
        {5, "Unable to set stream format!"},
        {6, "Unable to initialize decoder!"},
        {7, "Insufficient memory for conversion!"},
        {8, "Reading data failed!"},
        {9, "Writing data failed!"},
        {10, "Error occurred during conversion!"},
        {-1, "Error occurred during conversion!"},
    };
    for (const auto& [result, text] : cases) {
        const Message m = convertMessage(result, "/i/in.kv3", "/o/out.avi");
        EXPECT_EQ(m.text, text);
        EXPECT_EQ(m.icon, result == 0 ? MessageIcon::kInformation : MessageIcon::kWarning)
            << result;
    }
}

}  // namespace
}  // namespace nvr::clip
