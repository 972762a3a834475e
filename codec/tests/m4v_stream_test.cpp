// The elementary-stream helpers: start codes, frame splitting, VOL headers.

#include "codec/stream/m4v_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/tests/m4v_writer.h"

namespace {

using namespace nvr::m4v;

using nvr::m4v::test::BitWriter;

// A VOL header body (after its start code), as ISO/IEC 14496-2 lays it out.
std::vector<uint8_t> volBody(int width, int height, bool identifier, bool extendedPar,
                             bool controlWithVbv, int resolution, bool fixedRate, int shape = 0) {
    BitWriter w;
    // Fields are written in stream order, each with its bit width as second argument.
    w.put(0, 1);  // random_accessible_vol
    w.put(1, 8);  // video_object_type_indication: simple
    w.put(identifier, 1);
    if (identifier) w.put(0x2 << 3 | 1, 7);  // verid 2, priority 1
    // With extendedPar the 4-bit field is 15 and 16 more bits follow; otherwise it is 1.
    w.put(extendedPar ? 15 : 1, 4);
    if (extendedPar) w.put(0x0B0C, 16);
    w.put(controlWithVbv, 1);
    if (controlWithVbv) {
        w.put(1, 2);  // chroma 4:2:0
        w.put(0, 1);  // low_delay 0
        w.put(1, 1);  // vbv_parameters
        // The VBV fields with widths 15, 1, 15, 1, 15, 1, 3, 11, 1, 15, 1 are all written as ones,
        // so every one-bit field among them is 1.
        for (int n : {15, 1, 15, 1, 15, 1, 3, 11, 1, 15, 1}) w.put((1u << n) - 1, n);
    }
    w.put(shape, 2);
    // Four extra bits follow only for shape 3 with the identifier written.
    if (shape == 3 && identifier) w.put(0, 4);
    w.put(1, 1);
    w.put(resolution, 16);
    w.put(1, 1);
    w.put(fixedRate, 1);
    if (fixedRate) {
        // The increment width is the bit count of resolution - 1, at least one. For 25, r runs 24,
        // 12, 6, 3, 1, giving 5 bits; for 1 or 0 the loop never runs and 1 bit is used; 65535
        // needs 16.
        int bits = 0;
        for (int r = resolution - 1; r > 0; r >>= 1) ++bits;
        w.put(1, bits < 1 ? 1 : bits);
    }
    w.put(1, 1);
    w.put(width, 13);
    w.put(1, 1);
    w.put(height, 13);
    w.put(1, 1);
    w.put(0, 1);  // interlaced
    w.put(1, 1);  // obmc_disable
    return w.bytes();
}

TEST(M4vStream, ReadsTheVolSizeInEveryLayout) {
    const struct {
        bool identifier, extendedPar, vbv;
        int resolution;
        bool fixedRate;
    } table[] = {{false, false, false, 25, false}, {true, false, false, 30000, true},
                 {false, true, true, 1, true},     {true, true, true, 65535, true},
                 {false, false, true, 2, true},    {true, false, false, 0, true}};
    // Each row is one layout; resolution 0 with a fixed rate must still parse.
    for (const auto& row : table) {
        const auto body = volBody(704, 480, row.identifier, row.extendedPar, row.vbv,
                                  row.resolution, row.fixedRate);
        VolHeader vol;
        ASSERT_TRUE(parseVolHeader(body.data(), body.size(), &vol)) << row.resolution;
        EXPECT_EQ(vol.width, 704);
        EXPECT_EQ(vol.height, 480);
        // The writer puts low_delay 0 whenever control parameters are written; without them the
        // parser reports low delay.
        EXPECT_EQ(vol.lowDelay, !row.vbv);
        EXPECT_EQ(vol.timeIncrementResolution, row.resolution);
    }
}

TEST(M4vStream, RefusesShortAndNonRectangularVols) {
    auto body = volBody(320, 240, true, true, true, 25, true);
    VolHeader vol;
    for (size_t n = 0; n < body.size() - 1; ++n) {
        // The size ends 3 bits before the end of its byte at the latest: cut inside it.
        if (parseVolHeader(body.data(), n, &vol)) {
            EXPECT_EQ(vol.width, 320);
            EXPECT_EQ(vol.height, 240);
        }
    }
    // Three bytes end long before the size.
    EXPECT_FALSE(parseVolHeader(body.data(), 3, &vol));
    const auto binary = volBody(320, 240, false, false, false, 25, false, 1);
    // Shape 1 is not rectangular and is refused.
    EXPECT_FALSE(parseVolHeader(binary.data(), binary.size(), &vol));
}

// The three-byte prefix 00 00 01 followed by the code byte.
std::vector<uint8_t> startCode(uint8_t code) { return {0, 0, 1, code}; }

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& what) {
    to.insert(to.end(), what.begin(), what.end());
}

TEST(M4vStream, SplitsAtVopsKeepingHeadersWithTheirFrame) {
    std::vector<uint8_t> s;
    append(s, startCode(0xB0));
    s.push_back(0x01);
    append(s, startCode(0x00));
    append(s, startCode(0x20));
    append(s, volBody(176, 144, false, false, false, 25, false));
    append(s, startCode(0xB3));
    s.insert(s.end(), {0x00, 0x10});
    // Everything before the first VOP belongs to the first frame.
    const size_t firstVop = s.size();
    append(s, startCode(0xB6));
    s.insert(s.end(), {0x10, 0xAA, 0xBB});  // I-VOP
    const size_t second = s.size();
    append(s, startCode(0xB6));
    s.insert(s.end(), {0x50, 0x01, 0x00, 0x00, 0x02});  // P-VOP with bytes that are no start code
    const size_t third = s.size();
    append(s, startCode(0x20));
    append(s, volBody(176, 144, false, false, false, 25, false));
    append(s, startCode(0xB6));
    s.insert(s.end(), {0x00, 0x77});
    const size_t fourth = s.size();
    append(s, startCode(0xB6));
    s.push_back(0x40);
    append(s, startCode(0xB2));  // trailing user data without a VOP: dropped

    const auto frames = splitFrames(s.data(), s.size());
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].offset, 0u);
    // Frame 0 runs from offset 0 through the I-VOP and ends where the second VOP's start code
    // begins.
    EXPECT_EQ(frames[0].length, second);
    EXPECT_TRUE(frames[0].key);
    EXPECT_GT(second, firstVop);
    EXPECT_EQ(frames[1].offset, second);
    EXPECT_EQ(frames[1].length, third - second);
    EXPECT_FALSE(frames[1].key);
    EXPECT_EQ(frames[2].offset, third);
    EXPECT_EQ(frames[2].length, fourth - third);
    // Frame 2 starts at the VOL's start code; its VOP's first byte, 0x00, gives coding type 0, so
    // it is a key frame.
    EXPECT_TRUE(frames[2].key);
    EXPECT_EQ(frames[3].offset, fourth);
    // The four-byte start code and one byte. The trailing start code has no VOP and belongs to no
    // frame.
    EXPECT_EQ(frames[3].length, 5u);
    EXPECT_FALSE(frames[3].key);

    VolHeader vol;
    // The VOL is found only in the frame that carries it.
    ASSERT_TRUE(findVolHeader(s.data() + frames[2].offset, frames[2].length, &vol));
    EXPECT_EQ(vol.width, 176);
    EXPECT_FALSE(findVolHeader(s.data() + frames[1].offset, frames[1].length, &vol));
}

TEST(M4vStream, StartCodeSearchNeverReadsPastTheEnd) {
    std::vector<uint8_t> s = {0, 0, 1};
    // A prefix with no code byte after it is not a start code, so the search returns the length.
    // The reference loop below uses the same rule through i + 3 < size.
    EXPECT_EQ(findStartCode(s.data(), s.size(), 0), s.size());
    s = {0, 0, 1, 0xB6};
    EXPECT_EQ(findStartCode(s.data(), s.size(), 0), 0u);
    s = {7, 0, 0, 0, 1, 0x20};
    // The prefix begins at index 2; the extra zero at index 1 is not part of it.
    EXPECT_EQ(findStartCode(s.data(), s.size(), 0), 2u);
    EXPECT_EQ(findStartCode(s.data(), s.size(), 3), s.size());
    EXPECT_TRUE(splitFrames(nullptr, 0).empty());

    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> junk(random() % 300);
        // Two bytes in three are 0 or 1, so 00 00 01 prefixes turn up often.
        for (auto& b : junk) b = uint8_t(random() % 3 == 0 ? random() : random() % 2);
        const auto frames = splitFrames(junk.data(), junk.size());
        size_t end = 0;
        for (const auto& f : frames) {
            // Frames come in order, never overlap and stay within the input.
            EXPECT_GE(f.offset, end);
            end = f.offset + f.length;
            EXPECT_LE(end, junk.size());
        }
        VolHeader vol;
        // The result is ignored; the call only has to stay within the input.
        findVolHeader(junk.data(), junk.size(), &vol);
        // From every position, the first prefix a byte-by-byte search finds.
        for (size_t from = 0; from <= junk.size() + 1; ++from) {
            size_t expected = junk.size();
            for (size_t i = from; i + 3 < junk.size(); ++i) {
                if (junk[i] == 0 && junk[i + 1] == 0 && junk[i + 2] == 1) {
                    expected = i;
                    break;
                }
            }
            ASSERT_EQ(findStartCode(junk.data(), junk.size(), from), expected)
                << "round " << round << " from " << from;
        }
    }
}

}  // namespace

namespace {

// A VOP header's start (after its start code): coding type, modulo_time_base, the increment.
std::vector<uint8_t> vopBody(int type, int seconds, int increment, int incrementBits,
                             bool markers = true) {
    BitWriter w;
    // Two type bits, one 1 per whole second, then the 0 that ends the run.
    w.put(type, 2);
    for (int i = 0; i < seconds; ++i) w.put(1, 1);
    w.put(0, 1);
    w.put(markers, 1);
    w.put(increment, incrementBits);
    w.put(markers, 1);
    w.put(0x5A, 8);  // vop_coded and what follows
    return w.bytes();
}

TEST(M4vStream, ReadsVopTimes) {
    struct Case {
        int resolution, bits, type, seconds, increment;
    };
    for (const Case c : {Case{25, 5, 0, 0, 0}, Case{25, 5, 1, 0, 24}, Case{30000, 15, 1, 2, 29999},
                         Case{1, 1, 0, 7, 0}, Case{2, 1, 2, 1, 1}, Case{65535, 16, 3, 0, 65534}}) {
        const auto body = vopBody(c.type, c.seconds, c.increment, c.bits);
        VopTime t;
        ASSERT_TRUE(parseVopTime(body.data(), body.size(), c.resolution, &t)) << c.resolution;
        EXPECT_EQ(t.codingType, c.type);
        EXPECT_EQ(t.moduloSeconds, c.seconds);
        EXPECT_EQ(t.increment, c.increment);
    }
}

TEST(M4vStream, RefusesBrokenVopTimes) {
    VopTime t;
    const auto good = vopBody(1, 1, 3, 5);
    EXPECT_FALSE(parseVopTime(good.data(), good.size(), 0, &t));  // no VOL read yet
    const auto noMarkers = vopBody(1, 0, 3, 5, false);
    // Both markers around the increment are zero.
    EXPECT_FALSE(parseVopTime(noMarkers.data(), noMarkers.size(), 25, &t));
    const auto endless = vopBody(1, 61, 3, 5);
    // 61 seconds are refused, while 7 are read in ReadsVopTimes.
    EXPECT_FALSE(parseVopTime(endless.data(), endless.size(), 25, &t));
    // Cut anywhere before the increment's closing marker.
    for (size_t n = 0; n < 2; ++n) EXPECT_FALSE(parseVopTime(good.data(), n, 25, &t)) << n;
    const std::vector<uint8_t> ones(64, 0xFF);
    // All ones never end the seconds run.
    EXPECT_FALSE(parseVopTime(ones.data(), ones.size(), 25, &t));
}

}  // namespace

namespace {

// A group-of-VOP header's time code: hours, minutes, marker, seconds, then closed_gov and
// broken_link.
std::vector<uint8_t> govBody(int hours, int minutes, int seconds, bool marker = true) {
    BitWriter w;
    // The fields take 5 + 6 + 1 + 6 + 2 + 4 = 24 bits, exactly three bytes.
    w.put(hours, 5);
    w.put(minutes, 6);
    w.put(marker, 1);
    w.put(seconds, 6);
    w.put(0, 2);
    w.put(0, 4);
    return w.bytes();
}

TEST(M4vStream, ReadsGovTimeCodes) {
    struct Case {
        int hours, minutes, seconds;
    };
    for (const Case c : {Case{0, 0, 0}, Case{0, 0, 1}, Case{1, 2, 3}, Case{23, 59, 59}}) {
        const auto body = govBody(c.hours, c.minutes, c.seconds);
        int seconds = -1;
        ASSERT_TRUE(parseGovTimeCode(body.data(), body.size(), &seconds)) << c.hours;
        // For 23:59:59 that is (23 x 60 + 59) x 60 + 59 = 86,399.
        EXPECT_EQ(seconds, (c.hours * 60 + c.minutes) * 60 + c.seconds);
    }
    int seconds = 0;
    const auto noMarker = govBody(0, 0, 5, false);
    EXPECT_FALSE(parseGovTimeCode(noMarker.data(), noMarker.size(), &seconds));
    const auto late = govBody(24, 0, 0);
    // An hour of 24 is refused.
    EXPECT_FALSE(parseGovTimeCode(late.data(), late.size(), &seconds));
    const auto good = govBody(1, 2, 3);
    // Two bytes hold the hours, minutes and marker but only 4 of the 6 seconds bits.
    EXPECT_FALSE(parseGovTimeCode(good.data(), 2, &seconds));  // ends before the seconds
}

}  // namespace
