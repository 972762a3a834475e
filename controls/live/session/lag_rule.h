// The lag rule: what the live session does with each video record about how far behind the
// recorder it is (measured by LagMeter, lag_meter.h).
//
// The rule. While the meter's remedy is DecodeUndrawn the session draws fewer pictures (it
// still decodes each one, so the chain of predicted pictures stays whole); while it is
// PassOver it passes records over, each channel up to its next key picture. A channel that
// passed a record over holds its last picture, waiting, until it decodes a key picture; once
// the session has caught up, a waiting channel whose next key picture is more than
// kLongestKeyWait off (or never comes) is played again, which a recorder starts with a key
// picture.
//
// Call order, on one thread at a time:
//   0. LagRule::readerWaited(at, decodingIdle) once for each time the reading of the stream
//      found the connection empty, before the records read after it: the session waited for
//      the stream only when its decoding threads had nothing left to decode too.
// then per video record of a played channel:
//   1. LagRule::decide(channel, frame, now): LagMeter::remedy (at `now`, from the session's
//      last wait) is read first, then the frame advances the channel's StreamClock (with the wall
//      gap to its last record when the session waited in between), then LagMeter::handled;
//      the answer is Draw, DecodeUndrawn or PassOver, and whether to play the channel again.
//   2. Draw: decode into a picture and LagRule::drawn(channel, now). DecodeUndrawn: decode
//      only (nothing to tell). The decodes run on the decoding threads (DecodePool), up to
//      DecodePool::kDepth records of the channel behind its decisions: a failed Draw is told
//      (LagRule::failed(channel)) before the channel's first decide after the decoding thread
//      found it, so up to kDepth more of its records are decided as though the picture had
//      been shown, and failures found between two decides are told once. PassOver: nothing is
//      decoded; with playAgain, ask the recorder to play the channel again (control/play with its
//      handler), then LagRule::playAgainAccepted when it answered yes, LagRule::playAgainFailed
//      when it refused or the request failed (the channel is not asked again before either).
//   3. LagRule::restart(channel) when the channel is closed or played afresh.
//
// The numbers and what each guards against:
//   LagRule::kUndrawnDrawEvery 250 ms: a pane standing still while fewer pictures are drawn.
//   LagRule::kDenseKeySeconds 0.25 s: a stream of key pictures only, which passing over up to
//     a key picture could not bound.
//   LagRule::kLongestKeyWait 1 s: a pane frozen after an overload until a key picture far off
//     (or never, or overdue by more than this) comes.
//   LagRule::kPlayAgainRetry 3 s, kPlayAgainAttempts 10, kPlayAgainSlowdown 10: a recorder
//     that refuses to play a channel again asked at every record (or every 3 s for as long as
//     it refuses), or a pane left waiting for good after a refusal or after a play-again the
//     recorder answered without restarting the channel.
//   StreamClock::kLongestStep 2 s, kWallAgreement 25 %: a stamp that jumps (garbage, an
//     encoder started again) read as seconds of stream.
//
// Contract: not thread-safe; the session calls it on one thread at a time. How the numbers
// were chosen, with the simulations and measurements behind them: docs/live-lag-rule.md.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "controls/live/session/lag_meter.h"
#include "controls/live/session/stream_clock.h"

namespace nvr::live {

// The per-record decision of the rule (see the call order above): the wall gap, the stream
// clock, the meter, passing over up to a key picture, drawing or decoding only. One object per
// session; the session and the rule's simulations both run it.
class LagRule {
public:
    using Clock = LagMeter::Clock;
    static constexpr int kChannels = LagMeter::kChannels;
    static constexpr std::chrono::milliseconds kUndrawnDrawEvery{250};
    static constexpr double kDenseKeySeconds = 0.25;
    // Once the session has caught up, a waiting channel whose next key picture is further off
    // than this (or not known: a camera that sends one key picture) is played again: a
    // recorder starts a played channel with a key picture.
    static constexpr double kLongestKeyWait = 1.0;
    // A play-again refused (or failed) is asked again after this pause (by default; the
    // session's pause between attempts) while the channel waits for a key picture; after
    // kPlayAgainAttempts attempts in one wait, after kPlayAgainSlowdown times the pause.
    static constexpr std::chrono::milliseconds kPlayAgainRetry{3000};
    static constexpr int kPlayAgainAttempts = 10;
    static constexpr int kPlayAgainSlowdown = 10;

    enum class Action {
        Draw,           // decode into a picture and show it
        DecodeUndrawn,  // decode only, to keep the chain of predicted pictures whole
        PassOver,       // neither: the channel waits for its next key picture
    };
    struct Decision {
        Action action = Action::Draw;
        bool key = false;  // the frame's first VOP is intra coded
        // The overload has ended and the channel waits for a key picture far off (or one
        // overdue): play it again (again after the pause while refused or while no key
        // picture comes; the records before the new key picture are still passed over).
        bool playAgain = false;
    };

    void setLimit(std::chrono::milliseconds limit) { meter_.setLimit(limit); }
    void setPlayAgainRetry(std::chrono::milliseconds pause) { playAgainRetry_ = pause; }

    // The reading of the stream found the connection empty at `at` (told once a wait);
    // `decodingIdle`: the decoding threads had nothing left to decode then. Only both make a
    // wait of the session's: a backlog held in the decoding queues (which hold the reading
    // back) is the session's own, however often the reading finds the connection empty. A
    // wait starts a new busy period of the meter, and each channel's next record after it
    // advances its clock by the wall time since its last record.
    void readerWaited(Clock::time_point at, bool decodingIdle);
    // A video record of the channel (its MPEG-4 frame), handled at `now`.
    Decision decide(int channel, const unsigned char* frame, std::size_t length,
                    Clock::time_point now);
    // The channel's picture decided at `now` is decoded and shown.
    void drawn(int channel, Clock::time_point now);
    // ... but its decode failed: the channel draws its next picture as one that waits.
    void failed(int channel);
    // The recorder refused to play the channel again, or the request failed, at `now`: no key
    // picture of a restart comes, and the channel is played again after the retry pause (or,
    // after kPlayAgainAttempts, a longer one) if it still waits then.
    void playAgainFailed(int channel, Clock::time_point now);
    // The recorder answered yes at `now`: the channel is asked again after the retry pause if
    // no key picture has come by then (a recorder that did not restart it).
    void playAgainAccepted(int channel, Clock::time_point now);
    // The channel was closed or is played afresh: its clock, its place in the meter and its
    // waiting start again.
    void restart(int channel);
    // The channel passes records over up to its next key picture.
    bool waiting(int channel) const;

    const LagMeter& meter() const { return meter_; }

private:
    // The pause after the attempt numbered `attempts` in a wait.
    std::chrono::milliseconds playAgainPause(int attempts) const;

    struct Channel {
        StreamClock clock;
        Clock::time_point lastRecord{};  // when its last record was handled
        // Stream time since the last key picture, and between the last two.
        double sinceKey = 0.0;
        double keyGap = 1e9;  // unknown until a second key picture
        bool keySeen = false;
        bool skipToKey = false;
        // Play-again asked in this wait for a key picture, and not refused: the next key
        // picture is taken for the recorder's restart.
        bool playAgainAsked = false;
        int playAgainAttempts = 0;  // in this wait
        // The pause after an answer (none before the answer to the request asked).
        Clock::time_point playAgainAfter{};
        bool playing = false;  // drew a picture since it was played or last passed over
        Clock::time_point lastDrawn{};
    };

    LagMeter meter_;
    Clock::time_point waited_{};  // when the session last waited for the stream
    std::array<Channel, kChannels> channels_{};
    std::chrono::milliseconds playAgainRetry_ = kPlayAgainRetry;
};

}  // namespace nvr::live
