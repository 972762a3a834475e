// The libavcodec driver on its own, fed unit by unit as the decoder wrapper feeds it (a layer
// header, then one picture per call), on streams whose tools xvidcore decodes wrong or refuses:
// every picture it gives is ffmpeg's, in display order, written into a buffer that ends at an
// inaccessible page, also from a stream with a picture cut short; pictures of another size than
// the layer's are none.
#include "player/media/avcodec_driver.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/guarded_block.h"
#include "player/tests/fixtures.h"

namespace {

using fixtures::kHeight;
using fixtures::kPicture;
using fixtures::kWidth;

struct ToolCase {
    const char* name;
    const char* options;  // ffmpeg's MPEG-4 encoder's
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

const ToolCase kTools[] = {
    {"interlaced_b_pictures", "-bf 2 -g 12 -q:v 3 -flags +ildct+ilme"},
    {"data_partitioning", "-data_partitioning 1 -ps 300 -g 12 -q:v 3"},
    {"data_partitioning_b_pictures", "-data_partitioning 1 -ps 300 -bf 2 -g 12 -q:v 3"},
};

// A unit as the wrapper cuts it: from one layer header or picture start code to the next (the
// first also holds what comes before its header).
struct Cut {
    size_t from, to, headerAt;
    bool layer;
    int codingType;
};

std::vector<Cut> cutUnits(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 &&
            (s[i + 3] == 0xB6 || (s[i + 3] >= 0x20 && s[i + 3] <= 0x2F)))
            starts.push_back(i);
    std::vector<Cut> cuts;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t at = starts[k];
        const bool layer = s[at + 3] != 0xB6;
        cuts.push_back({k == 0 ? 0 : at, k + 1 < starts.size() ? starts[k + 1] : s.size(), at,
                        layer, layer ? -1 : s[at + 4] >> 6});
    }
    return cuts;
}

// The unit of a cut as the wrapper hands it over; a layer header with the size given (the one
// the wrapper read, or in a test one it did not).
Mpeg4DriverUnit unitOf(const Cut& cut, const std::vector<uint8_t>& stream, int width, int height) {
    static nvr::m4v::LayerHeader layer;
    layer.width = width;
    layer.height = height;
    Mpeg4DriverUnit unit;
    unit.data = stream.data() + cut.from;
    unit.length = cut.to - cut.from;
    unit.headerAt = cut.headerAt - cut.from;
    unit.layer = cut.layer;
    unit.picture = !cut.layer;
    unit.codingType = cut.codingType;
    if (cut.layer) unit.layerHeader = &layer;
    return unit;
}

class AvcodecDriverStreams : public ::testing::TestWithParam<ToolCase> {
protected:
    void SetUp() override {
        if (!fixtures::hasEncoder("mpeg4")) GTEST_SKIP() << "no ffmpeg with its MPEG-4 encoder";
        const std::string encode =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
            std::to_string(kWidth) + "x" + std::to_string(kHeight) +
            ":rate=25 -frames:v 50 -c:v mpeg4 " + GetParam().options + " -f m4v ";
        const std::string made = fixtures::madeOnce(
            std::string("avcodec-") + GetParam().name, encode + " (reference with one thread)",
            [&](const std::string& folder) {
                return fixtures::encodeWithReference(encode, folder + "/stream.m4v",
                                                     folder + "/reference.yuv");
            });
        ASSERT_FALSE(made.empty()) << encode;
        stream_ = fixtures::readBytes(made + "/stream.m4v");
        reference_ = fixtures::readBytes(made + "/reference.yuv");
        ASSERT_EQ(reference_.size(), 50 * kPicture);
        driver_ = AvcodecDriver::create();
        ASSERT_TRUE(driver_);
    }

    Mpeg4DriverResult decode(const Cut& cut, uint8_t* picture, const std::vector<uint8_t>& stream,
                             int width = kWidth, int height = kHeight) {
        return driver_->decode(unitOf(cut, stream, width, height), {picture, width});
    }

    // Decodes every unit and the flush, comparing each picture with ffmpeg's next one; the
    // units whose call (the flush: the number of units) gave a picture the driver says is
    // damaged. The units the driver says are damaged as it read them (unitDamaged) go to
    // `read`, when asked.
    std::vector<size_t> expectEveryPicture(const std::vector<uint8_t>& stream, int firstUnit = 0,
                                           std::vector<size_t>* read = nullptr) {
        std::vector<size_t> damaged;
        nvr::GuardedBlock picture(kPicture);
        size_t shown = 0;
        bool first = true;
        const std::vector<Cut> cuts = cutUnits(stream);
        for (size_t k = size_t(firstUnit); k < cuts.size(); ++k) {
            const Mpeg4DriverResult r = decode(cuts[k], picture.data(), stream);
            if (r.unitDamaged && read) read->push_back(k);
            if (cuts[k].layer) {
                EXPECT_EQ(r.status, Mpeg4DriverResult::Status::kLayer);
                continue;
            }
            if (r.status == Mpeg4DriverResult::Status::kKept) {
                EXPECT_TRUE(first) << "unit " << k << ": only the first reference waits alone";
                EXPECT_NE(cuts[k].codingType, 2);
                first = false;
                continue;
            }
            first = false;
            EXPECT_EQ(r.status, Mpeg4DriverResult::Status::kPicture) << "unit " << k;
            if (r.status != Mpeg4DriverResult::Status::kPicture) return damaged;
            if (r.damaged) damaged.push_back(k);
            EXPECT_LT(shown, reference_.size() / kPicture);
            if (shown >= reference_.size() / kPicture) return damaged;
            EXPECT_GE(
                fixtures::psnr(picture.data(), reference_.data() + shown * kPicture, kPicture),
                40.0)
                << "picture " << shown;
            ++shown;
        }
        const Mpeg4DriverResult last = driver_->flush({picture.data(), kWidth});
        if (last.status == Mpeg4DriverResult::Status::kPicture) {
            if (last.damaged) damaged.push_back(cuts.size());
            EXPECT_LT(shown, reference_.size() / kPicture);
            if (shown >= reference_.size() / kPicture) return damaged;
            EXPECT_GE(
                fixtures::psnr(picture.data(), reference_.data() + shown * kPicture, kPicture),
                40.0);
            ++shown;
        }
        EXPECT_EQ(shown, reference_.size() / kPicture);
        return damaged;
    }

    std::vector<uint8_t> stream_, reference_;
    std::unique_ptr<AvcodecDriver> driver_;
};

// Every picture ffmpeg gives, in its order, none damaged; the reference picture of a layer that
// reorders is kept back until the next one and the last comes out of the flush. (The library
// conceals parts of a few intact B-pictures of these streams: they are pictures.)
TEST_P(AvcodecDriverStreams, GivesFfmpegsPicturesInDisplayOrder) {
    EXPECT_EQ(expectEveryPicture(stream_), std::vector<size_t>{});
}

// After a flush that drops the kept picture, decoding starts afresh at an intra picture (the
// layer read before stays in force), and a second decoder of the process decodes beside it.
TEST_P(AvcodecDriverStreams, AFlushStartsAfresh) {
    const std::vector<Cut> cuts = cutUnits(stream_);
    nvr::GuardedBlock picture(kPicture);
    for (size_t k = 0; k < 6; ++k) decode(cuts[k], picture.data(), stream_);
    driver_->flush({});
    std::unique_ptr<AvcodecDriver> other = AvcodecDriver::create();
    ASSERT_TRUE(other);
    // The stream's first group again, from its intra picture on.
    std::swap(driver_, other);
    expectEveryPicture(stream_);
    std::swap(driver_, other);
    size_t firstIntra = 1;
    while (cuts[firstIntra].codingType != 0) ++firstIntra;
    // Without the layer header (kept and read before the flush) the same pictures come out.
    expectEveryPicture(stream_, int(firstIntra));
}

struct DamageCase {
    const char* name;
    // Damages the unit [from, to) of the stream.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, size_t, size_t)> damage;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const DamageCase kDamages[] = {
    {"cut_to_a_third",
     [](const std::vector<uint8_t>& s, size_t from, size_t to) {
         std::vector<uint8_t> out(s.begin(), s.begin() + long(from + (to - from) / 3));
         out.insert(out.end(), s.begin() + long(to), s.end());
         return out;
     }},
    {"garbled_in_the_middle",
     [](const std::vector<uint8_t>& s, size_t from, size_t to) {
         std::vector<uint8_t> out = s;
         for (size_t i = (from + to) / 2; i < (from + to) / 2 + 24; ++i) out[i] ^= 0x5A;
         return out;
     }},
};

class AvcodecDriverDamage : public AvcodecDriverStreams {};

// A predicted picture damaged in the middle of the stream: the library conceals what it cannot
// read, and the driver says that picture is damaged as it reads it (unitDamaged: the wrapper
// drops what is decoded from it) and as it comes out (of its own call, or in a layer that
// reorders of the next reference picture's). Every picture is ffmpeg's; no other unit is said
// damaged but B-pictures the library met errors in or concealed parts of that are decoded from
// the damaged one: those behind it, and those in front of it, which come out before it (a cut
// to a third leaves the library nothing of the damaged picture's lower rows to predict them
// from).
TEST_P(AvcodecDriverDamage, ADamagedPredictedPictureIsSaidDamaged) {
    const std::vector<Cut> cuts = cutUnits(stream_);
    size_t predicted = 5;
    while (predicted < cuts.size() && cuts[predicted].codingType != 1) ++predicted;
    ASSERT_LT(predicted, cuts.size());
    // The call the damaged picture comes out of, and the next reference picture's after it.
    const auto nextReference = [&](size_t k) {
        do {
            ++k;
        } while (k < cuts.size() && cuts[k].codingType == 2);
        return k;
    };
    const bool reorders = std::string(GetParam().name).find("b_pictures") != std::string::npos;
    const size_t comesOut = reorders ? nextReference(predicted) : predicted;
    for (const DamageCase& damage : kDamages) {
        SCOPED_TRACE(::testing::PrintToString(damage));
        const std::vector<uint8_t> damaged =
            damage.damage(stream_, cuts[predicted].from, cuts[predicted].to);
        const std::string path = fixtures::scratch("avcodec-damage") + "/" + GetParam().name + "-" +
                                 damage.name + ".m4v";
        fixtures::writeBytes(path, damaged);
        reference_ = fixtures::ffmpegPictures(path);
        ASSERT_EQ(reference_.size(), 50 * kPicture);
        driver_ = AvcodecDriver::create();
        ASSERT_TRUE(driver_);
        std::vector<size_t> read;
        const std::vector<size_t> found = expectEveryPicture(damaged, 0, &read);
        SCOPED_TRACE(::testing::PrintToString(found) + " " + ::testing::PrintToString(read));
        EXPECT_EQ(std::count(found.begin(), found.end(), comesOut), 1);
        EXPECT_EQ(std::count(read.begin(), read.end(), predicted), 1);
        size_t inFront = 0;
        for (size_t k : found) {
            if (k == comesOut) continue;
            EXPECT_EQ(cuts[k].codingType, 2) << "unit " << k;
            EXPECT_GT(k, predicted) << "unit " << k;
            EXPECT_LT(k, nextReference(comesOut)) << "unit " << k;
            inFront += k < comesOut;
            EXPECT_EQ(std::count(read.begin(), read.end(), k), 1) << "unit " << k;
        }
        for (size_t k : read) {
            if (k != predicted) {
                EXPECT_EQ(cuts[k].codingType, 2) << "unit " << k;
            }
        }
        if (reorders && std::string(damage.name) == "cut_to_a_third") {
            EXPECT_GT(inFront, 0u) << "a B-picture in front of the damaged one is damaged too";
        }
    }
}

// A layer header whose size is not the one the wrapper read: its pictures are none, and a
// picture buffer of the smaller size is never written past.
TEST_P(AvcodecDriverStreams, PicturesOfAnotherSizeThanTheLayerAreNone) {
    const std::vector<Cut> cuts = cutUnits(stream_);
    nvr::GuardedBlock small(kPicture / 4);
    for (const Cut& cut : cuts) {
        const Mpeg4DriverResult r = decode(cut, small.data(), stream_, kWidth / 2, kHeight / 2);
        EXPECT_NE(r.status, Mpeg4DriverResult::Status::kPicture);
    }
    EXPECT_NE(driver_->flush({small.data(), kWidth / 2}).status,
              Mpeg4DriverResult::Status::kPicture);
}

// The bytes the heap holds allocated, mapped blocks included.
size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct RouteCase {
    const char* name;
    bool interlaced, controlParameters, lowDelay, partitioned, reversible;
    bool avcodec;  // the layer goes to libavcodec
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routes : public ::testing::TestWithParam<RouteCase> {};

// Which library decodes a layer, from its header alone.
TEST_P(Routes, TheLayerHeaderDecidesTheDecoder) {
    const RouteCase& c = GetParam();
    nvr::m4v::LayerHeader layer;
    layer.reach = nvr::m4v::LayerHeader::Reach::kComplete;
    layer.width = 704;
    layer.height = 480;
    layer.interlaced = c.interlaced;
    layer.controlParameters = c.controlParameters;
    layer.lowDelay = c.lowDelay;
    layer.dataPartitioned = c.partitioned;
    layer.reversibleVlc = c.reversible;
    EXPECT_EQ(avcodecDecodesLayer(layer), c.avcodec);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, Routes,
    ::testing::Values(
        // interlaced, control parameters, low delay, partitioned, reversible codes
        RouteCase{"progressive", false, true, false, false, false, false},
        RouteCase{"progressive_low_delay", false, true, true, false, false, false},
        RouteCase{"interlaced_b_pictures", true, true, false, false, false, true},
        // Without control parameters a layer may hold B-pictures.
        RouteCase{"interlaced_unsaid", true, false, false, false, false, true},
        RouteCase{"interlaced_low_delay", true, true, true, false, false, false},
        RouteCase{"partitioned_low_delay", false, true, true, true, false, true},
        RouteCase{"partitioned_reversible", false, true, true, true, true, true},
        RouteCase{"partitioned_b_pictures", false, true, false, true, false, true},
        RouteCase{"partitioned_interlaced", true, true, true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The tools libavcodec does not decode either are refused; data partitioning is not.
TEST(AvcodecDriver, RefusesOnlyTheToolsItDoesNotDecode) {
    std::unique_ptr<AvcodecDriver> driver = AvcodecDriver::create();
    ASSERT_TRUE(driver);
    nvr::m4v::LayerHeader layer;
    layer.dataPartitioned = layer.reversibleVlc = layer.interlaced = layer.quarterPel = true;
    layer.sprite = nvr::m4v::SpriteMode::kGmc;
    EXPECT_EQ(driver->refusedTool(layer), nullptr);
    const std::pair<const char*, std::function<void(nvr::m4v::LayerHeader&)>> refused[] = {
        {"static sprites", [](auto& l) { l.sprite = nvr::m4v::SpriteMode::kStatic; }},
        {"an unknown sprite mode", [](auto& l) { l.sprite = nvr::m4v::SpriteMode::kReserved; }},
        {"samples of other than 8 bits", [](auto& l) { l.notEightBit = true; }},
        {"newpred", [](auto& l) { l.newpred = true; }},
        {"reduced resolution pictures", [](auto& l) { l.reducedResolution = true; }},
        {"scalability", [](auto& l) { l.scalability = true; }},
    };
    for (const auto& [tool, set] : refused) {
        nvr::m4v::LayerHeader other = layer;
        set(other);
        ASSERT_NE(driver->refusedTool(other), nullptr) << tool;
        EXPECT_EQ(std::string(driver->refusedTool(other)), tool);
    }
}

// The stream with its layer header saying another size: the header's marker-framed size fields
// (1, width in 13 bits, 1, height in 13 bits, 1) rewritten in place.
std::vector<uint8_t> resized(std::vector<uint8_t> s, uint32_t width, uint32_t height) {
    const auto bit = [&](size_t i) { return (s[i / 8] >> (7 - i % 8)) & 1u; };
    const auto setBit = [&](size_t i, uint32_t v) {
        s[i / 8] = uint8_t((s[i / 8] & ~(0x80u >> (i % 8))) | (v << (7 - i % 8)));
    };
    const auto field = [&](size_t i) {
        uint32_t v = 0;
        for (size_t k = 0; k < 13; ++k) v = v << 1 | bit(i + k);
        return v;
    };
    const size_t layer = cutUnits(s)[0].headerAt * 8;
    for (size_t i = layer; i + 29 < layer + 200; ++i) {
        if (bit(i) && field(i + 1) == kWidth && bit(i + 14) && field(i + 15) == kHeight &&
            bit(i + 28)) {
            for (size_t k = 0; k < 13; ++k) {
                setBit(i + 1 + k, (width >> (12 - k)) & 1u);
                setBit(i + 15 + k, (height >> (12 - k)) & 1u);
            }
            return s;
        }
    }
    ADD_FAILURE() << "no picture size in the layer header";
    return s;
}

// A layer header beyond the library's pixel bound (4096 x 4096, 24 MiB a picture) is refused by
// the library itself, whatever size the caller believes: its pictures fail and the library
// allocates none of that size (the heap grows by its tables, about 16 MiB, not by 24 MiB more;
// without the bound it grows by 46 MiB, with a layer of 2048 x 2048 by 20 to 26 MiB). A replaced
// decoder decodes again.
TEST_P(AvcodecDriverStreams, LayersBeyondThePixelBoundGiveNoPicture) {
    for (const uint32_t side : {2048u, 4096u}) {
        SCOPED_TRACE(side);
        const std::vector<uint8_t> stream = resized(stream_, side, side);
        std::unique_ptr<AvcodecDriver> driver = AvcodecDriver::create();
        ASSERT_TRUE(driver);
        nvr::GuardedBlock picture(64 * 64 * 3 / 2);
        const size_t before = heapInUse();
        const std::vector<Cut> cuts = cutUnits(stream);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NE(driver->decode(unitOf(cuts[k], stream, 64, 64), {picture.data(), 64}).status,
                      Mpeg4DriverResult::Status::kPicture);
        }
        const size_t grown = heapInUse() - before;
        // Under AddressSanitizer the heap is its own and mallinfo sees none of it.
        if (side == 2048 && grown == 0) GTEST_SKIP() << "the heap's mapped blocks are not seen";
        if (side == 2048) {
            EXPECT_GT(grown, 8u << 20) << "the measure sees no picture";
        } else {
            EXPECT_LT(grown, 24u << 20);
        }
        EXPECT_TRUE(driver->restart());
        EXPECT_TRUE(driver->ok());
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, AvcodecDriverStreams, ::testing::ValuesIn(kTools),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Tools, AvcodecDriverDamage, ::testing::ValuesIn(kTools),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
