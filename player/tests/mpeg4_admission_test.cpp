// The rules that decide what reaches a decoding library, on hand-made headers: no library, no
// encoder.

#include "player/media/mpeg4_admission.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec/tests/m4v_writer.h"

namespace {

using nvr::m4v::LayerHeader;
using nvr::m4v::PictureHeader;
using nvr::m4v::test::LayerFields;
using Layer = Mpeg4Admission::Layer;
using Picture = Mpeg4Admission::Picture;

LayerHeader parsed(const LayerFields& fields) {
    const auto body = nvr::m4v::test::layerBody(fields);
    return nvr::m4v::parseLayerHeader(body.data(), body.size());
}

// An admission whose library took the layer.
Mpeg4Admission taken(const LayerHeader& layer) {
    Mpeg4Admission admission;
    EXPECT_EQ(admission.admitLayer(layer, nullptr, 0, 0), Layer::kHandOver);
    admission.layerTaken(layer, layer.width, layer.height);
    return admission;
}

// The header of a picture unit (start code included) of which keep bytes are read.
PictureHeader headerOf(const std::vector<uint8_t>& unit, size_t keep, int bits) {
    return nvr::m4v::parsePictureHeader(unit.data() + 4, keep - 4, bits);
}

LayerFields sized(uint32_t width, uint32_t height) {
    LayerFields s;
    s.width = width;
    s.height = height;
    return s;
}

struct LayerCase {
    const char* name;
    LayerFields fields;
    size_t cutTo;             // bytes of the header read (0: all)
    const char* refusedTool;  // the driver's verdict
    int expectWidth, expectHeight;
    Layer verdict;
};

void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

class LayerRules : public ::testing::TestWithParam<LayerCase> {};

// A fresh decoder's first header: refused, reported or handed over; its pictures fail unless
// it is handed over (and taken).
TEST_P(LayerRules, DecideTheFirstHeader) {
    const LayerCase& c = GetParam();
    auto body = nvr::m4v::test::layerBody(c.fields);
    if (c.cutTo) body.resize(c.cutTo);
    const LayerHeader layer = nvr::m4v::parseLayerHeader(body.data(), body.size());
    Mpeg4Admission admission;
    EXPECT_EQ(admission.admitLayer(layer, c.refusedTool, c.expectWidth, c.expectHeight), c.verdict);
    if (c.verdict == Layer::kHandOver) admission.layerTaken(layer, layer.width, layer.height);
    const auto unit = nvr::m4v::test::pictureUnit(0, true, layer.timeIncrementBits, 1, 13000);
    const PictureHeader intra =
        nvr::m4v::parsePictureHeader(unit.data() + 4, unit.size() - 4, layer.timeIncrementBits);
    EXPECT_EQ(admission.admitPicture(intra, unit.size()),
              c.verdict == Layer::kHandOver ? Picture::kDecode : Picture::kFail);
}

LayerFields shaped(uint32_t shape) {
    LayerFields s;
    s.shape = shape;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerRules,
    ::testing::Values(
        LayerCase{"plain", sized(352, 288), 0, nullptr, 0, 0, Layer::kHandOver},
        LayerCase{"the_size_shown", sized(352, 288), 0, nullptr, 352, 288, Layer::kHandOver},
        LayerCase{"another_size", sized(352, 288), 0, nullptr, 704, 480, Layer::kReport},
        LayerCase{"largest", sized(2048, 2048), 0, nullptr, 0, 0, Layer::kHandOver},
        LayerCase{"too_wide", sized(2049, 16), 0, nullptr, 0, 0, Layer::kRefuse},
        LayerCase{"too_tall", sized(16, 8191), 0, nullptr, 0, 0, Layer::kRefuse},
        LayerCase{"no_width", sized(0, 16), 0, nullptr, 0, 0, Layer::kRefuse},
        LayerCase{"not_rectangular", shaped(1), 0, nullptr, 0, 0, Layer::kRefuse},
        LayerCase{"size_cut_off", sized(352, 288), 6, nullptr, 0, 0, Layer::kRefuse},
        LayerCase{"tools_cut_off", sized(352, 288), 8, nullptr, 0, 0, Layer::kHandOver},
        LayerCase{"a_tool_refused", sized(352, 288), 0, "data partitioning", 0, 0, Layer::kRefuse}),
    [](const auto& info) { return std::string(info.param.name); });

// After the first allocation a new size is handed over only once the input since the last
// allocation holds a byte per kSizingPixels pixels of it; the size taken needs no budget.
TEST(Mpeg4Admission, ANewSizeWaitsForItsInput) {
    Mpeg4Admission admission;
    const LayerHeader small = parsed(sized(64, 48));
    const LayerHeader large = parsed(sized(2048, 2048));
    ASSERT_EQ(admission.admitLayer(small, nullptr, 0, 0), Layer::kHandOver);
    admission.layerTaken(small, 64, 48);
    const size_t budget = 2048 * 2048 / Mpeg4Admission::kSizingPixels;
    admission.countInput(budget - 1);
    EXPECT_EQ(admission.admitLayer(small, nullptr, 0, 0), Layer::kHandOver);
    EXPECT_EQ(admission.admitLayer(large, nullptr, 0, 0), Layer::kReport);
    admission.countInput(1);
    EXPECT_EQ(admission.admitLayer(large, nullptr, 0, 0), Layer::kHandOver);
    admission.layerTaken(large, 2048, 2048);
    // The budget starts again from the allocation.
    EXPECT_EQ(admission.admitLayer(small, nullptr, 0, 0), Layer::kReport);
    admission.countInput(64 * 48 / Mpeg4Admission::kSizingPixels);
    EXPECT_EQ(admission.admitLayer(small, nullptr, 0, 0), Layer::kHandOver);
}

struct PictureCase {
    const char* name;
    bool lowDelay;   // the layer taken says low delay
    int references;  // reference pictures decoded since decoding started
    int type;        // of the picture admitted
    bool coded;
    size_t payload;    // bytes after its header
    size_t headerCut;  // bytes of the unit kept (0: all)
    bool shown;        // the caller shows it
    Picture verdict;
    bool globalMotion = false;  // the layer has global motion compensation (sprite pictures)
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class PictureRules : public ::testing::TestWithParam<PictureCase> {};

// A 352 x 288 layer: 396 macroblocks, so a coded predicted picture's unit (start code and
// header included) needs 50 bytes, an intra picture's 297.
TEST_P(PictureRules, DecideEachPicture) {
    const PictureCase& c = GetParam();
    LayerFields fields = sized(352, 288);
    fields.controlParameters = true;
    fields.lowDelay = c.lowDelay;
    if (c.globalMotion) {
        fields.identifier = true;
        fields.sprite = 2;
    }
    const LayerHeader layer = parsed(fields);
    Mpeg4Admission admission = taken(layer);
    const int bits = layer.timeIncrementBits;
    for (int i = 0; i < c.references; ++i) admission.referenceDecoded();
    const auto unit = nvr::m4v::test::pictureUnit(c.type, c.coded, bits, 3, c.payload);
    const size_t keep = c.headerCut ? c.headerCut : unit.size();
    EXPECT_EQ(admission.admitPicture(headerOf(unit, keep, bits), keep, c.shown), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureRules,
    ::testing::Values(
        PictureCase{"intra", false, 0, 0, true, 297, 0, true, Picture::kDecode},
        PictureCase{"intra_too_short", false, 0, 0, true, 280, 0, true, Picture::kFail},
        PictureCase{"predicted_first", false, 0, 1, true, 100, 0, true, Picture::kFail},
        PictureCase{"predicted", false, 1, 1, true, 50, 0, true, Picture::kDecode},
        PictureCase{"predicted_too_short", false, 1, 1, true, 40, 0, true, Picture::kFail},
        PictureCase{"predicted_not_shown", false, 1, 1, true, 50, 0, false, Picture::kDecode},
        PictureCase{"sprite_first", false, 0, 3, true, 100, 0, true, Picture::kFail, true},
        PictureCase{"sprite", false, 1, 3, true, 50, 0, true, Picture::kDecode, true},
        PictureCase{"sprite_without_global_motion", false, 1, 3, true, 50, 0, true,
                    Picture::kNotPicture},
        PictureCase{"b_not_coded", false, 2, 2, false, 0, 0, true, Picture::kNotPicture},
        PictureCase{"not_coded", false, 0, 1, false, 0, 0, true, Picture::kNotCoded},
        PictureCase{"header_cut", false, 2, 0, true, 300, 5, true, Picture::kFail},
        PictureCase{"b_one_reference", false, 1, 2, true, 0, 0, true, Picture::kPassB},
        PictureCase{"b", false, 2, 2, true, 0, 0, true, Picture::kDecode},
        PictureCase{"b_not_shown", false, 2, 2, true, 0, 0, false, Picture::kPassB},
        PictureCase{"b_low_delay", true, 2, 2, true, 0, 0, true, Picture::kFail},
        PictureCase{"b_low_delay_not_shown", true, 2, 2, true, 0, 0, false, Picture::kFail},
        PictureCase{"predicted_low_delay", true, 1, 1, true, 50, 0, true, Picture::kDecode}),
    [](const auto& info) { return std::string(info.param.name); });

// However many B-pictures come in a row, each one shown is decoded; a restart forgets the
// references, so B-pictures are passed over and predicted pictures fail until an intra one.
TEST(Mpeg4Admission, EveryBPictureShownIsDecodedAndARestartForgetsReferences) {
    const LayerHeader layer = parsed(sized(352, 288));
    Mpeg4Admission admission = taken(layer);
    const int bits = layer.timeIncrementBits;
    const auto i = nvr::m4v::test::pictureUnit(0, true, bits, 1, 300);
    const auto p = nvr::m4v::test::pictureUnit(1, true, bits, 1, 100);
    const auto b = nvr::m4v::test::pictureUnit(2, true, bits, 2, 0);
    const PictureHeader ih = headerOf(i, i.size(), bits);
    const PictureHeader ph = headerOf(p, p.size(), bits);
    const PictureHeader bh = headerOf(b, b.size(), bits);
    admission.referenceDecoded();
    admission.referenceDecoded();
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(admission.admitPicture(bh, b.size()), Picture::kDecode) << n;
    admission.restart();
    EXPECT_EQ(admission.admitPicture(bh, b.size()), Picture::kPassB);
    EXPECT_EQ(admission.admitPicture(ph, p.size()), Picture::kFail);
    EXPECT_EQ(admission.admitPicture(ih, i.size()), Picture::kDecode);
    // A decoder replaced without a size: no unit is too short for it until it takes a header.
    admission.forgetSize();
    EXPECT_EQ(admission.width(), 0);
}

// The fields after a picture header's coded flag, as a unit of a 176 x 144 layer without
// interlacing writes them.
struct Coding {
    int type;
    int seconds = 0;  // modulo time base
    uint32_t increment = 0;
    bool coded = true;
    uint32_t quantiser = 4;
    uint32_t forward = 1;
    uint32_t backward = 1;
};
std::vector<uint8_t> codedUnit(const Coding& c, int bits) {
    nvr::m4v::test::BitWriter w;
    w.put(uint32_t(c.type), 2);
    for (int i = 0; i < c.seconds; ++i) w.put(1, 1);
    w.put(0, 1);
    w.put(1, 1);
    w.put(c.increment, bits);
    w.put(1, 1);
    w.put(c.coded, 1);
    if (c.type == 1) w.put(0, 1);  // rounding
    w.put(0, 3);                   // intra DC threshold
    w.put(c.quantiser, 5);
    if (c.type != 0) w.put(c.forward, 3);
    if (c.type == 2) w.put(c.backward, 3);
    std::vector<uint8_t> out = w.finish();
    out.insert(out.end(), 200, 0x55);
    return out;
}

struct NoPictureCase {
    const char* name;
    // Reference pictures decoded before it, each with its group header's seconds (-1: none).
    std::vector<std::pair<Coding, int>> references;
    Coding unit;
    Picture verdict;
    bool referencesDamaged = false;
};
void PrintTo(const NoPictureCase& c, std::ostream* os) { *os << c.name; }

class NoPictureRules : public ::testing::TestWithParam<NoPictureCase> {};

// Units that only look like pictures are no pictures of the layer (as to ffmpeg): impossible
// fields, or a B-picture whose time does not lie between its reference pictures'. 25
// increments a second.
TEST_P(NoPictureRules, DecideEachUnit) {
    const NoPictureCase& c = GetParam();
    const LayerHeader layer = parsed(sized(176, 144));
    ASSERT_EQ(layer.timeIncrementResolution, 25);
    Mpeg4Admission admission = taken(layer);
    const int bits = layer.timeIncrementBits;
    for (const auto& [reference, group] : c.references) {
        const std::vector<uint8_t> body = codedUnit(reference, bits);
        Mpeg4PictureUnit unit{body.data(), body.size(), group};
        const PictureHeader header = nvr::m4v::parsePictureHeader(body.data(), body.size(), bits);
        ASSERT_EQ(admission.admitPicture(header, body.size() + 4, true, unit), Picture::kDecode);
        admission.referenceDecoded();
        admission.referenceTimed(header, unit);
    }
    const std::vector<uint8_t> body = codedUnit(c.unit, bits);
    Mpeg4PictureUnit unit{body.data(), body.size(), -1, c.referencesDamaged};
    const PictureHeader header = nvr::m4v::parsePictureHeader(body.data(), body.size(), bits);
    EXPECT_EQ(admission.admitPicture(header, body.size() + 4, true, unit), c.verdict);
}

const Coding kIntraAt0{0, 0, 0};
const Coding kPredictedAt4{1, 0, 4};
// What came before a unit: an intra picture at 0, and then a predicted picture at 4.
const std::vector<std::pair<Coding, int>> kIntraFirst{{kIntraAt0, -1}};
const std::vector<std::pair<Coding, int>> kIntraThenPredicted{{kIntraAt0, -1}, {kPredictedAt4, -1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, NoPictureRules,
    ::testing::Values(
        NoPictureCase{"intra", {}, kIntraAt0, Picture::kDecode},
        NoPictureCase{"intra_quantiser_0", {}, Coding{0, 0, 0, true, 0}, Picture::kNotPicture},
        NoPictureCase{"predicted", kIntraFirst, kPredictedAt4, Picture::kDecode},
        NoPictureCase{"predicted_quantiser_0", kIntraFirst, Coding{1, 0, 4, true, 0},
                      Picture::kNotPicture},
        NoPictureCase{"predicted_range_0", kIntraFirst, Coding{1, 0, 4, true, 4, 0},
                      Picture::kNotPicture},
        NoPictureCase{"increment_of_a_second", kIntraFirst, Coding{1, 0, 25}, Picture::kNotPicture},
        NoPictureCase{"placeholder_of_a_second", kIntraFirst, Coding{1, 0, 25, false},
                      Picture::kNotPicture},
        NoPictureCase{"placeholder", kIntraFirst, Coding{1, 0, 5, false}, Picture::kNotCoded},
        NoPictureCase{"b", kIntraThenPredicted, Coding{2, 0, 2}, Picture::kDecode},
        NoPictureCase{"b_backward_range_0", kIntraThenPredicted, Coding{2, 0, 2, true, 4, 1, 0},
                      Picture::kNotPicture},
        NoPictureCase{"b_after_its_references", kIntraThenPredicted, Coding{2, 0, 5},
                      Picture::kNotPicture},
        NoPictureCase{"b_at_its_later_reference", kIntraThenPredicted, Coding{2, 0, 4},
                      Picture::kNotPicture},
        NoPictureCase{"b_at_its_earlier_reference", kIntraThenPredicted, Coding{2, 0, 0},
                      Picture::kNotPicture},
        NoPictureCase{"b_a_second_later", kIntraThenPredicted, Coding{2, 1, 2},
                      Picture::kNotPicture},
        // Its reference pictures' times are not judged when one is damaged.
        NoPictureCase{"b_after_damaged_references", kIntraThenPredicted, Coding{2, 0, 5},
                      Picture::kDecode, true},
        // A group header's time code sets the seconds the next reference picture, and the
        // B-pictures after it, count from: intra at 0.96 s, intra at 1.08 s behind a group
        // header of second 1, B at 1.00 s.
        NoPictureCase{"b_across_a_group_header",
                      {{Coding{0, 0, 24}, -1}, {Coding{0, 0, 2}, 1}},
                      Coding{2, 0, 0},
                      Picture::kDecode},
        NoPictureCase{"b_across_seconds",
                      {{Coding{0, 0, 24}, -1}, {Coding{0, 1, 2}, -1}},
                      Coding{2, 1, 0},
                      Picture::kDecode}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
