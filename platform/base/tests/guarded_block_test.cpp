#include "platform/base/guarded_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class GuardedBlockSizes : public ::testing::TestWithParam<size_t> {};

// Every byte of the block is writable; the byte after the last one is not, whatever the size
// (inside a page, a page exactly, just over a page, several pages).
TEST_P(GuardedBlockSizes, EndsAtAnInaccessiblePage) {
    const size_t size = GetParam();
    nvr::GuardedBlock block(size);
    ASSERT_NE(block.data(), nullptr);
    std::memset(block.data(), 0xA5, size);
    EXPECT_EQ(block.data()[size - 1], 0xA5);
    volatile uint8_t* end = block.data() + size;
    EXPECT_DEATH(*end = 1, "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, GuardedBlockSizes,
                         ::testing::Values(size_t{1}, size_t{100}, size_t{4096}, size_t{4097},
                                           size_t{3 * 4096 + 5}),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param); });

}  // namespace
