/*
 * Tests the KV3 container reader against a fixture recording, and against variants that the
 * fixture writer produces with patched bytes or altered layouts. Each test opens a CKV3ReadFile
 * and then checks one of: the header values, the stream list and indexes, the packet walk that
 * read_packet gives, or the error code and text left behind by a malformed part. The parameterised
 * suites pair a writer edit with the result that open or read_packet must report. Helpers build
 * GUID bytes and little-endian fields by hand for files the writer is not asked to make. The last
 * tests also run CKV3MediaFile and CheckFileSignature over cut or recounted files.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "player/media/kv3_media_file.h"
#include "player/media/kv3_read_file.h"
#include "player/media/signature_check.h"
#include "player/tests/fixtures.h"

namespace {

// Runs the fixture writer on the base video with the extra arguments and writes to the scratch
// directory under the given name. A writer failure is only a non-fatal expectation, so the caller
// still gets the path and fails later, on open.
std::string makeVariant(const std::string& name, const std::vector<std::string>& extra) {
    const std::string out = fixtures::scratch("kv3") + "/" + name + ".kv3";
    // Signature objects and packet signatures are present but not real: the reader does not
    // check them.
    std::vector<std::string> args = {"kv3",    "--m4v", fixtures::path("video.m4v"), "--out", out,
                                     "--sign", "dummy"};
    // The extra options come after the fixed ones, so each patch or variant applies on top of the
    // base recording.
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE(fixtures::writer(args)) << name;
    return out;
}

TEST(Kv3Reader, OpensTheHeaderStreamsAndIndexes) {
    // The layout file describes the fixture (info values, field offsets, one record per packet),
    // so expected values come from it rather than being repeated here.
    const auto layout = fixtures::readLayout(fixtures::path("base.layout"));
    CKV3ReadFile reader;
    // The reader's error text is streamed into the failure message, so a broken fixture shows why
    // open refused it.
    ASSERT_TRUE(reader.open(fixtures::path("base.kv3").c_str())) << reader.error_text();
    EXPECT_EQ(reader.error_code(), 0);
    EXPECT_TRUE(reader.is_indexed());
    EXPECT_EQ(reader.base_time(), 1700000000000u);
    EXPECT_EQ(reader.start_time(), 1700000000040u);  // base time + first pts
    EXPECT_EQ(reader.duration(), static_cast<uint64_t>(layout.info.at("duration")));
    EXPECT_EQ(reader.end_time(), reader.start_time() + reader.duration());
    EXPECT_EQ(reader.data_start(), static_cast<uint64_t>(layout.info.at("data_start")));
    EXPECT_EQ(reader.packet_count(), 100u);
    EXPECT_EQ(reader.signature_type(), 17u);
    EXPECT_EQ(reader.signature_span_start(), 28u);
    // The signed span stops where the signature field starts, according to the layout's field
    // offsets.
    EXPECT_EQ(reader.signature_span_end(), layout.fields.at("signature").first);
    EXPECT_EQ(reader.signature_bytes().size(), 40u);

    std::vector<CKV3ReadStream*> streams;
    // The fixture holds exactly two streams: number 1 is video and number 2 is audio. Number 3 is
    // absent, so find_stream gives nullptr for it.
    reader.list_streams(streams);
    ASSERT_EQ(streams.size(), 2u);
    CKV3ReadStream* video = reader.find_stream(1);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->kind, 1);
    EXPECT_EQ(video->codec->codec_type(), kCodecMpeg4);
    EXPECT_EQ(video->codec->file_tag(), makeFourcc("XVID"));
    EXPECT_EQ(video->codec->codec_data_size(), 5);
    // An unchecked downcast; it relies on the codec type already checked above being video.
    auto* vc = static_cast<CVideoCodec*>(video->codec.get());
    EXPECT_EQ(vc->header().biWidth, 176);
    EXPECT_EQ(vc->header().biHeight, 144);
    EXPECT_EQ(vc->header().biBitCount, 24);
    CKV3ReadStream* audio = reader.find_stream(2);
    ASSERT_NE(audio, nullptr);
    auto* ac = static_cast<CAudioCodec*>(audio->codec.get());
    EXPECT_EQ(ac->codec_type(), kCodecPcmS16Le);
    EXPECT_EQ(ac->format().nSamplesPerSec, 8000u);
    EXPECT_EQ(ac->codec_data_size(), 2);
    EXPECT_EQ(reader.find_stream(3), nullptr);

    // Only the video stream carries a simple index; the audio stream has none (see the last
    // check).
    ASSERT_TRUE(video->simple_index);
    EXPECT_EQ(video->simple_index->time_interval, 1000u);
    EXPECT_EQ(video->simple_index->entries.size(), 2u);
    ASSERT_TRUE(video->key_frame_index);
    // The key-frame index holds the data-relative offsets of the key packets, in file order,
    // narrowed to 32 bits. The expected list is built from the layout's key flags.
    std::vector<uint32_t> keys;
    for (const auto& p : layout.packets)
        if (p.key) keys.push_back(static_cast<uint32_t>(p.offset));
    EXPECT_EQ(video->key_frame_index->entries, keys);
    EXPECT_FALSE(audio->simple_index);
}

TEST(Kv3Reader, ReadsEveryPacketAsWritten) {
    const auto layout = fixtures::readLayout(fixtures::path("base.layout"));
    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(fixtures::path("base.kv3").c_str()));
    Kv3Packet packet;
    for (const auto& expected : layout.packets) {
        // current_packet_offset is absolute. Subtracting data_start gives the layout's offset,
        // checked before each read so the cursor is proven to sit on each packet boundary.
        ASSERT_EQ(reader.current_packet_offset() - reader.data_start(), expected.offset);
        ASSERT_EQ(reader.read_packet(packet), kPacketRead) << expected.index;
        EXPECT_EQ(packet.stream_number(), expected.stream);
        EXPECT_EQ(static_cast<int>(packet.pts), expected.pts);
        EXPECT_EQ(packet.key_frame(), expected.key);
        EXPECT_EQ(packet.size, expected.size);
        EXPECT_EQ(packet.has_signature(), expected.signed_);
        // Signed packets report type 1 and a 40-byte signature; unsigned packets report 0 for
        // both.
        EXPECT_EQ(packet.signature_type, expected.signed_ ? 1 : 0);
        EXPECT_EQ(packet.signature_size, expected.signed_ ? 40u : 0u);
        // Picture payloads begin with a start code prefix, so byte 0 is 0 and byte 2 is 1.
        if (expected.stream == 1) {
            EXPECT_EQ(packet.payload[0], 0);
            EXPECT_EQ(packet.payload[2], 1);
        }
    }
    // After the last packet, read_packet reports the end and leaves the error code at 0.
    EXPECT_EQ(reader.read_packet(packet), kPacketEnd);
    EXPECT_EQ(reader.error_code(), 0);
}

TEST(Kv3Reader, SeeksInsideTheDataRegionAndReadsPtsInPlace) {
    const auto layout = fixtures::readLayout(fixtures::path("base.layout"));
    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(fixtures::path("base.kv3").c_str()));
    const int64_t start = static_cast<int64_t>(reader.data_start());
    // end is the first byte past the packet data: data_start plus data_size.
    const int64_t end = start + static_cast<int64_t>(reader.data_size());
    Kv3Packet packet;
    ASSERT_EQ(reader.read_packet(packet), kPacketRead);
    // pts_at reads the pts of the packet at an absolute offset (here packet 4, pts 120). The next
    // read proves that the cursor stayed after packet 0.
    EXPECT_EQ(reader.pts_at(static_cast<uint64_t>(start) + layout.packets[4].offset), 120u);
    ASSERT_EQ(reader.read_packet(packet), kPacketRead);  // the position survived pts_at
    EXPECT_EQ(static_cast<int>(packet.pts), layout.packets[1].pts);
    EXPECT_EQ(packet.stream_number(), 2);

    // With whence 0 the position is absolute. end itself is accepted, and reading there gives the
    // end result.
    EXPECT_EQ(reader.seek(end, 0), end);
    EXPECT_EQ(reader.read_packet(packet), kPacketEnd);
    // Positions past end, before data_start or negative are refused with the same code, as is
    // whence 2.
    EXPECT_EQ(reader.seek(end + 1, 0), -22);
    EXPECT_EQ(reader.seek(start - 1, 0), -22);
    EXPECT_EQ(reader.seek(-5, 0), -22);
    EXPECT_EQ(reader.seek(0, 2), -22);
    EXPECT_EQ(reader.seek(start, 0), start);
    const int64_t second = start + static_cast<int64_t>(layout.packets[2].offset);
    // The cursor stands at start here, so a whence-1 seek by packet 2's data offset lands exactly
    // on packet 2.
    EXPECT_EQ(reader.seek(static_cast<int64_t>(layout.packets[2].offset), 1), second);
    ASSERT_EQ(reader.read_packet(packet), kPacketRead);
    EXPECT_EQ(static_cast<int>(packet.pts), layout.packets[2].pts);
}

TEST(Kv3Reader, OpenFailureKeepsCodeAndText) {
    CKV3ReadFile reader;
    // A missing file fails open. The text carries the system error number and message, and no
    // streams are left to find.
    EXPECT_FALSE(reader.open((fixtures::scratch("kv3") + "/missing.kv3").c_str()));
    EXPECT_EQ(reader.error_code(), kKv3OpenFailed);
    EXPECT_EQ(reader.error_text(), "Error (2) -- No such file or directory\n");
    EXPECT_EQ(reader.find_stream(1), nullptr);
}

TEST(Kv3Reader, ListStreamsReportsAFileWithoutStreams) {
    // The writer's no-streams variant still opens. Only list_streams notices the lack, and it sets
    // the code and text then.
    const std::string path = makeVariant("nostreams", {"--variant", "no-streams"});
    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(path.c_str())) << reader.error_code();
    std::vector<CKV3ReadStream*> streams;
    reader.list_streams(streams);
    EXPECT_TRUE(streams.empty());
    EXPECT_EQ(reader.error_code(), kKv3NoStreams);
    EXPECT_EQ(reader.error_text(), "No streams exist!\n");
}

TEST(Kv3Reader, SkipsUnknownObjectsBeforeTheData) {
    // An object of unknown type placed before the data is passed over, so all 100 packets still
    // read.
    const std::string path = makeVariant("unknown", {"--variant", "unknown-object"});
    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(path.c_str())) << reader.error_code();
    Kv3Packet packet;
    int n = 0;
    while (reader.read_packet(packet) == kPacketRead) ++n;
    EXPECT_EQ(n, 100);
}

// name is used both as the scratch file name and as the test name; edit is the writer options;
// code is the expected error_code; text is the exact error text.
struct OpenCase {
    const char* name;
    std::vector<std::string> edit;
    int code;
    const char* text;  // null: not checked
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class MalformedOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(MalformedOpen, FailsWithItsCode) {
    const OpenCase& c = GetParam();
    const std::string path = makeVariant(c.name, c.edit);
    CKV3ReadFile reader;
    // Each case writes its own variant, and open must refuse it with the case's code.
    EXPECT_FALSE(reader.open(path.c_str()));
    EXPECT_EQ(reader.error_code(), c.code);
    if (c.text) {
        EXPECT_EQ(reader.error_text(), c.text);
    }
    EXPECT_EQ(reader.find_stream(1), nullptr);  // a failed open holds no streams
}

// Wraps one edit as a writer --patch option; variant below selects a named writer layout instead.
std::vector<std::string> patch(const char* edit) { return {"--patch", edit}; }
std::vector<std::string> variant(const char* name) { return {"--variant", name}; }

// The name generator turns each case name into the test name, so names must stay unique and usable
// as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedOpen,
    ::testing::Values(
        OpenCase{"header_guid", patch("header:0:00"), kKv3BadHeader,
                 "Read header object failed.\n"},
        OpenCase{"base_time_zero", patch("file_props:48:0000000000000000"), kKv3BadHeader,
                 "Read file properties object failed.\n"},
        OpenCase{"flags_bit0", patch("file_props:76:01000000"), kKv3FlagsRefused,
                 "Read file properties object failed.\n"},
        OpenCase{"object_size_small", patch("file_props:16:0a00000000000000"), kKv3Malformed,
                 "File size error.\n"},
        OpenCase{"ext_reserved_guid", patch("header_ext:24:00"), kKv3Malformed,
                 "Read header extension object failed.\n"},
        OpenCase{"ext_value_not_6", patch("header_ext:40:0500"), kKv3Malformed, nullptr},
        OpenCase{"ext_size_mismatch", patch("header_ext:42:1d000000"), kKv3Malformed, nullptr},
        OpenCase{"ext_sub_small", patch("header_ext:62:1000000000000000"), kKv3Malformed,
                 "Read header extension object failed.\n"},
        OpenCase{"stream_type", patch("video_stream:24:00"), kKv3BadStreamType,
                 "Read stream properties object failed.\n"},
        OpenCase{"video_reserved", patch("video_stream:58:03"), kKv3BadHeader, nullptr},
        OpenCase{"video_fourcc", patch("video_stream:77:48323634"), kKv3UnknownVideo, nullptr},
        OpenCase{"audio_tag", patch("audio_stream:50:3412"), kKv3UnknownAudio, nullptr},
        OpenCase{"signature_length", patch("signature:28:ffffffff"), kKv3Malformed,
                 "Read digital signature object failed.\n"},
        OpenCase{"packet_count", patch("data:40:0100000000000000"), kKv3Malformed,
                 "Read data object failed.\n"},
        OpenCase{"reserved_bytes", patch("data:48:0001"), kKv3NoDataObject,
                 "Read data object failed.\n"},
        OpenCase{"data_size_zero", patch("data:16:3200000000000000"), kKv3Malformed, nullptr},
        OpenCase{"data_object_small", patch("data:16:2800000000000000"), kKv3Malformed, nullptr},
        OpenCase{"no_data_object", variant("no-data-object"), kKv3NoDataObject,
                 "No data object !\n"},
        OpenCase{"no_index", variant("truncate-at-data-end"), kKv3NoIndex,
                 "Read index object failed.\n"},
        OpenCase{"index_guid", patch("index:0:00"), kKv3NoIndex, nullptr},
        OpenCase{"index_size_small", patch("index:16:0000000000000000"), kKv3NoIndex, nullptr},
        OpenCase{"simple_index_small", patch("simple_index:16:1000000000000000"), kKv3IndexTooShort,
                 nullptr},
        OpenCase{"simple_index_count", patch("simple_index:30:ffffff0f"), kKv3IndexTooShort,
                 nullptr},
        OpenCase{"no_simple_index", variant("no-simple-index"), kKv3NoSimpleIndex, nullptr},
        OpenCase{"keyframe_guid", patch("keyframe_index:0:00"), kKv3NoKeyFrameIndex, nullptr},
        OpenCase{"no_keyframe_index", variant("no-keyframe-index"), kKv3NoKeyFrameIndex, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// badPacket is also the number of packets that must read cleanly before it. result is what
// read_packet returns for the bad packet, and errorCode is error_code afterwards.
struct PacketCase {
    const char* name;
    std::vector<std::string> edit;
    int badPacket;  // index of the packet that fails
    int result;
    int errorCode;  // reader code afterwards
};

void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class MalformedPacket : public ::testing::TestWithParam<PacketCase> {};

TEST_P(MalformedPacket, StopsAtThePacketWithItsCode) {
    const PacketCase& c = GetParam();
    const std::string path = makeVariant(c.name, c.edit);
    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(path.c_str())) << reader.error_code();
    Kv3Packet packet;
    // Packets before the bad one read normally; the loop index appears in the message if one does
    // not.
    for (int i = 0; i < c.badPacket; ++i) ASSERT_EQ(reader.read_packet(packet), kPacketRead) << i;
    // Taken just before the bad read, so the checks below prove that neither the failing read nor
    // its repeats move the cursor.
    const uint64_t before = reader.current_packet_offset();
    EXPECT_EQ(reader.read_packet(packet), c.result);
    EXPECT_EQ(reader.error_code(), c.errorCode);
    EXPECT_EQ(reader.current_packet_offset(), before);  // the packet offset does not advance
    // The error sticks: the stream stands inside the bad packet, nothing after it is a packet.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reader.read_packet(packet), c.result) << i;
        EXPECT_EQ(reader.current_packet_offset(), before);
    }
    // A seek puts the cursor back on a packet boundary and reading resumes there (at the bad
    // packet itself when it is the first).
    ASSERT_GE(reader.seek(static_cast<int64_t>(reader.data_start()), 0), 0);
    // When the bad packet is packet 0, the seek lands on it again and gives the same failure.
    // Otherwise packet 0 reads cleanly.
    EXPECT_EQ(reader.read_packet(packet), c.badPacket == 0 ? c.result : kPacketRead);
}

// Packet 2 is a 385-byte picture (u16 size field at +6), packet 18 the first signed one,
// packet 99 the last (audio, 640 bytes).
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPacket,
    ::testing::Values(
        PacketCase{"size_width_zero", patch("packet0:1:00"), 0, kPacketMalformed, kKv3PacketError},
        PacketCase{"size_zero", patch("packet2:6:0000"), 2, kPacketMalformed, kKv3PacketError},
        // a 32-bit size near 2^32: refused before any allocation
        PacketCase{"size_huge",
                   {"--patch", "packet2:1:03", "--patch", "packet2:6:f0ffffff"},
                   2,
                   kPacketMalformed,
                   kKv3PacketError},
        PacketCase{"size_all_ones",
                   {"--patch", "packet2:1:03", "--patch", "packet2:6:ffffffff"},
                   2,
                   kPacketMalformed,
                   kKv3PacketError},
        PacketCase{"size_past_data", patch("packet99:6:f0ff"), 99, kPacketMalformed,
                   kKv3PacketError},
        PacketCase{"signature_size_huge", patch("packet18:11:ffffff7f"), 18, kPacketMalformed,
                   kKv3PacketError},
        // a wrong trailer gives -2000 at once, without the packet error code
        PacketCase{"signature_trailer", patch("packet18:trailer:00"), 18, kPacketMalformed, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The 16 bytes of a GUID given in registry form, as the file stores them.
std::vector<uint8_t> guidBytes(const char* text) {
    // The fields stay zero if the text does not match, because sscanf's count is not checked.
    unsigned a = 0, b = 0, c = 0, d[8] = {};
    std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &a, &b, &c, &d[0], &d[1], &d[2],
                &d[3], &d[4], &d[5], &d[6], &d[7]);
    // The first three fields are stored least significant byte first (4, 2 and 2 bytes). The last
    // eight bytes are stored in text order.
    std::vector<uint8_t> g = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24),
                              uint8_t(b), uint8_t(b >> 8), uint8_t(c),       uint8_t(c >> 8)};
    for (unsigned v : d) g.push_back(uint8_t(v));
    return g;
}

// Appends the low `bytes` bytes of v, lowest first. For example, v = 28 with 8 bytes gives 1C
// followed by seven zero bytes.
void appendLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The process's peak resident size so far.
long peakResidentKilobytes() {
    // ru_maxrss is the process's high-water mark and never falls, so a difference between two
    // readings shows only new growth.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct SignatureLengthCase {
    const char* name;
    uint64_t objectSize;
    uint32_t length;
    // A fileSize below the bytes built so far truncates the buffer instead of padding it.
    size_t fileSize;  // padded with zero bytes up to this size
};

void PrintTo(const SignatureLengthCase& c, std::ostream* os) { *os << c.name; }

class SignatureLengthBeyondTheFile : public ::testing::TestWithParam<SignatureLengthCase> {};

// A signature object whose length fits its object but not the file is refused before anything
// is allocated for it (a tiny file announcing gigabytes must not cost gigabytes).
TEST_P(SignatureLengthBeyondTheFile, IsRefusedAtOnce) {
    const SignatureLengthCase& c = GetParam();
    // The header object is its 16-byte GUID, an 8-byte size and a 4-byte field: 28 bytes, matching
    // the size written. The signature object follows at offset 28.
    std::vector<uint8_t> bytes = guidBytes("{A8A9EB5C-DAEE-C1D4-2B24-0D2A046315AB}");
    appendLe(bytes, 28, 8);
    appendLe(bytes, 1, 4);
    const auto signature = guidBytes("{A69898E7-A153-5297-96DD-ECE053DD33AE}");
    bytes.insert(bytes.end(), signature.begin(), signature.end());
    // The signature object's header is GUID, size, type and length, 32 bytes in all, so its
    // signature bytes would start at offset 60.
    appendLe(bytes, c.objectSize, 8);
    appendLe(bytes, 17, 4);
    appendLe(bytes, c.length, 4);
    bytes.resize(c.fileSize, 0);
    const std::string path = fixtures::scratch("kv3") + "/" + c.name + ".kv3";
    fixtures::writeBytes(path, bytes);

    const long peakBefore = peakResidentKilobytes();
    CKV3ReadFile reader;
    EXPECT_FALSE(reader.open(path.c_str()));
    EXPECT_EQ(reader.error_code(), kKv3Malformed);
    EXPECT_EQ(reader.error_text(), "Read digital signature object failed.\n");
    SignatureReport report;
    // The signature checker, reading the same file on its own, must also refuse it as unreadable.
    CheckFileSignature(path.c_str(), report);
    EXPECT_EQ(report.result, kSignatureUnreadable);
    // Nothing near the announced length was ever allocated and touched.
    EXPECT_LT(peakResidentKilobytes() - peakBefore, 256 * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureLengthBeyondTheFile,
    ::testing::Values(SignatureLengthCase{"three_gigabytes", 0xC0000020ull, 0xC0000000u, 73},
                      SignatureLengthCase{"one_byte_short", 72, 40, 60 + 39},
                      SignatureLengthCase{"all_ones", 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFF0u, 73}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording cut off inside its key-frame index opens and plays every packet; the entries the
// file does not hold are not there.
TEST(Kv3Reader, ACutInsideTheKeyFrameIndexKeepsTheEntriesHeld) {
    const auto layout = fixtures::readLayout(fixtures::path("base.layout"));
    // The key-frame index's file offset, taken from the layout.
    const uint64_t index = layout.fields.at("keyframe_index").first;
    auto bytes = fixtures::readBytes(fixtures::path("base.kv3"));
    // object header 24, stream number 2, count 4, then the entries: cut inside the third one
    for (size_t keep : {0, 2, 3}) {
        // The entries start after 24 header bytes, the 2-byte stream number and the 4-byte count,
        // that is 30 bytes in. keep 0 cuts right after the count; keep 3 cuts after three entries.
        // keep 2 cuts at index + 40, two bytes into the third entry, so only two whole entries are
        // held.
        const size_t cut = index + 30 + 4 * keep + (keep == 2 ? 2 : 0);
        ASSERT_LT(cut, bytes.size());
        const std::string path = fixtures::scratch("kv3") + "/cut" + std::to_string(keep) + ".kv3";
        fixtures::writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        CKV3ReadFile reader;
        ASSERT_TRUE(reader.open(path.c_str())) << keep << ": " << reader.error_code();
        const CKV3ReadStream* video = reader.find_stream(1);
        ASSERT_TRUE(video && video->key_frame_index);
        // A partial entry is dropped rather than read past the end of the file.
        EXPECT_EQ(video->key_frame_index->entries.size(), keep);
        Kv3Packet packet;
        int n = 0;
        int result;
        while ((result = reader.read_packet(packet)) == kPacketRead) ++n;
        EXPECT_EQ(result, kPacketEnd);
        EXPECT_EQ(n, 100);
    }
}

// A key-frame index whose count announces more entries than the file holds (its object size
// says what was written) opens with the entries held; the file plays and its signatures check
// as those of the whole file do.
struct KeyFrameCountCase {
    const char* name;
    uint32_t extra;  // added to the count of entries written; 0 sets all ones
};

void PrintTo(const KeyFrameCountCase& c, std::ostream* os) { *os << c.name; }

class KeyFrameCountBeyondTheFile : public ::testing::TestWithParam<KeyFrameCountCase> {};

TEST_P(KeyFrameCountBeyondTheFile, OpensPlaysAndChecksItsSignatures) {
    const KeyFrameCountCase& c = GetParam();
    const auto layout = fixtures::readLayout(fixtures::path("base.layout"));
    const uint64_t index = layout.fields.at("keyframe_index").first;
    auto bytes = fixtures::readBytes(fixtures::path("base.kv3"));
    // object header 24, stream number 2, then the count: the index is the last object
    const size_t countAt = index + 26;
    // The index must be the file's last object: the count plus five 4-byte entries reach exactly
    // the end of the file.
    ASSERT_EQ(bytes.size(), countAt + 4 + 4 * 5);
    // The top byte is widened to uint32_t before the 24-bit shift, since a uint8_t otherwise
    // promotes to int.
    uint32_t count = bytes[countAt] | bytes[countAt + 1] << 8 | bytes[countAt + 2] << 16 |
                     uint32_t(bytes[countAt + 3]) << 24;
    ASSERT_EQ(count, 5u);
    // For example, one_more turns 5 into 6. all_ones writes 0xFFFFFFFF.
    count = c.extra == 0 ? 0xFFFFFFFFu : count + c.extra;
    // Writes the new count back, least significant byte first.
    for (int i = 0; i < 4; ++i) bytes[countAt + i] = static_cast<uint8_t>(count >> (8 * i));
    const std::string path = fixtures::scratch("kv3") + "/count_" + c.name + ".kv3";
    fixtures::writeBytes(path, bytes);

    // The unmodified file is the reference for the index entries and the signature report.
    CKV3ReadFile whole;
    ASSERT_TRUE(whole.open(fixtures::path("base.kv3").c_str()));
    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(path.c_str())) << reader.error_code();
    EXPECT_EQ(reader.error_code(), 0);
    const CKV3ReadStream* video = reader.find_stream(1);
    ASSERT_TRUE(video && video->key_frame_index);
    // Only the five entries the object actually holds are kept, whatever the count says.
    EXPECT_EQ(video->key_frame_index->entries, whole.find_stream(1)->key_frame_index->entries);

    // Play: every frame forward, then back group by group to the first one.
    CFrameAllocator allocator;
    // Full playback through CKV3MediaFile: 50 pictures forward, then the read state is the end.
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(path.c_str()));
    int frames = 0;
    while (MediaFramePtr f = media.read_frame()) frames += f->type == kFrameVideo;
    EXPECT_EQ(frames, 50);
    EXPECT_EQ(media.read_state(), MediaReadState::kEnd);
    int groups = 0;
    while (media.seek_key_frame(-2) == 0 && groups < 10) ++groups;
    EXPECT_EQ(groups, 5);

    // Signatures: the same report as the whole file's, every part intact.
    setenv("CLIPVIEWER_DSA_PUBKEY", fixtures::path("test_pub.pem").c_str(), 1);
    SignatureReport report, wholeReport;
    CheckFileSignature(path.c_str(), report);
    CheckFileSignature(fixtures::path("base.kv3").c_str(), wholeReport);
    unsetenv("CLIPVIEWER_DSA_PUBKEY");
    EXPECT_EQ(report.result, 0);
    EXPECT_EQ(report.signature_type, 17);
    EXPECT_TRUE(report.header_intact);
    ASSERT_EQ(report.intervals.size(), layout.intervals.size());
    ASSERT_EQ(report.intervals.size(), wholeReport.intervals.size());
    // Each signed interval of the recounted file is intact and spans the same pts as in the whole
    // file.
    for (size_t i = 0; i < report.intervals.size(); ++i) {
        EXPECT_TRUE(report.intervals[i].intact) << i;
        EXPECT_EQ(report.intervals[i].first_pts, wholeReport.intervals[i].first_pts) << i;
        EXPECT_EQ(report.intervals[i].last_pts, wholeReport.intervals[i].last_pts) << i;
    }
}

// The counts run from one past the held entries up to all ones.
INSTANTIATE_TEST_SUITE_P(Cases, KeyFrameCountBeyondTheFile,
                         ::testing::Values(KeyFrameCountCase{"one_more", 1},
                                           KeyFrameCountCase{"a_million_more", 1000000},
                                           KeyFrameCountCase{"all_ones", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kv3Reader, SignatureMarkerForms) {
    // audio packets carry an empty marker (01 02, type 0, size 0) after their u16 size, at +8
    const auto layout = fixtures::readLayout(fixtures::path("base.layout"));
    // Alters the empty marker of audio packets 1 and 3 at +8, and packet 5's marker type and size
    // at +10. Each packet must still read with its layout size, so no marker form shifts the
    // payload.
    const std::string path =
        makeVariant("marker", {"--patch", "packet1:8:0002", "--patch", "packet3:8:0100", "--patch",
                               "packet5:10:0208000000"});
    CKV3ReadFile reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    Kv3Packet packet;
    // The loop covers packets 0 to 7 so that all three altered packets, and those around them, are
    // read.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(reader.read_packet(packet), kPacketRead) << i;
        EXPECT_EQ(packet.size, layout.packets[i].size);
        if (i == 5) {
            // type 2 with size 8: the size is reported, no trailer and no bytes are read
            EXPECT_EQ(packet.signature_type, 2);
            EXPECT_EQ(packet.signature_size, 8u);
            EXPECT_FALSE(packet.has_signature());
        }
    }
}

}  // namespace
