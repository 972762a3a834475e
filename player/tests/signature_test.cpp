#include <gtest/gtest.h>
#include <openssl/dsa.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "player/media/signature_check.h"
#include "player/tests/fixtures.h"

namespace {

// Chooses the public key for the checks of one test.
class KeySetting {
public:
    explicit KeySetting(const std::string& pem) {
        if (pem.empty())
            unsetenv("CLIPVIEWER_DSA_PUBKEY");
        else
            setenv("CLIPVIEWER_DSA_PUBKEY", pem.c_str(), 1);
    }
    ~KeySetting() { unsetenv("CLIPVIEWER_DSA_PUBKEY"); }
};

std::string signedVariant(const std::string& name, const std::vector<std::string>& extra) {
    const std::string out = fixtures::scratch("sig") + "/" + name + ".kv3";
    std::vector<std::string> args = {"kv3", "--m4v",  fixtures::path("video.m4v"),   "--out",
                                     out,   "--sign", fixtures::path("test_key.pem")};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE(fixtures::writer(args)) << name;
    return out;
}

std::vector<bool> verdicts(const SignatureReport& r) {
    std::vector<bool> v;
    for (const auto& iv : r.intervals) v.push_back(iv.intact);
    return v;
}

TEST(Signature, IntactFileChecksHeaderAndEveryInterval) {
    KeySetting key(fixtures::path("test_pub.pem"));
    const auto layout = fixtures::readLayout(fixtures::path("base.layout"));
    SignatureReport report;
    CheckFileSignature(fixtures::path("base.kv3").c_str(), report);
    EXPECT_EQ(report.result, kSignatureChecked);
    EXPECT_EQ(report.signature_type, 17);
    EXPECT_TRUE(report.header_intact);
    ASSERT_EQ(report.intervals.size(), layout.intervals.size());
    ASSERT_EQ(report.intervals.size(), 5u);
    for (size_t i = 0; i < report.intervals.size(); ++i) {
        EXPECT_EQ(report.intervals[i].first_pts, layout.intervals[i].first);
        EXPECT_EQ(report.intervals[i].last_pts, layout.intervals[i].second);
        EXPECT_TRUE(report.intervals[i].intact) << i;
    }
}

TEST(Signature, AnotherKeyFindsNothingIntact) {
    for (const std::string& pem : {std::string(), fixtures::path("other_pub.pem")}) {
        KeySetting key(pem);  // empty: the player's built-in key
        SignatureReport report;
        CheckFileSignature(fixtures::path("base.kv3").c_str(), report);
        EXPECT_EQ(report.result, kSignatureChecked);
        EXPECT_FALSE(report.header_intact);
        EXPECT_EQ(verdicts(report), std::vector<bool>(5, false));
    }
}

TEST(Signature, UnreadableKeyFileAbortsTheCheck) {
    KeySetting key(fixtures::scratch("sig") + "/no-such-key.pem");
    SignatureReport report;
    CheckFileSignature(fixtures::path("base.kv3").c_str(), report);
    EXPECT_EQ(report.result, kSignatureAborted);
    EXPECT_TRUE(report.intervals.empty());
}

struct TamperCase {
    const char* name;
    std::vector<std::string> edit;
    int result;
    int type;
    bool header;
    std::vector<bool> intervals;
    std::vector<std::pair<int, int>> times;  // checked when not empty
};

void PrintTo(const TamperCase& c, std::ostream* os) { *os << c.name; }

class Tampering : public ::testing::TestWithParam<TamperCase> {};

TEST_P(Tampering, FailsExactlyWhatWasChanged) {
    const TamperCase& c = GetParam();
    KeySetting key(fixtures::path("test_pub.pem"));
    const std::string path = signedVariant(c.name, c.edit);
    SignatureReport report;
    CheckFileSignature(path.c_str(), report);
    EXPECT_EQ(report.result, c.result);
    EXPECT_EQ(report.signature_type, c.type);
    EXPECT_EQ(report.header_intact, c.header);
    EXPECT_EQ(verdicts(report), c.intervals);
    if (!c.times.empty()) {
        ASSERT_EQ(report.intervals.size(), c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(report.intervals[i].first_pts, c.times[i].first);
            EXPECT_EQ(report.intervals[i].last_pts, c.times[i].second);
        }
    }
}

// Intervals of the base file: packets 0-18, 19-38, 39-58, 59-78, 79-98 (the signed packet is
// every tenth picture). Packet 44 is a picture in the third interval, packet 20 a key picture
// in the second, packet 1 the first audio packet (empty signature marker at +8).
INSTANTIATE_TEST_SUITE_P(
    Cases, Tampering,
    ::testing::Values(
        TamperCase{"payload_byte",
                   {"--patch", "packet44:20:5a"},
                   0,
                   17,
                   true,
                   {true, true, false, true, true},
                   {}},
        TamperCase{"key_flag",
                   {"--patch", "packet20:0:01"},
                   0,
                   17,
                   true,
                   {true, false, true, true, true},
                   {}},
        TamperCase{"file_properties",
                   {"--patch", "file_props:72:01"},
                   0,
                   17,
                   false,
                   {true, true, true, true, true},
                   {}},
        TamperCase{"header_signature",
                   {"--patch", "signature:40:^ff"},
                   0,
                   17,
                   false,
                   {true, true, true, true, true},
                   {}},
        TamperCase{"interval_signature",
                   {"--patch", "packet58:trailer:^0000ff"},
                   0,
                   17,
                   true,
                   {true, true, false, true, true},
                   {}},
        // a signature type without signature bytes closes an interval that is not intact and
        // starts the next digest afresh
        TamperCase{"type_without_bytes",
                   {"--patch", "packet1:10:02"},
                   0,
                   17,
                   true,
                   {false, false, true, true, true, true},
                   {{40, 40}, {80, 400}, {400, 800}, {800, 1200}, {1200, 1600}, {1600, 2000}}},
        TamperCase{"no_signature_object", {"--variant", "no-signature"}, 3, 0, false, {}, {}},
        TamperCase{"signature_type_1", {"--patch", "signature:24:01000000"}, 4, 1, false, {}, {}},
        TamperCase{"not_kv3", {"--patch", "header:0:00"}, 2, 0, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A KV3 packet time is an unsigned 32-bit count of ms. Intervals from 2^31 ms on, up to one that
// ends at 2^32 - 1 ms (the last time a file can hold), report their times as they are (as 32-bit
// ints they came out negative). The third interval is changed so that its verdict is seen to
// follow it at these times too. Each interval after the first starts with the sound packet of the
// picture that closed the one before, at that picture's time.
struct LateTimesCase {
    const char* name;
    int64_t firstPts;
    std::vector<std::pair<int64_t, int64_t>> times;
};

void PrintTo(const LateTimesCase& c, std::ostream* os) { *os << c.name; }

class LateTimes : public ::testing::TestWithParam<LateTimesCase> {};

TEST_P(LateTimes, IntervalsKeepTheirTimes) {
    const LateTimesCase& c = GetParam();
    KeySetting key(fixtures::path("test_pub.pem"));
    const std::string path = signedVariant(
        c.name, {"--first-pts", std::to_string(c.firstPts), "--patch", "packet44:20:5a"});
    SignatureReport report;
    CheckFileSignature(path.c_str(), report);
    EXPECT_EQ(report.result, kSignatureChecked);
    EXPECT_TRUE(report.header_intact);
    EXPECT_EQ(verdicts(report), std::vector<bool>({true, true, false, true, true}));
    ASSERT_EQ(report.intervals.size(), c.times.size());
    for (size_t i = 0; i < c.times.size(); ++i) {
        EXPECT_EQ(report.intervals[i].first_pts, c.times[i].first) << i;
        EXPECT_EQ(report.intervals[i].last_pts, c.times[i].second) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LateTimes,
                         ::testing::Values(LateTimesCase{"across_2_31",
                                                         2147483548,  // 2^31 - 100
                                                         {{2147483548, 2147483908},
                                                          {2147483908, 2147484308},
                                                          {2147484308, 2147484708},
                                                          {2147484708, 2147485108},
                                                          {2147485108, 2147485508}}},
                                           LateTimesCase{"up_to_2_32_less_1",
                                                         4294965335,  // 2^32 - 1 - 1960
                                                         {{4294965335, 4294965695},
                                                          {4294965695, 4294966095},
                                                          {4294966095, 4294966495},
                                                          {4294966495, 4294966895},
                                                          {4294966895, 4294967295}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The index lies outside every signed span: a recording cut off inside its key-frame index is
// checked whole, and every packet in it is found intact.
TEST(Signature, ARecordingCutInsideItsKeyFrameIndexIsChecked) {
    KeySetting key(fixtures::path("test_pub.pem"));
    const auto layout = fixtures::readLayout(fixtures::path("base.layout"));
    const uint64_t cut = layout.fields.at("keyframe_index").first + 30 + 6;
    auto bytes = fixtures::readBytes(fixtures::path("base.kv3"));
    ASSERT_LT(cut, bytes.size());
    bytes.resize(cut);
    const std::string path = fixtures::scratch("sig") + "/cut_in_index.kv3";
    fixtures::writeBytes(path, bytes);
    SignatureReport report;
    CheckFileSignature(path.c_str(), report);
    EXPECT_EQ(report.result, kSignatureChecked);
    EXPECT_TRUE(report.header_intact);
    EXPECT_EQ(verdicts(report), std::vector<bool>(5, true));
}

TEST(Signature, VerifierTakesOnlyFortyByteSignatures) {
    // openssl signs the SHA-1 of "abc"; r and s come back DER-encoded
    std::string der;
    ASSERT_TRUE(fixtures::run(
        "printf abc | openssl dgst -sha1 -sign " + fixtures::path("test_key.pem"), &der));
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    DSA_SIG* sig = d2i_DSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(sig, nullptr);
    const BIGNUM *r, *s;
    DSA_SIG_get0(sig, &r, &s);
    uint8_t raw[40];
    BN_bn2binpad(r, raw, 20);
    BN_bn2binpad(s, raw + 20, 20);
    DSA_SIG_free(sig);

    CDSVerifier verifier(17, dsaKeyFromPemFile(fixtures::path("test_pub.pem").c_str()));
    verifier.update("abc", 3);
    EXPECT_TRUE(verifier.verify(raw, 40));
    verifier.update("abc", 3);
    EXPECT_FALSE(verifier.verify(raw, 39));  // any other length is not intact
    verifier.update("abc", 3);
    EXPECT_FALSE(verifier.verify(nullptr, 0));
    verifier.update("abc", 3);
    EXPECT_TRUE(verifier.verify(raw, 40));  // each verify starts a new digest
    verifier.update("ab", 2);
    verifier.restart();
    verifier.update("abc", 3);
    EXPECT_TRUE(verifier.verify(raw, 40));
}

TEST(Signature, VerifierRefusesOtherTypesAndBuildsTheBuiltInKey) {
    try {
        CDSVerifier verifier(1, kBuiltInDsaKey);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unknown signature type");
    }
    EXPECT_NO_THROW(CDSVerifier(17, kBuiltInDsaKey));
    EXPECT_EQ(std::string(kBuiltInDsaKey.p).size(), 258u);
    EXPECT_EQ(std::string(kBuiltInDsaKey.q).size(), 42u);
}

}  // namespace
