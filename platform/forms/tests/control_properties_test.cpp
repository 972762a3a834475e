// A control's standard properties handed over: a flag answers -1 or 0 whatever the value that
// stands for it, other values are converted, a null out-parameter is refused and left alone, and
// a store reaches the field (also an atomic one).
#include "platform/forms/control_properties.h"

#include <gtest/gtest.h>

#include <atomic>

using nvr::forms::answer;
using nvr::forms::store;

namespace {

TEST(ControlProperties, FlagsAnswerVariantTrueOrFalse) {
    struct Case {
        long value;
        VARIANT_BOOL want;
    };
    for (const Case c : {Case{0, VARIANT_FALSE}, Case{1, VARIANT_TRUE}, Case{2, VARIANT_TRUE},
                         Case{-1, VARIANT_TRUE}}) {
        VARIANT_BOOL out = 7;
        EXPECT_EQ(answer(&out, c.value), S_OK);
        EXPECT_EQ(out, c.want) << "value " << c.value;
    }
    VARIANT_BOOL out = 7;
    EXPECT_EQ(answer(&out, true), S_OK);
    EXPECT_EQ(out, VARIANT_TRUE);
    EXPECT_EQ(answer(&out, false), S_OK);
    EXPECT_EQ(out, VARIANT_FALSE);
}

TEST(ControlProperties, OtherValuesAnswerConverted) {
    LONG colour = 0;
    EXPECT_EQ(answer(&colour, static_cast<LONG>(0x8000000F)), S_OK);
    EXPECT_EQ(colour, static_cast<LONG>(0x8000000F));
    LONG fromFlag = 5;
    EXPECT_EQ(answer(&fromFlag, true), S_OK);
    EXPECT_EQ(fromFlag, 1);
}

TEST(ControlProperties, ANullOutParameterIsRefused) {
    EXPECT_EQ(answer(static_cast<VARIANT_BOOL*>(nullptr), true), E_POINTER);
    EXPECT_EQ(answer(static_cast<LONG*>(nullptr), 3), E_POINTER);
}

TEST(ControlProperties, StoreSetsTheField) {
    std::atomic<bool> flag{false};
    EXPECT_EQ(store(flag, true), S_OK);
    EXPECT_TRUE(flag.load());
    std::atomic<LONG> count{96};
    EXPECT_EQ(store(count, LONG{120}), S_OK);
    EXPECT_EQ(count.load(), 120);
    LONG plain = 0;
    EXPECT_EQ(store(plain, LONG{-4}), S_OK);
    EXPECT_EQ(plain, -4);
}

}  // namespace
