// FileSink: bytes appended across its buffers and patched before, inside and across the
// buffer still being filled come back from the file exactly; a full device is a failure.
#include "player/avi/file_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/avi/tests/avi_test_support.h"

namespace {

using nvr::avi::FileSink;

constexpr uint64_t kBuffer = FileSink::kBufferBytes;

struct Patch {
    uint64_t offset;
    size_t bytes;
};

struct SinkCase {
    const char* name;
    std::vector<size_t> appends;  // sizes appended in turn
    std::vector<Patch> patches;   // made after all appends
};
void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class FileSinkCases : public ::testing::TestWithParam<SinkCase> {};

TEST_P(FileSinkCases, FileHoldsEveryByteAndPatch) {
    const SinkCase& c = GetParam();
    const std::string path = avitest::scratch(std::string("sink-") + c.name + ".bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    FileSink sink;
    sink.attach(UniqueFd(fd));
    std::vector<uint8_t> expected;
    uint32_t seed = 1;
    for (size_t n : c.appends) {
        std::vector<uint8_t> piece(n);
        for (uint8_t& b : piece) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        ASSERT_TRUE(sink.append(piece.data(), piece.size())) << sink.error();
        expected.insert(expected.end(), piece.begin(), piece.end());
        ASSERT_EQ(sink.size(), expected.size());
    }
    for (const Patch& p : c.patches) {
        const std::vector<uint8_t> bytes(p.bytes, uint8_t(0xA5 + p.offset % 7));
        ASSERT_TRUE(sink.patch(p.offset, bytes.data(), bytes.size())) << sink.error();
        std::copy(bytes.begin(), bytes.end(), expected.begin() + std::ptrdiff_t(p.offset));
    }
    ASSERT_TRUE(sink.finish()) << sink.error();
    EXPECT_FALSE(sink.valid());
    const std::vector<uint8_t> file = avitest::readFile(path);
    ASSERT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileSinkCases,
    ::testing::Values(
        SinkCase{"empty", {}, {}}, SinkCase{"small", {1, 7, 100}, {{0, 3}, {105, 3}}},
        SinkCase{"exactBuffer", {kBuffer}, {{0, 16}, {kBuffer - 4, 4}}},
        // Five buffers and a tail: patches in the first buffer (written long ago), the one
        // written last, the one being filled, and across the edge between them.
        SinkCase{"manyBuffers",
                 {12, kBuffer - 20, 3, 2 * kBuffer + 5, 1, 2 * kBuffer - 1, 333},
                 {{4, 4},
                  {kBuffer - 10, 20},
                  {4 * kBuffer + 100, 8},
                  {5 * kBuffer - 2, 4},
                  {5 * kBuffer + 10, 6}}},
        // One large piece straight across three buffers.
        SinkCase{"largePiece", {3 * kBuffer + 4097}, {{3 * kBuffer, 4097}}}),
    [](const ::testing::TestParamInfo<SinkCase>& info) { return std::string(info.param.name); });

TEST(FileSink, PatchPastTheAppendedBytesIsRefused) {
    const std::string path = avitest::scratch("sink-past.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    FileSink sink;
    sink.attach(UniqueFd(fd));
    const uint8_t bytes[8] = {};
    ASSERT_TRUE(sink.append(bytes, 8));
    EXPECT_FALSE(sink.patch(4, bytes, 8));
    EXPECT_FALSE(sink.ok());
    EXPECT_FALSE(sink.append(bytes, 1));  // the failure sticks
    EXPECT_FALSE(sink.finish());
}

// A device that takes nothing: the failure is reported (at the latest by finish), never a
// success, and the sink's thread ends.
TEST(FileSink, FullDeviceIsAFailure) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    FileSink sink;
    sink.attach(UniqueFd(fd));
    const std::vector<uint8_t> piece(kBuffer / 2 + 3, 7);
    bool appended = true;
    for (int i = 0; i < 8 && appended; ++i) appended = sink.append(piece.data(), piece.size());
    EXPECT_FALSE(sink.finish());
    EXPECT_NE(sink.error().find("write failed"), std::string::npos) << sink.error();
    EXPECT_FALSE(sink.valid());
}

}  // namespace
