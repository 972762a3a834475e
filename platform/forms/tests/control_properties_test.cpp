// A control's standard properties handed over: a flag answers -1 or 0 whatever the value that
// stands for it, other values are converted, a null out-parameter is refused and left alone, and
// a store reaches the field (also an atomic one), a kept flag takes any non-zero value as true
// and a kept number refuses a value outside its range.
#include "platform/forms/control_properties.h"

#include <gtest/gtest.h>

#include <atomic>

using nvr::forms::answer;
using nvr::forms::KeptFlag;
using nvr::forms::KeptNumber;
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

TEST(ControlProperties, KeptFieldsAnswerWhatTheyKeep) {
    KeptFlag flag(false);
    VARIANT_BOOL out = 7;
    for (const VARIANT_BOOL in : {VARIANT_BOOL{1}, VARIANT_BOOL{-1}, VARIANT_BOOL{2}}) {
        ASSERT_EQ(flag.put(in), S_OK);
        EXPECT_EQ(flag.get(&out), S_OK);
        EXPECT_EQ(out, VARIANT_TRUE) << "put " << in;
        ASSERT_EQ(flag.put(VARIANT_FALSE), S_OK);
        EXPECT_EQ(flag.get(&out), S_OK);
        EXPECT_EQ(out, VARIANT_FALSE);
    }
    EXPECT_EQ(flag.get(nullptr), E_POINTER);

    KeptNumber number(1, 0, 2);
    LONG value = 0;
    EXPECT_EQ(number.put(3), E_INVALIDARG);
    EXPECT_EQ(number.put(-1), E_INVALIDARG);
    EXPECT_EQ(number.get(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(number.put(2), S_OK);
    EXPECT_EQ(number.get(&value), S_OK);
    EXPECT_EQ(value, 2);
    KeptNumber unbounded(0);
    EXPECT_EQ(unbounded.put(static_cast<LONG>(0x80000000)), S_OK);
}

}  // namespace
