/*
 * Exercises CBinaryStream over real files. A small helper writes given bytes to a uniquely named
 * scratch file and attaches a read-only stream with a chosen buffer capacity. Each test then
 * checks end-of-data values, byte orders, string reads, seeks inside and outside the loaded
 * buffer, and buffered writes with later patching. Write tests attach a writable stream to their
 * own descriptor and compare the final file bytes after commit or flush. Two tests make the system
 * refuse writes, through /dev/full and a file size limit, to check the error text and that
 * unwritten bytes stay buffered.
 */
#include "player/media/binary_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/tests/fixtures.h"

namespace {

// A file with the given bytes, opened for reading, and a stream over it.
class ReadStream {
public:
    // The stream reads through buffer_, a member, so the buffer lives exactly as long as the
    // stream that uses it.
    explicit ReadStream(const std::vector<uint8_t>& bytes, int capacity = 64) : buffer_(capacity) {
        path_ = fixtures::scratch("stream") + "/f" + std::to_string(counter_++);
        fixtures::writeBytes(path_, bytes);
        fd_ = ::open(path_.c_str(), O_RDONLY);
        stream.attach(buffer_.data(), capacity, false, fd_);
    }
    ~ReadStream() { ::close(fd_); }
    CBinaryStream stream;

private:
    // Gives each instance its own file name, so several ReadStreams in one test never share a
    // file.
    static inline int counter_ = 0;
    std::string path_;
    std::vector<uint8_t> buffer_;
    int fd_;
};

// Values would wrap past 255, but tests use at most 250 bytes, so each byte equals its own offset
// and a read value shows the position it came from.
std::vector<uint8_t> counting(int n) {
    std::vector<uint8_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
}

TEST(BinaryStream, ReadsPastTheEndAsAllOnes) {
    ReadStream r({0x12});
    EXPECT_EQ(r.stream.get_byte(), 0x12);
    // Past the end a single byte reads as -1, and each missing byte of a wider read becomes 0xFF.
    EXPECT_EQ(r.stream.get_byte(), -1);
    EXPECT_TRUE(r.stream.at_end());
    EXPECT_EQ(r.stream.read_le32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.stream.read_le16(), 0xFFFFu);
}

TEST(BinaryStream, IntegerByteOrders) {
    ReadStream r({0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x01, 0x80, 0x00,
                  0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A});
    EXPECT_EQ(r.stream.read_le16(), 0x0201u);
    EXPECT_EQ(r.stream.read_be16(), 0x0304u);
    EXPECT_EQ(r.stream.read_be64(), 0x0000000180000000ull);  // low word not sign-extended
    // Bytes 78 56 34 12 F0 DE BC 9A are taken least significant first.
    EXPECT_EQ(r.stream.read_le64(), 0x9ABCDEF012345678ull);
}

TEST(BinaryStream, ReadStringTruncatesAndConsumesTheRest) {
    ReadStream r({'A', 'B', 'C', 'D', 'E', 'F', 0, 'x'});
    char s[4];
    // The 4-byte destination holds three characters plus the terminator, yet everything up to and
    // including the NUL at offset 6 is consumed, so tell reports 7.
    EXPECT_STREQ(r.stream.read_string(s, sizeof s), "ABC");
    EXPECT_EQ(r.stream.tell(), 7);
    EXPECT_EQ(r.stream.get_byte(), 'x');

    ReadStream open({'h', 'i'});
    char t[16];
    // With no terminator the string ends at the end of the data.
    EXPECT_STREQ(open.stream.read_string(t, sizeof t), "hi");
    EXPECT_TRUE(open.stream.at_end());
}

TEST(BinaryStream, SeekInsideTheLoadedWindowMovesOnlyTheCursor) {
    ReadStream r(counting(100), 64);
    uint8_t tmp[10];
    EXPECT_EQ(r.stream.tell(), 0);
    ASSERT_EQ(r.stream.read(tmp, 10), 10);
    EXPECT_EQ(r.stream.tell(), 10);       // the window already reaches 64
    EXPECT_EQ(r.stream.seek(64, 0), 64);  // exactly the end of the loaded data
    EXPECT_EQ(r.stream.get_byte(), 64);
    EXPECT_EQ(r.stream.seek(3, 0), 3);
    EXPECT_EQ(r.stream.get_byte(), 3);
    // Whence 1 is relative: get_byte at 3 left the cursor at 4, and 4 + 5 = 9.
    EXPECT_EQ(r.stream.seek(5, 1), 9);
    EXPECT_EQ(r.stream.get_byte(), 9);
    // Whence 2 is refused with -22 and leaves the cursor where get_byte put it, at 10.
    EXPECT_EQ(r.stream.seek(0, 2), -22);
    EXPECT_EQ(r.stream.tell(), 10);
}

TEST(BinaryStream, SeekAtTheEndAndBackResumesReading) {
    ReadStream r(counting(100), 16);
    // Seeking to exactly the file size sets at_end, and seeking back to 20 clears it again.
    EXPECT_EQ(r.stream.seek(100, 0), 100);
    EXPECT_TRUE(r.stream.at_end());
    EXPECT_EQ(r.stream.get_byte(), -1);
    EXPECT_EQ(r.stream.seek(20, 0), 20);
    EXPECT_FALSE(r.stream.at_end());
    EXPECT_EQ(r.stream.get_byte(), 20);
}

TEST(BinaryStream, LargeReadsCrossTheBufferAndStopShortAtTheEnd) {
    auto bytes = counting(250);
    ReadStream r(bytes, 16);
    std::vector<uint8_t> out(300);
    EXPECT_EQ(r.stream.read(out.data(), 5), 5);
    // Only 245 of the 295 requested bytes remain after the first 5, and they arrive across many
    // 16-byte refills.
    EXPECT_EQ(r.stream.read(out.data() + 5, 295), 245);
    EXPECT_EQ(0, std::memcmp(out.data(), bytes.data(), 250));
    EXPECT_EQ(r.stream.tell(), 250);
    // Seeking to a position before the current buffer still lands on the right byte.
    EXPECT_EQ(r.stream.seek(7, 0), 7);
    EXPECT_EQ(r.stream.get_byte(), 7);
}

TEST(BinaryStream, WritesPatchesAndFlushes) {
    const std::string p = fixtures::scratch("stream") + "/w";
    int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> buffer(8);
    CBinaryStream s;
    s.attach(buffer.data(), 8, true, fd);
    // write_chars adds no terminator, unlike write_string: nullptr writes a single zero byte, and
    // "ab" writes a, b and a zero.
    s.write_chars("RIFF");
    s.write_le32(0);  // patched below
    s.write_string(nullptr);
    s.write_string("ab");
    s.write_be16(0x0102);
    // 4 + 4 + 1 + 3 + 2 = 14 bytes.
    EXPECT_EQ(s.tell(), 14);
    s.seek(4, 0);  // already flushed: a real reposition
    s.write_le32(0x11223344);
    s.seek(14, 0);
    // The double is stored most significant byte first: 1.5 becomes 3F F8 followed by six zeros.
    s.write_double(1.5);
    s.write_le64(0x0102030405060708ull);
    s.commit();
    ::close(fd);
    auto bytes = fixtures::readBytes(p);
    const std::vector<uint8_t> expected = {'R', 'I', 'F', 'F', 0x44, 0x33, 0x22, 0x11, 0, 'a',
                                           'b', 0,   1,   2,   0x3F, 0xF8, 0,    0,    0, 0,
                                           0,   0,   8,   7,   6,    5,    4,    3,    2, 1};
    EXPECT_EQ(bytes, expected);
}

TEST(BinaryStream, PatchInsideTheUnflushedBufferOnlyMovesTheCursor) {
    const std::string p = fixtures::scratch("stream") + "/patch";
    int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    std::vector<uint8_t> buffer(64);
    CBinaryStream s;
    s.attach(buffer.data(), 64, true, fd);
    s.write_le32(0);
    s.write_chars("data");
    s.seek(0, 0);
    // Overwrites the zero length while those bytes are still in the buffer.
    s.write_le32(8);
    s.seek(8, 0);
    s.flush();
    ::close(fd);
    EXPECT_EQ(fixtures::readBytes(p), (std::vector<uint8_t>{8, 0, 0, 0, 'd', 'a', 't', 'a'}));
}

TEST(BinaryStream, ShortWriteThrowsWithTheSystemText) {
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    std::vector<uint8_t> buffer(4);
    CBinaryStream s;
    s.attach(buffer.data(), 4, true, fd);
    try {
        // Filling the 4-byte buffer makes the stream write it to /dev/full, which refuses. The
        // message is "Write failed" plus the system's error text.
        s.write_le32(1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Write failed (No space left on device)");
    }
    // The block stays buffered: writing on fails again instead of running past the buffer.
    EXPECT_THROW(s.write_le16(2), std::runtime_error);
    EXPECT_THROW(s.write("ab", 2), std::runtime_error);
    ::close(fd);
}

// A file size limit makes the system take part of a block and then refuse the rest: the part
// taken stays written, the rest stays buffered and goes out once the limit is lifted.
TEST(BinaryStream, RefusedWriteKeepsTheUnwrittenBytes) {
    const std::string p = fixtures::scratch("stream") + "/limited";
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write over the limit fails with an error instead of ending the
    // process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // A 6-byte limit lets the system accept the first 6 of the 10 buffered bytes.
    limited.rlim_cur = 6;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    std::vector<uint8_t> buffer(64);
    CBinaryStream s;
    s.attach(buffer.data(), 64, true, fd);
    s.write_chars("0123456789");
    std::string message;
    try {
        s.flush();
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(message, "Write failed (File too large)");
    // The refusal leaves the cursor at 10.
    EXPECT_EQ(s.tell(), 10);
    // Writes the 4 bytes that were held back.
    s.flush();
    ::close(fd);
    const std::vector<uint8_t> written = fixtures::readBytes(p);
    EXPECT_EQ(std::string(written.begin(), written.end()), "0123456789");
}

}  // namespace
