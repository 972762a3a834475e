#include "controls/live/session/lag_rule.h"

namespace nvr::live {

void LagRule::readerWaited(Clock::time_point at, bool decodingIdle) {
    if (decodingIdle) waited_ = at;
}

LagRule::Decision LagRule::decide(int channel, const unsigned char* frame, std::size_t length,
                                  Clock::time_point now) {
    Decision out;
    if (channel < 0 || channel >= kChannels) return out;
    Channel& c = channels_[channel];
    const LagMeter::Remedy remedy = meter_.remedy(now, waited_);
    // The session waited for the stream since the channel's last record: both were handled as
    // they came, so the wall time between them is what the stream advanced.
    const bool waitedBetween = c.lastRecord != Clock::time_point{} && waited_ > c.lastRecord;
    const double wallGap =
        waitedBetween ? std::chrono::duration<double>(now - c.lastRecord).count() : -1.0;
    c.lastRecord = now;
    const StreamClock::Frame timing = c.clock.advance(frame, length, wallGap);
    meter_.handled(channel, timing.seconds, now);
    out.key = timing.key;
    c.sinceKey += timing.seconds;
    if (timing.key) {
        // The gap is known from the second key picture on: before it, key pictures are not
        // known to come soon (a camera that sends one is not a stream of key pictures). The
        // key picture a channel played again starts with is none of its camera's own: the gaps
        // before and after it say nothing of when the camera's next one comes, so the gap is
        // unknown again until two more.
        const bool playedAgain = c.playAgainAsked;
        if (c.keySeen && !playedAgain) c.keyGap = c.sinceKey;
        if (playedAgain) c.keyGap = Channel{}.keyGap;
        c.keySeen = !playedAgain;
        c.sinceKey = 0.0;
    }
    if (remedy == LagMeter::Remedy::PassOver) {
        // A key picture is decoded however late it is, unless the next one comes soon: the
        // channel starts afresh from it.
        c.skipToKey = !timing.key || c.keyGap <= kDenseKeySeconds;
    } else if (c.skipToKey) {
        // The records after a passed-over one are predicted from it, so they are passed over
        // too until the next key picture, also once the session has caught up: a pane holds
        // its last picture rather than show one built on a picture it never decoded.
        c.skipToKey = !timing.key;
    }
    if (c.skipToKey) {
        c.playing = false;
        out.action = Action::PassOver;
        // The overload is over but the channel's next key picture is far off, or never comes:
        // it is played again, which starts it with a key picture. One overdue by more than the
        // longest wait is not known to come (the camera's key pictures grew further apart).
        // A request refused, or answered with no key picture by the end of the pause after the
        // answer (a recorder that did not restart the channel), is asked again.
        const double nextKeyIn = c.keyGap - c.sinceKey;
        const bool farOff = nextKeyIn > kLongestKeyWait || nextKeyIn < -kLongestKeyWait;
        if (remedy == LagMeter::Remedy::None && farOff &&
            (c.playAgainAttempts == 0 || now >= c.playAgainAfter)) {
            c.playAgainAsked = true;
            ++c.playAgainAttempts;
            // Not asked again before the recorder has answered: requests go one at a time, and
            // a slow recorder would otherwise find them queued several times a channel.
            c.playAgainAfter = Clock::time_point::max();
            out.playAgain = true;
        }
        return out;
    }
    c.playAgainAsked = false;
    c.playAgainAttempts = 0;
    c.playAgainAfter = {};
    // While the session is behind, most pictures are decoded only to keep the chain whole; a
    // channel that waits for its first picture (or its next after passing over) draws it, and
    // each channel draws one every kUndrawnDrawEvery.
    const bool draw =
        remedy == LagMeter::Remedy::None || !c.playing || now - c.lastDrawn >= kUndrawnDrawEvery;
    out.action = draw ? Action::Draw : Action::DecodeUndrawn;
    return out;
}

void LagRule::drawn(int channel, Clock::time_point now) {
    if (channel < 0 || channel >= kChannels) return;
    channels_[channel].playing = true;
    channels_[channel].lastDrawn = now;
}

void LagRule::failed(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    channels_[channel].playing = false;
}

void LagRule::playAgainFailed(int channel, Clock::time_point now) {
    if (channel < 0 || channel >= kChannels) return;
    Channel& c = channels_[channel];
    // Only a channel still waiting: one whose own key picture came meanwhile plays already.
    if (!c.skipToKey || !c.playAgainAsked) return;
    c.playAgainAsked = false;
    c.playAgainAfter = now + playAgainPause(c.playAgainAttempts);
}

void LagRule::playAgainAccepted(int channel, Clock::time_point now) {
    if (channel < 0 || channel >= kChannels) return;
    Channel& c = channels_[channel];
    if (!c.skipToKey || !c.playAgainAsked) return;
    // Its key picture is taken for the restart's when it comes; a recorder that answered but
    // did not restart the channel is asked again after the pause.
    c.playAgainAfter = now + playAgainPause(c.playAgainAttempts);
}

std::chrono::milliseconds LagRule::playAgainPause(int attempts) const {
    // A recorder that keeps refusing is asked less often, but still: the channel waits for
    // good otherwise (a camera that sends one key picture).
    return attempts < kPlayAgainAttempts ? playAgainRetry_ : playAgainRetry_ * kPlayAgainSlowdown;
}

void LagRule::restart(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    channels_[channel] = Channel{};
    meter_.forget(channel);
}

bool LagRule::waiting(int channel) const {
    return channel >= 0 && channel < kChannels && channels_[channel].skipToKey;
}

}  // namespace nvr::live
