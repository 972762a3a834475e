// The decoder object's logic against the fake kit of fake_kit.cpp.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "codec/include/codecbase2/m4v_decoder.h"
#include "codec/tests/fake_kit.h"

using QMSLib::CM4VDecoder;

namespace {

class DecoderLogic : public ::testing::Test {
protected:
    // Resetting on both sides keeps recorded calls and set results from passing between tests.
    void SetUp() override { fakekit::reset(); }
    void TearDown() override { fakekit::reset(); }

    // Searches backwards for the latest call of an operation; as the constructor and SetDimension
    // sequences show, 0 is the memory request, 1 initialisation, 2 release, 3 the level and 5 a
    // decode. When none is found it adds a non-fatal failure and returns a default call, so the
    // caller can still read its fields.
    static const fakekit::Call& lastCall(int operation) {
        const auto& calls = fakekit::state().calls;
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->operation == operation) return *it;
        }
        ADD_FAILURE() << "no call of operation " << operation;
        static fakekit::Call none;
        return none;
    }
};

// 10000 gives level (10 - 1) * 10 = 90. The memory request gets a zeroed parameter block, so
// reserved words and buffer pointers are all 0; initialisation gets no second argument, and
// buffers from index 4 on arrive zeroed.
TEST_F(DecoderLogic, ConstructorAsksMemoryInitialisesThenSetsTheLevel) {
    CM4VDecoder decoder(0, 320, 240, 10000);
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{0, 1, 3}));
    for (const auto& call : fakekit::state().calls) EXPECT_EQ(call.handle, &decoder);

    const auto& reqs = fakekit::state().calls[0];
    EXPECT_TRUE(reqs.hasFirst);
    EXPECT_TRUE(reqs.hasSecond);
    EXPECT_EQ(reqs.param.width, 320);
    EXPECT_EQ(reqs.param.height, 240);
    EXPECT_EQ(reqs.param.output_code, 6);
    EXPECT_EQ(reqs.param.time_increment, 15);
    EXPECT_EQ(reqs.param.codec_version, 412);
    EXPECT_EQ(reqs.param.build, 0);
    for (int w : reqs.param.reserved) EXPECT_EQ(w, 0);
    for (void* b : reqs.param.buffer) EXPECT_EQ(b, nullptr);

    const auto& init = fakekit::state().calls[1];
    EXPECT_TRUE(init.hasFirst);
    EXPECT_FALSE(init.hasSecond);
    EXPECT_EQ(init.param.width, 320);
    EXPECT_EQ(init.param.output_code, 6);
    EXPECT_TRUE(init.workBuffersFilled);
    EXPECT_TRUE(init.lastFourZeroed);
}

TEST_F(DecoderLogic, FormatOneAsksForKitCodeFour) {
    CM4VDecoder decoder(1, 176, 144, 1000);
    EXPECT_EQ(lastCall(0).param.output_code, 4);
    EXPECT_EQ(lastCall(1).param.output_code, 4);
}

// A zero requirement is raised to a 1-byte allocation, so every buffer pointer is set.
TEST_F(DecoderLogic, ZeroSizedRequirementsStillGetBuffers) {
    std::fill(std::begin(fakekit::state().sizes), std::end(fakekit::state().sizes), 0u);
    CM4VDecoder decoder(0, 320, 240, 1000);
    EXPECT_TRUE(lastCall(1).workBuffersFilled);
}

TEST_F(DecoderLogic, ConstructorLevels) {
    const struct {
        int postprocess;
        int level;
    } table[] = {{999, 80},  {0, 80},    {-5, 80},    {1000, 0},    {1999, 0},
                 {2000, 10}, {5000, 40}, {10000, 90}, {11000, 100}, {12000, 110}};
    for (const auto& row : table) {
        fakekit::reset();
        CM4VDecoder decoder(1, 320, 240, row.postprocess);
        EXPECT_EQ(lastCall(3).set.level, row.level) << "postprocess " << row.postprocess;
        EXPECT_EQ(fakekit::operations().back(), 3);
    }
}

TEST_F(DecoderLogic, ConstructorAsksForTheLevelEvenWhenClosed) {
    // Initialisation fails, yet the constructor still sends the level: 3000 gives 20.
    fakekit::state().result[1] = -1;
    CM4VDecoder decoder(0, 320, 240, 3000);
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(lastCall(3).set.level, 20);
}

TEST_F(DecoderLogic, SetPostProcessWhileOpen) {
    const struct {
        int argument;
        int level;
    } table[] = {{25, 30}, {10, 100}, {11, 0}, {-3, -30}, {0, 0}, {22, 0}, {-14, -30}};
    CM4VDecoder decoder(0, 320, 240, 1000);
    for (const auto& row : table) {
        fakekit::state().calls.clear();
        decoder.SetPostProcess(row.argument);
        ASSERT_EQ(fakekit::operations(), (std::vector<int>{3})) << row.argument;
        EXPECT_EQ(lastCall(3).set.level, row.level) << row.argument;
        EXPECT_EQ(lastCall(3).handle, &decoder);
    }
}

TEST_F(DecoderLogic, SetPostProcessWhileClosedAsksNothing) {
    // Closed, the level is stored but never sent.
    fakekit::state().result[1] = -1;
    CM4VDecoder decoder(0, 320, 240, 1000);
    for (int argument : {25, 10, 11, -3}) {
        fakekit::state().calls.clear();
        decoder.SetPostProcess(argument);
        EXPECT_TRUE(fakekit::state().calls.empty()) << argument;
    }
}

TEST_F(DecoderLogic, DecodeOnAClosedObjectLeavesTheOutputUntouched) {
    // A closed object answers false before any kit call, so the output bytes keep their fill.
    fakekit::state().result[1] = -1;
    CM4VDecoder decoder(0, 16, 16, 1000);
    std::vector<unsigned char> output(16 * 16 * 3, 0xA5);
    unsigned char input[8] = {0, 0, 1, 0xB6};
    fakekit::state().calls.clear();
    EXPECT_FALSE(decoder.decode(input, sizeof input, output.data()));
    EXPECT_TRUE(fakekit::state().calls.empty());
    for (unsigned char b : output) ASSERT_EQ(b, 0xA5);
}

TEST_F(DecoderLogic, UnknownFormatStaysClosedWithoutAborting) {
    // A format other than 0 and 1 returns from CreateHandler before the memory request.
    // SetDimension finds nothing to release and fails to open again, and the destructor releases
    // nothing.
    for (int format : {2, -1, 6}) {
        fakekit::reset();
        CM4VDecoder decoder(format, 320, 240, 1000);
        // Only the constructor's level request reaches the kit; nothing is opened.
        EXPECT_EQ(fakekit::operations(), (std::vector<int>{3})) << format;
        std::vector<unsigned char> output(320 * 240 * 4, 0x5A);
        unsigned char input[4] = {0, 0, 1, 0xB6};
        EXPECT_FALSE(decoder.decode(input, sizeof input, output.data()));
        EXPECT_EQ(output[0], 0x5A);
        decoder.SetDimension(640, 480);
        EXPECT_FALSE(decoder.decode(input, sizeof input, output.data()));
    }
    // Destroying a closed object asks nothing more.
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{3}));
}

TEST_F(DecoderLogic, DecodePassesTheFrameAndReportsTheKitsAnswer) {
    CM4VDecoder decoder(1, 352, 240, 1000);
    std::vector<unsigned char> output(352 * 240 * 4);
    unsigned char input[100] = {};
    // The stride passed is the width in pixels, 352; any nonzero kit answer makes decode false.
    fakekit::state().calls.clear();
    EXPECT_TRUE(decoder.decode(input, 77, output.data()));
    const auto& call = lastCall(5);
    EXPECT_EQ(call.handle, &decoder);
    EXPECT_FALSE(call.hasSecond);
    EXPECT_EQ(call.frame.output, output.data());
    EXPECT_EQ(call.frame.input, input);
    EXPECT_EQ(call.frame.length, 77);
    EXPECT_EQ(call.frame.render, 1);
    EXPECT_EQ(call.frame.stride, 352);

    for (int answer : {-1, 1, -6}) {
        fakekit::state().result[5] = answer;
        EXPECT_FALSE(decoder.decode(input, 77, output.data())) << answer;
    }
}

TEST_F(DecoderLogic, SetDimensionToTheSameSizeMakesNoKitCall) {
    CM4VDecoder decoder(0, 320, 240, 1000);
    fakekit::state().calls.clear();
    // An unchanged size returns before any release or reopen.
    decoder.SetDimension(320, 240);
    EXPECT_TRUE(fakekit::state().calls.empty());
}

TEST_F(DecoderLogic, SetDimensionReopensAtTheLevelLastSet) {
    // 5000 gives level 40. It is sent again after each reopen, and after SetPostProcess(25) the
    // reopen sends 30.
    CM4VDecoder decoder(0, 320, 240, 5000);  // level 40
    fakekit::state().calls.clear();
    decoder.SetDimension(704, 480);
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(lastCall(0).param.width, 704);
    EXPECT_EQ(lastCall(1).param.height, 480);
    EXPECT_EQ(lastCall(3).set.level, 40);

    decoder.SetPostProcess(25);
    fakekit::state().calls.clear();
    decoder.SetDimension(352, 240);
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(lastCall(3).set.level, 30);

    std::vector<unsigned char> output(352 * 240 * 3);
    unsigned char input[4] = {};
    EXPECT_TRUE(decoder.decode(input, 4, output.data()));
    EXPECT_EQ(lastCall(5).frame.stride, 352);
}

TEST_F(DecoderLogic, LevelSetWhileClosedIsUsedWhenSetDimensionOpens) {
    // Level 7 is stored as 70 while closed and sent once SetDimension opens.
    fakekit::state().result[1] = -1;
    CM4VDecoder decoder(0, 320, 240, 1000);
    decoder.SetPostProcess(7);  // closed: nothing asked, but remembered
    fakekit::state().result[1] = 0;
    fakekit::state().calls.clear();
    decoder.SetDimension(176, 144);
    // Closed, so nothing to release: memory, initialise, level.
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(lastCall(3).set.level, 70);
}

TEST_F(DecoderLogic, FailedReleaseKeepsTheOldDecoderAndRefusesToDecodeAtTheNewSize) {
    auto decoder = std::make_unique<CM4VDecoder>(0, 704, 480, 1000);
    // The release fails, so the object stays open and CreateHandler returns early. Decode then
    // refuses at 320x240 because the open size is still 704x480.
    fakekit::state().result[2] = -1;
    fakekit::state().calls.clear();
    decoder->SetDimension(320, 240);
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{2}));  // still open: not re-created

    std::vector<unsigned char> output(320 * 240 * 3);
    unsigned char input[4] = {};
    fakekit::state().calls.clear();
    EXPECT_FALSE(decoder->decode(input, 4, output.data()));
    EXPECT_TRUE(fakekit::state().calls.empty());

    // Back to the size the kit's decoder has: it decodes again.
    decoder->SetDimension(704, 480);
    std::vector<unsigned char> big(704 * 480 * 3);
    EXPECT_TRUE(decoder->decode(input, 4, big.data()));

    // The release succeeds at last: a fresh decoder of the new size.
    fakekit::state().result[2] = 0;
    fakekit::state().calls.clear();
    decoder->SetDimension(320, 240);
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_TRUE(decoder->decode(input, 4, output.data()));

    fakekit::state().calls.clear();
    decoder.reset();
    // The destructor's release is the only call.
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{2}));
}

TEST_F(DecoderLogic, FailedInitialisationThenSetDimensionOpens) {
    fakekit::state().result[1] = -1;
    CM4VDecoder decoder(0, 320, 240, 1000);
    std::vector<unsigned char> output(640 * 480 * 3);
    unsigned char input[4] = {};
    EXPECT_FALSE(decoder.decode(input, 4, output.data()));
    fakekit::state().result[1] = 0;
    decoder.SetDimension(640, 480);
    EXPECT_TRUE(decoder.decode(input, 4, output.data()));
}

TEST_F(DecoderLogic, DestructorReleasesAnOpenDecoderOnly) {
    {
        // Open: the destructor's release is the only call recorded.
        CM4VDecoder decoder(0, 320, 240, 1000);
        fakekit::state().calls.clear();
    }
    EXPECT_EQ(fakekit::operations(), (std::vector<int>{2}));

    fakekit::reset();
    // Initialisation fails, so the destructor has nothing to release.
    fakekit::state().result[1] = -1;
    {
        CM4VDecoder decoder(0, 320, 240, 1000);
        fakekit::state().calls.clear();
    }
    EXPECT_TRUE(fakekit::state().calls.empty());
}

TEST_F(DecoderLogic, CopyingIsDeleted) {
    // Checked at compile time; the virtual destructor lets the object be deleted through a base
    // pointer.
    static_assert(!std::is_copy_constructible_v<CM4VDecoder>);
    static_assert(!std::is_copy_assignable_v<CM4VDecoder>);
    static_assert(std::has_virtual_destructor_v<CM4VDecoder>);
}

}  // namespace
