#include "tools/recorder/playback/playback_module.h"

#include <gtest/gtest.h>

namespace standin {
namespace {

TEST(PlaybackModule, FaultPlansParse) {
    using K = PlaybackFault::Kind;
    struct Case {
        const char* text;
        bool ok;
        K kind;
        int value, after, times, every;
    } cases[] = {
        {"stall:3000", true, K::Stall, 3000, 0, -1, 1},
        {"stall:2500/40", true, K::Stall, 2500, 40, -1, 1},
        {"status:401/5/2", true, K::Status, 401, 5, 2, 1},
        {"drop/3/1", true, K::DropMidBody, 0, 3, 1, 1},
        {"oversized", true, K::Oversized, 0, 0, -1, 1},
        {"truncated/10", true, K::Truncated, 0, 10, -1, 1},
        {"badprefix", true, K::BadPrefix, 0, 0, -1, 1},
        {"badprefix/5/30/3", true, K::BadPrefix, 0, 5, 30, 3},
        {"truncated/0/4/0", true, K::Truncated, 0, 0, 4, 1},
        {"explode", false, K::None, 0, 0, -1, 1},
        {"", false, K::None, 0, 0, -1, 1},
    };
    for (const auto& c : cases) {
        auto f = parsePlaybackFault(c.text);
        ASSERT_EQ(f.has_value(), c.ok) << c.text;
        if (!f) continue;
        EXPECT_EQ(f->kind, c.kind) << c.text;
        EXPECT_EQ(f->kind == K::Stall ? f->stallMs : f->status, c.value) << c.text;
        EXPECT_EQ(f->afterReplies, c.after) << c.text;
        EXPECT_EQ(f->times, c.times) << c.text;
        EXPECT_EQ(f->every, c.every) << c.text;
    }
}

}  // namespace
}  // namespace standin
