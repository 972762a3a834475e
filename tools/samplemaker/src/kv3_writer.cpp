/*
 * Writes a recording as GUID-tagged objects: header objects, a data region of packets, then an
 * index, with optional DSA signatures over SHA-1 digests. open() checks the formats and reserves a
 * zero-filled space the size of the final header. writePacket() appends packets, feeds each one
 * into a running digest, and records the offsets and timestamps the index needs. finish() appends
 * the index, rebuilds the header with the real sizes and writes it over the reserved space. The
 * formats and key_ must not change after open(), because finish() rejects a header whose size
 * differs from the reserved one. Errors are sticky: after the first failure, put() and
 * writePacket() return false.
 */
#include "tools/samplemaker/include/samplevideo/kv3_writer.h"

#include <openssl/dsa.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>

#include "platform/base/le_writer.h"

namespace nvr::samplevideo {

namespace {

// GUIDs in their 16-byte binary layout (first three fields little-endian).
struct Guid {
    uint8_t bytes[16];
};

// The first three fields are stored low byte first and d is stored high byte first. For example,
// makeGuid(0x11223344, 0x5566, 0x7788, 0x99AABBCCDDEEFF00) gives 44 33 22 11 66 55 88 77 99 AA BB
// CC DD EE FF 00.
constexpr Guid makeGuid(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
    Guid g{};
    g.bytes[0] = uint8_t(a);
    g.bytes[1] = uint8_t(a >> 8);
    g.bytes[2] = uint8_t(a >> 16);
    g.bytes[3] = uint8_t(a >> 24);
    g.bytes[4] = uint8_t(b);
    g.bytes[5] = uint8_t(b >> 8);
    g.bytes[6] = uint8_t(c);
    g.bytes[7] = uint8_t(c >> 8);
    for (int i = 0; i < 8; ++i) g.bytes[8 + i] = uint8_t(d >> (56 - 8 * i));
    return g;
}

constexpr Guid kHeaderObject = makeGuid(0xA8A9EB5C, 0xDAEE, 0xC1D4, 0x2B240D2A046315ABULL);
constexpr Guid kFileProperties = makeGuid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365ULL);
constexpr Guid kHeaderExtension = makeGuid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8EE300C00C205365ULL);
constexpr Guid kExtensionReserved = makeGuid(0xABD3D211, 0xA9BA, 0x11CF, 0x8EE600C00C205365ULL);
constexpr Guid kExtensionValue = makeGuid(0x15618B1C, 0x9295, 0x694C, 0x5B1C8E730C12BE6CULL);
constexpr Guid kStreamProperties = makeGuid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365ULL);
constexpr Guid kAudioStream = makeGuid(0xF8699E40, 0x5B4D, 0x11CF, 0xA8FD00805F5C442BULL);
constexpr Guid kVideoStream = makeGuid(0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8FD00805F5C442BULL);
constexpr Guid kDigitalSignature = makeGuid(0xA69898E7, 0xA153, 0x5297, 0x96DDECE053DD33AEULL);
constexpr Guid kDataObject = makeGuid(0x75B22636, 0x668E, 0x11CF, 0xA6D900AA0062CE6CULL);
constexpr Guid kIndexWrapper = makeGuid(0xB55787CA, 0xCCB7, 0xCBA5, 0x1691D555E52DAB7DULL);
constexpr Guid kSimpleIndex = makeGuid(0x19080C6D, 0x4B91, 0x5702, 0x6AE6B51DA94684B2ULL);
constexpr Guid kKeyFrameIndex = makeGuid(0x1A358A4E, 0x5918, 0x8968, 0x5CE9774B5DD47109ULL);

// Two 20-byte values, r then s, as sign() produces them.
constexpr size_t kSignatureBytes = 40;
// 16-byte GUID plus 8-byte size, then the two u32 fields finish() writes (type and length), then
// the signature: 24 + 8 + 40 = 72 bytes.
constexpr size_t kSignatureObjectSize = 24 + 8 + kSignatureBytes;
// Matches what finish() emits after the GUID: size u64 (8), id (16), packet count u64 (8) and two
// u8s, so 16 + 8 + 16 + 8 + 1 + 1 = 50.
constexpr size_t kDataObjectHeader = 50;

// The recording's objects: a GUID and a 64-bit size that endObject patches.
class Bytes : public nvr::LeWriter {
public:
    using LeWriter::LeWriter;
    void guid(const Guid& g) { raw(g.bytes, 16); }
    // Returns the object's start offset, which must later be passed to endObject. Objects nest, so
    // inner ones must be ended before the outer ones.
    size_t beginObject(const Guid& g) {
        const size_t at = size();
        guid(g);
        u64(0);
        return at;
    }
    // The stored size counts from the object's own GUID to the current end, including the 24-byte
    // GUID and size header.
    void endObject(size_t at) { patch(at + 16, size() - at, 8); }
};

// The 8-byte record that goes into the digest for a packet: the 16-bit word, only the low 16 bits
// of size, then the 32-bit pts, each low byte first. This differs from the on-disk packet header,
// which stores pts before a size of variable width.
void putPrefix(uint8_t out[8], unsigned word, uint32_t size, uint32_t pts) {
    out[0] = uint8_t(word);
    out[1] = uint8_t(word >> 8);
    out[2] = uint8_t(size);
    out[3] = uint8_t(size >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(pts >> (8 * i));
}

struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Returns false so that callers can report an error and return in one statement; a null error
// pointer only drops the message.
bool setError(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

// Generates DSA parameters with a 1024-bit p and a 160-bit q, so that r and s each fit the 20
// bytes sign() allows. The private key is written as unencrypted PEM and the public key as PEM. A
// failure after a file has been opened can leave that file partly written.
bool makeDsaTestKey(const std::string& privatePath, const std::string& publicPath,
                    std::string* error) {
    PkeyCtxPtr paramCtx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* params = nullptr;
    if (!paramCtx || EVP_PKEY_paramgen_init(paramCtx.get()) <= 0 ||
        EVP_PKEY_CTX_set_dsa_paramgen_bits(paramCtx.get(), 1024) <= 0 ||
        EVP_PKEY_CTX_set_dsa_paramgen_q_bits(paramCtx.get(), 160) <= 0 ||
        EVP_PKEY_paramgen(paramCtx.get(), &params) <= 0)
        return setError(error, "cannot make DSA parameters");
    // Owning the parameters here frees them on every later return path.
    EvpKeyPtr paramKey(params);
    PkeyCtxPtr keyCtx(EVP_PKEY_CTX_new_from_pkey(nullptr, paramKey.get(), nullptr));
    EVP_PKEY* key = nullptr;
    if (!keyCtx || EVP_PKEY_keygen_init(keyCtx.get()) <= 0 ||
        EVP_PKEY_keygen(keyCtx.get(), &key) <= 0)
        return setError(error, "cannot make a DSA key");
    EvpKeyPtr owned(key);
    // fclose is called on the released pointer so its result can be checked; releasing it first
    // keeps the deleter from closing the file a second time.
    FilePtr priv(std::fopen(privatePath.c_str(), "wb"), &std::fclose);
    if (!priv ||
        PEM_write_PrivateKey(priv.get(), owned.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        std::fclose(priv.release()) != 0)
        return setError(error, "cannot write " + privatePath);
    FilePtr pub(std::fopen(publicPath.c_str(), "wb"), &std::fclose);
    if (!pub || PEM_write_PUBKEY(pub.get(), owned.get()) != 1 || std::fclose(pub.release()) != 0)
        return setError(error, "cannot write " + publicPath);
    return true;
}

// Returns null, with the error set, when the file cannot be opened, holds no PEM private key, or
// holds a key of another type.
EvpKeyPtr readDsaPrivateKey(const std::string& path, std::string* error) {
    FilePtr f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        setError(error, "cannot open " + path);
        return nullptr;
    }
    EvpKeyPtr key(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
    if (!key || !EVP_PKEY_is_a(key.get(), "DSA")) {
        setError(error, "no DSA private key in " + path);
        return nullptr;
    }
    return key;
}

Kv3Writer::Kv3Writer() = default;
Kv3Writer::~Kv3Writer() = default;

void Kv3Writer::setVideo(const Kv3VideoFormat& format) {
    video_ = std::make_unique<Kv3VideoFormat>(format);
}

void Kv3Writer::setAudio(const Kv3AudioFormat& format) {
    audio_ = std::make_unique<Kv3AudioFormat>(format);
}

// Only the first error message is kept; later failures leave error_ as it is but still return
// false.
bool Kv3Writer::fail(const std::string& why) {
    if (!failed_) error_ = why;
    failed_ = true;
    return false;
}

// All output goes through here, so once failed_ is set nothing more reaches the file.
bool Kv3Writer::put(const void* bytes, size_t n) {
    if (failed_) return false;
    if (std::fwrite(bytes, 1, n, file_.get()) != n)
        return fail(std::string("write failed: ") + std::strerror(errno));
    return true;
}

// Builds the header object and its children. open() calls this with fileSize 0 only to learn the
// length; every field has a width fixed by the formats, so the length does not depend on fileSize
// or on the packet counters.
std::vector<uint8_t> Kv3Writer::headerBytes(uint64_t fileSize) const {
    std::vector<uint8_t> out;
    Bytes b(out);
    b.guid(kHeaderObject);
    b.u64(0);  // patched below: the header objects' total
    b.u32(0);  // object count, patched below
    // Counts the child objects written here; the signature object, which finish() adds, is counted
    // separately below.
    uint32_t objects = 0;

    size_t at = b.beginObject(kFileProperties);
    static constexpr uint8_t kFileId[16] = {'s', 'a', 'm', 'p', 'l', 'e', 'm', 'a',
                                            'k', 'e', 'r', ' ', 'k', 'v', '3', 0};
    b.raw(kFileId, 16);
    b.u64(fileSize);
    b.u64(baseTime_);
    b.u64(packetCount_);
    // Spans all packets of every stream, from the smallest to the largest pts seen.
    b.u64(havePts_ ? uint64_t(lastPts_ - firstPts_) : 0);
    b.u32(0);
    b.u32(0);  // flags: bit 0 clear
    b.u32(0);
    b.u32(0);
    b.u32(0);
    b.endObject(at);
    ++objects;

    // The u32 28 below is the byte length of the nested object that follows: a 24-byte GUID and
    // size, plus one u32.
    at = b.beginObject(kHeaderExtension);
    b.guid(kExtensionReserved);
    b.u16(6);
    b.u32(28);
    const size_t sub = b.beginObject(kExtensionValue);
    b.u32(1);
    b.endObject(sub);
    b.endObject(at);
    ++objects;

    // Stream properties open with the stream type, two unused words and the stream number.
    auto beginStream = [&b](const Guid& type, int number) {
        const size_t start = b.beginObject(kStreamProperties);
        b.guid(type);
        b.u64(0);
        // Only 7 bits of the stream number are kept, so for example 130 is stored as 2, the same
        // masking writePacket applies.
        b.u16(uint16_t(number & 0x7F));
        return start;
    };
    if (video_) {
        at = beginStream(kVideoStream, video_->streamNumber);
        b.u32(uint32_t(video_->width));
        b.u32(uint32_t(video_->height));
        b.u8(2);
        // Counts the 40-byte block that follows plus the codec data; with 5 bytes of codec data
        // this is 45.
        b.u16(uint16_t(40 + video_->codecData.size()));
        b.u32(40);
        b.u32(uint32_t(video_->width));
        b.u32(uint32_t(video_->height));
        b.u16(1);
        b.u16(12);
        b.raw(video_->fourcc.data(), 4);
        // Width × height × 3/2; for 320×240 this is 115200.
        b.u32(uint32_t(video_->width * video_->height * 3 / 2));
        b.u64(0);  // pixels per metre
        b.u64(0);  // colours used and important
        b.raw(video_->codecData.data(), video_->codecData.size());
        b.endObject(at);
        ++objects;
    }
    if (audio_) {
        at = beginStream(kAudioStream, audio_->streamNumber);
        b.u16(uint16_t(audio_->formatTag));
        b.u16(uint16_t(audio_->channels));
        b.u32(uint32_t(audio_->samplesPerSec));
        b.u32(uint32_t(audio_->avgBytesPerSec));
        b.u16(uint16_t(audio_->blockAlign));
        b.u16(uint16_t(audio_->bitsPerSample));
        b.u16(uint16_t(audio_->extra.size()));
        b.raw(audio_->extra.data(), audio_->extra.size());
        b.endObject(at);
        ++objects;
    }
    // The header object's own fields (not used by readers): the span and the count.
    b.patch(16, b.size(), 8);
    // Offset 24 holds the u32 count. It includes the signature object when a key is set, although
    // that object is appended by finish().
    b.patch(24, objects + (key_ ? 1 : 0), 4);
    return out;
}

// Builds the index wrapper: a time-based table with one offset per indexInterval_ step, and a list
// of key-packet offsets. The offsets are taken from videoEntries_ and count from the start of the
// data region.
std::vector<uint8_t> Kv3Writer::indexBytes() const {
    // The indexes describe the video stream, or the audio stream of an audio-only recording.
    const int stream = video_ ? video_->streamNumber : (audio_ ? audio_->streamNumber : 0);
    std::vector<uint32_t> simple;
    std::vector<uint32_t> keys;
    for (const VideoEntry& e : videoEntries_)
        if (e.key) keys.push_back(e.offset);
    if (!videoEntries_.empty() && havePts_) {
        const uint32_t duration = lastPts_ - firstPts_;
        // Example: firstPts_ 0, lastPts_ 2500, interval 1000 gives 3 entries, at times 0, 1000 and
        // 2000.
        const uint32_t count = duration / indexInterval_ + 1;
        size_t walk = 0;
        // Until a key packet has been passed, a slot points at the first key packet, or at the
        // first packet when there are no key packets.
        uint32_t best = keys.empty() ? videoEntries_.front().offset : keys.front();
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t t = uint64_t(firstPts_) + uint64_t(i) * indexInterval_;
            // The entries are in non-decreasing pts order, which writePacket enforces, so one
            // forward walk serves all slots. Each slot gets the offset of the last key packet at
            // or before its time.
            while (walk < videoEntries_.size() && videoEntries_[walk].pts <= t) {
                if (videoEntries_[walk].key) best = videoEntries_[walk].offset;
                ++walk;
            }
            simple.push_back(best);
        }
    }
    std::vector<uint8_t> out;
    Bytes b(out);
    const size_t wrapper = b.beginObject(kIndexWrapper);
    size_t at = b.beginObject(kSimpleIndex);
    b.u16(uint16_t(stream));
    b.u32(indexInterval_);
    b.u32(uint32_t(simple.size()));
    for (uint32_t e : simple) b.u32(e);
    b.endObject(at);
    at = b.beginObject(kKeyFrameIndex);
    b.u16(uint16_t(stream));
    b.u32(uint32_t(keys.size()));
    for (uint32_t e : keys) b.u32(e);
    b.endObject(at);
    b.endObject(wrapper);
    return out;
}

// All checks run before the file is created. The digest starts here, so it covers only packet data
// and never header bytes.
bool Kv3Writer::open(const std::string& path) {
    if (!video_ && !audio_) return fail("a recording needs a stream");
    if (baseTime_ == 0) return fail("the base time must not be 0");
    if (indexInterval_ == 0) return fail("the index interval must not be 0");
    if (video_ && video_->fourcc.size() != 4) return fail("a FOURCC has four characters");
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) return fail("cannot create " + path);
    digest_.reset(EVP_MD_CTX_new());
    if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha1(), nullptr) != 1)
        return fail("cannot start a SHA-1 digest");
    const std::vector<uint8_t> header = headerBytes(0);
    // Reserves the header, the signature object when a key is present, and the 50-byte data object
    // header. finish() must produce exactly this many bytes.
    headerSize_ = header.size() + (key_ ? kSignatureObjectSize : 0) + kDataObjectHeader;
    // Placeholder of the final size; finish() writes the real header over it.
    const std::vector<uint8_t> zeros(headerSize_, 0);
    return put(zeros.data(), zeros.size());
}

// Signs a 20-byte SHA-1 digest and unpacks the DER signature into r and s, each left-padded to 20
// bytes. On failure it sets the sticky error.
bool Kv3Writer::sign(const uint8_t* digest, uint8_t signature[40]) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    size_t length = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &length, digest, 20) <= 0)
        return fail("cannot sign");
    std::vector<uint8_t> der(length);
    // The first call only reported the maximum length; this call sets length to the actual DER
    // size, which d2i_DSA_SIG then reads.
    if (EVP_PKEY_sign(ctx.get(), der.data(), &length, digest, 20) <= 0) return fail("cannot sign");
    const unsigned char* p = der.data();
    std::unique_ptr<DSA_SIG, void (*)(DSA_SIG*)> sig(d2i_DSA_SIG(nullptr, &p, long(length)),
                                                     &DSA_SIG_free);
    if (!sig) return fail("cannot read the signature");
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    DSA_SIG_get0(sig.get(), &r, &s);
    // BN_bn2binpad fails when a value needs more than 20 bytes, which happens with keys whose q is
    // longer than 160 bits.
    if (BN_bn2binpad(r, signature, 20) != 20 || BN_bn2binpad(s, signature + 20, 20) != 20)
        return fail("the key is not a 160-bit DSA key");
    return true;
}

// The payload must hold size bytes. Packets of the indexed stream must arrive in non-decreasing
// pts order. A signed packet's signature covers the prefix and payload of every packet since the
// previous signed packet, or since open(), including this one.
bool Kv3Writer::writePacket(int streamNumber, uint32_t pts, bool key, const uint8_t* payload,
                            uint32_t size, bool signPacket) {
    if (failed_) return false;
    if (!file_) return fail("the writer is not open");
    const bool isVideo = video_ && streamNumber == video_->streamNumber;
    const bool isAudio = audio_ && streamNumber == audio_->streamNumber;
    if (!isVideo && !isAudio) return fail("no stream " + std::to_string(streamNumber));
    if (size == 0 || size == 0xFFFFFFFFu) return fail("a packet needs a payload");
    if (signPacket && !key_) return fail("no signing key");
    // The check is made before the packet is added, so the offset stored for each packet fits in
    // 32 bits.
    if (dataBytes_ > 0xFFFFFFFFu) return fail("the data region is beyond 4 GiB");
    // The video stream is indexed when there is one; otherwise the audio stream is indexed.
    const bool indexed = isVideo || !video_;
    if (indexed && !videoEntries_.empty() && pts < videoEntries_.back().pts)
        return fail("pts going backwards");

    // Example: stream 2, a key packet, size 300: the size code is 2, so word = 2 | 0x80 | 0x200 =
    // 0x282, and the size is written as a u16.
    const unsigned sizeCode = size <= 0xFF ? 1 : size <= 0xFFFF ? 2 : 3;
    const unsigned word = unsigned(streamNumber & 0x7F) | (key ? 0x80u : 0u) | (sizeCode << 8);

    uint8_t prefix[8];
    putPrefix(prefix, word, size, pts);
    // The digest is updated before the payload's own bytes are written, so it includes this packet
    // even when it is the signed one.
    EVP_DigestUpdate(digest_.get(), prefix, 8);
    EVP_DigestUpdate(digest_.get(), payload, size);

    std::vector<uint8_t> out;
    Bytes b(out);
    b.u16(uint16_t(word));
    b.u32(pts);
    if (sizeCode == 1)
        b.u8(uint8_t(size));
    else if (sizeCode == 2)
        b.u16(uint16_t(size));
    else
        b.u32(size);
    uint8_t signature[40];
    // The digest is finished and restarted at once, so the next signature starts with the
    // following packet.
    if (signPacket) {
        uint8_t md[EVP_MAX_MD_SIZE];
        unsigned mdLength = 0;
        if (EVP_DigestFinal_ex(digest_.get(), md, &mdLength) != 1 ||
            EVP_DigestInit_ex(digest_.get(), EVP_sha1(), nullptr) != 1)
            return fail("SHA-1 failed");
        if (!sign(md, signature)) return false;
        b.u8(0x01);
        b.u8(0x02);
        b.u8(1);
        b.u32(kSignatureBytes);
    } else if (size < 2 || payload[0] == 0x01 || payload[1] == 0x02) {
        // The reader would take the payload's first bytes for a signature marker: an empty
        // marker in front keeps the payload whole.
        b.u8(0x01);
        b.u8(0x02);
        b.u8(0);
        b.u32(0);
    }
    // The offset is taken before writing, so it points at this packet's header within the data
    // region.
    const uint64_t offset = dataBytes_;
    if (!put(out.data(), out.size()) || !put(payload, size)) return false;
    uint64_t written = out.size() + size;
    // A signed packet on disk is: header, 7-byte marker, payload, 0x03 0x04, then 40 signature
    // bytes. For size 300 that is 2 + 4 + 2 + 7 + 300 + 2 + 40 = 357 bytes.
    if (signPacket) {
        const uint8_t trailer[2] = {0x03, 0x04};
        if (!put(trailer, 2) || !put(signature, sizeof signature)) return false;
        written += 2 + sizeof signature;
    }
    dataBytes_ += written;
    ++packetCount_;
    if (!havePts_) {
        firstPts_ = lastPts_ = pts;
        havePts_ = true;
    }
    // These bounds track packets of every stream, so they can span more than the indexed entries
    // do.
    if (pts < firstPts_) firstPts_ = pts;
    if (pts > lastPts_) lastPts_ = pts;
    // Audio entries in a recording without video are all counted as key entries.
    if (indexed) videoEntries_.push_back({uint32_t(offset), pts, isVideo ? key : true});
    return true;
}

// Completes the file: index, then the rebuilt header written over the reserved space, then close.
// After a failure it only closes the file and leaves the partial contents on disk.
bool Kv3Writer::finish() {
    if (failed_) {
        file_.reset();
        return false;
    }
    if (!file_) return fail("the writer is not open");
    if (packetCount_ == 0) return fail("a recording needs at least one packet");
    const std::vector<uint8_t> index = indexBytes();
    if (!put(index.data(), index.size())) return false;
    // The placeholder, the data region and the index, in the order they lie in the file.
    const uint64_t fileSize = headerSize_ + dataBytes_ + index.size();

    std::vector<uint8_t> out;
    Bytes head(out);
    const std::vector<uint8_t> objects = headerBytes(fileSize);
    head.raw(objects.data(), objects.size());
    if (key_) {
        uint8_t md[20];
        // The first 28 bytes (GUID, total size, object count) are left out of the signed span, so
        // the signed bytes are the child objects headerBytes built.
        if (EVP_Digest(objects.data() + 28, objects.size() - 28, md, nullptr, EVP_sha1(),
                       nullptr) != 1)
            return fail("SHA-1 failed");
        uint8_t signature[40];
        if (!sign(md, signature)) return false;
        const size_t at = head.beginObject(kDigitalSignature);
        head.u32(kSignatureType);
        head.u32(kSignatureBytes);
        head.raw(signature, sizeof signature);
        head.endObject(at);
    }
    static constexpr uint8_t kDataId[16] = {'s', 'a', 'm', 'p', 'l', 'e', 'm', 'a',
                                            'k', 'e', 'r', ' ', 'd', 'a', 't', 'a'};
    head.guid(kDataObject);
    // Covers the 50-byte data object header and the packets, but not the index after them.
    head.u64(kDataObjectHeader + dataBytes_);
    head.raw(kDataId, 16);
    head.u64(packetCount_);
    head.u8(1);
    head.u8(1);
    // Catches a header whose length no longer matches what open() reserved, for example after the
    // formats or key_ changed; writing it would overlap the packets.
    if (out.size() != headerSize_) return fail("header size changed");
    // The index was written last, so the file position is at the end and must go back to the
    // placeholder.
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return fail("seek failed");
    if (!put(out.data(), out.size())) return false;
    if (std::fclose(file_.release()) != 0)
        return fail(std::string("close failed: ") + std::strerror(errno));
    return true;
}

}  // namespace nvr::samplevideo
