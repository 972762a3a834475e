// The shared layer-header and picture-header reader: every coding tool read where the standard
// puts it, and a header cut anywhere keeps what was read before the cut.

#include "codec/stream/m4v_layer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec/tests/m4v_writer.h"

namespace {

using namespace nvr::m4v;
using test::LayerFields;

// One parameter for LayerTools; its name becomes the test name and its printed form.
struct LayerCase {
    const char* name;
    LayerFields fields;
};

// gtest uses this PrintTo, so failure messages name the case instead of dumping its bytes.
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

// Starts from the default fields and applies one change. The captureless lambdas in the
// instantiation convert to this function pointer.
LayerFields with(void (*change)(LayerFields&)) {
    LayerFields s;
    change(s);
    return s;
}

// Every field, as the reader must give it back.
void expectRead(const LayerHeader& h, const LayerFields& s) {
    EXPECT_EQ(h.reach, LayerHeader::Reach::kComplete);
    // The verid is 2 only when the identifier is written, otherwise 1.
    EXPECT_EQ(h.verid, s.identifier ? 2 : 1);
    EXPECT_EQ(h.controlParameters, s.controlParameters);
    // lowDelay can only be set when control parameters are present, and mayHoldBPictures must be
    // its exact complement.
    EXPECT_EQ(h.lowDelay, s.controlParameters && s.lowDelay);
    EXPECT_EQ(h.mayHoldBPictures(), !(s.controlParameters && s.lowDelay));
    EXPECT_EQ(h.timeIncrementResolution, static_cast<int>(s.resolution));
    // The expected increment width comes from the resolution through test::incrementBits.
    EXPECT_EQ(h.timeIncrementBits, test::incrementBits(s.resolution));
    EXPECT_EQ(h.width, static_cast<int>(s.width));
    EXPECT_EQ(h.height, static_cast<int>(s.height));
    EXPECT_EQ(h.interlaced, s.interlaced);
    EXPECT_EQ(static_cast<uint32_t>(h.sprite), s.sprite);
    EXPECT_EQ(h.spriteWarpingPoints, static_cast<int>(s.warpingPoints));
    EXPECT_EQ(h.notEightBit, s.notEightBit);
    EXPECT_EQ(h.mpegQuantiser, s.mpegQuantiser);
    EXPECT_EQ(h.quarterPel, s.quarterPel);
    EXPECT_EQ(h.complexityEstimation, s.complexityEstimation);
    EXPECT_EQ(h.resyncMarkerDisabled, s.resyncMarkerDisabled);
    EXPECT_EQ(h.dataPartitioned, s.dataPartitioned);
    EXPECT_EQ(h.reversibleVlc, s.reversibleVlc);
    EXPECT_EQ(h.newpred, s.newpred);
    EXPECT_EQ(h.reducedResolution, s.reducedResolution);
    EXPECT_EQ(h.scalability, s.scalability);
}

class LayerTools : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerTools, EveryToolIsReadWhereItStands) {
    const LayerFields& s = GetParam().fields;
    const auto body = test::layerBody(s);
    // The full body must read to kComplete with every field as written.
    expectRead(parseLayerHeader(body.data(), body.size()), s);
}

// Cut at every length, the header keeps each field read before the cut: its size once the
// size is there, and never a tool the layer does not use.
TEST_P(LayerTools, ACutHeaderKeepsWhatWasRead) {
    const LayerFields& s = GetParam().fields;
    const auto body = test::layerBody(s);
    // The full-length parse is the reference that each cut is compared with.
    const LayerHeader whole = parseLayerHeader(body.data(), body.size());
    bool sized = false;
    // Every prefix strictly shorter than the body, from empty upwards.
    for (size_t n = 0; n < body.size(); ++n) {
        const LayerHeader h = parseLayerHeader(body.data(), n);
        // Every case is rectangular, so even a cut parse never stops at the shape.
        ASSERT_NE(h.reach, LayerHeader::Reach::kShape) << n;
        if (h.reach == LayerHeader::Reach::kCut) {
            EXPECT_FALSE(sized) << n;  // a longer cut never reads less
            // A parse cut before the size leaves the width at zero.
            EXPECT_EQ(h.width, 0) << n;
            continue;
        }
        sized = true;
        EXPECT_EQ(h.width, whole.width) << n;
        EXPECT_EQ(h.height, whole.height) << n;
        // Flags are compared with <=: a cut parse may report false where the whole reports true,
        // but never true where it reports false.
        EXPECT_LE(h.interlaced, whole.interlaced) << n;
        EXPECT_LE(h.dataPartitioned, whole.dataPartitioned) << n;
        EXPECT_LE(h.reversibleVlc, whole.reversibleVlc) << n;
        EXPECT_LE(h.quarterPel, whole.quarterPel) << n;
        EXPECT_LE(h.scalability, whole.scalability) << n;
        EXPECT_LE(static_cast<int>(h.sprite), static_cast<int>(whole.sprite)) << n;
    }
    // At least one prefix must reach the size.
    EXPECT_TRUE(sized);
}

// One case per group of coding tools; the lambda at the end turns each case's name into its test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerTools,
    ::testing::Values(LayerCase{"plain", LayerFields{}},
                      LayerCase{"low_delay_vbv", with([](LayerFields& s) {
                                    s.controlParameters = s.lowDelay = s.vbv = true;
                                    s.extendedAspect = true;
                                })},
                      LayerCase{"reordering_control", with([](LayerFields& s) {
                                    s.controlParameters = true;
                                    s.fixedRate = true;
                                    // With resolution 30000 the increment needs 15 bits.
                                    s.resolution = 30000;
                                })},
                      LayerCase{"interlaced", with([](LayerFields& s) {
                                    s.interlaced = true;
                                    s.width = 704;
                                    s.height = 480;
                                })},
                      LayerCase{"gmc_qpel", with([](LayerFields& s) {
                                    s.identifier = true;
                                    s.sprite = 2;
                                    s.warpingPoints = 3;
                                    s.quarterPel = true;
                                })},
                      LayerCase{"static_sprite", with([](LayerFields& s) {
                                    s.sprite = 1;
                                    s.warpingPoints = 4;
                                })},
                      LayerCase{"data_partitioned", with([](LayerFields& s) {
                                    s.resyncMarkerDisabled = false;
                                    s.dataPartitioned = true;
                                })},
                      LayerCase{"reversible_vlc", with([](LayerFields& s) {
                                    s.resyncMarkerDisabled = false;
                                    s.dataPartitioned = s.reversibleVlc = true;
                                })},
                      LayerCase{"mpeg_matrix_complexity", with([](LayerFields& s) {
                                    s.mpegQuantiser = true;
                                    s.complexityEstimation = true;
                                    s.notEightBit = true;
                                })},
                      LayerCase{"newpred_reduced_scalable", with([](LayerFields& s) {
                                    s.identifier = true;
                                    s.newpred = true;
                                    s.reducedResolution = true;
                                    s.scalability = true;
                                })}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(M4vLayer, OtherShapesCarryNoSize) {
    // Shapes 1, 2 and 3 stop the parse at the shape with reach kShape and width 0. The identifier
    // is set only for shape 3.
    for (uint32_t shape : {1u, 2u, 3u}) {
        LayerFields s;
        s.shape = shape;
        s.identifier = shape == 3;
        const auto body = test::layerBody(s);
        const LayerHeader h = parseLayerHeader(body.data(), body.size());
        EXPECT_EQ(h.reach, LayerHeader::Reach::kShape) << shape;
        EXPECT_EQ(static_cast<uint32_t>(h.shape), shape);
        EXPECT_EQ(h.width, 0);
    }
}

TEST(M4vLayer, ReadsAPictureHeaderUpToItsCodedFlag) {
    const struct {
        int type;
        bool coded;
        int bits;
        uint32_t increment;
    } table[] = {{0, true, 5, 17}, {1, true, 1, 1}, {2, true, 15, 29999}, {3, false, 16, 65535}};
    for (const auto& row : table) {
        const auto unit = test::pictureUnit(row.type, row.coded, row.bits, row.increment, 0);
        // The first four bytes of the unit are its start code and are skipped.
        const PictureHeader h = parsePictureHeader(unit.data() + 4, unit.size() - 4, row.bits);
        EXPECT_EQ(h.typeBits, row.type);
        EXPECT_EQ(h.codingType, row.type);
        EXPECT_EQ(h.coded, row.coded);
        EXPECT_TRUE(h.timed);
        EXPECT_TRUE(h.markersValid);
        EXPECT_EQ(h.moduloSeconds, 0);
        EXPECT_EQ(h.increment, static_cast<int>(row.increment));
        // Cut before the coded flag: the type bits stay, the coding type is not known.
        for (size_t n = 0; n < unit.size() - 4; ++n) {
            const PictureHeader cut = parsePictureHeader(unit.data() + 4, n, row.bits);
            if (cut.codingType >= 0) continue;
            // An empty prefix gives -1, while any non-empty prefix already holds the two type
            // bits.
            EXPECT_EQ(cut.typeBits, n == 0 ? -1 : row.type) << n;
        }
    }
    // A run of seconds that fills the bytes is cut off.
    const std::vector<uint8_t> ones(64, 0xFF);
    // All ones give type bits 11, read as 3, and the ones that follow as seconds never reach a
    // zero, so no time is read.
    const PictureHeader endless = parsePictureHeader(ones.data(), ones.size(), 5);
    EXPECT_EQ(endless.typeBits, 3);
    EXPECT_EQ(endless.codingType, -1);
    EXPECT_FALSE(endless.timed);
}

}  // namespace
