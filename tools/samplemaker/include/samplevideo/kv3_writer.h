// Kv3Writer: writes the recorder's KV3 recording files for tests, demos and benchmarks: a
// header object, file properties, a header extension, one stream-properties object per stream
// (MPEG-4 video, 16-bit PCM or IMA ADPCM audio), an optional digital signature, the data
// object and the index wrapper with a simple index and a key-frame index of the video stream.
//
// Packets are streamed to the file as they come; only the index entries are kept in memory.
// The header is written twice: once with room for everything at the start, and again by
// finish() with the counts, the duration, the file size and (when signing) the header
// signature filled in.
//
// Signing (optional): a DSA private key (1024-bit p, 160-bit q) signs SHA-1 digests as the
// player's signature check verifies them: the header from offset 28 up to the signature object,
// and every run of packets ending at a packet marked for signing, each packet contributing its
// stream word, the low 16 bits of its size and its pts (8 bytes) and its payload.
//
// Contract: one thread at a time. Nothing is left half-written silently: a failed write makes
// every later call fail, and finish() reports it; the caller removes the file it asked for.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nvr::samplevideo {

struct Kv3VideoFormat {
    int streamNumber = 1;  // 0..127
    int width = 352;
    int height = 240;
    std::string fourcc = "XVID";     // four characters
    std::vector<uint8_t> codecData;  // bytes after the bitmap header (may be empty)
};

struct Kv3AudioFormat {
    int streamNumber = 2;
    unsigned formatTag = 1;  // 1 PCM, 0x11 IMA ADPCM
    int channels = 1;
    int samplesPerSec = 8000;
    int avgBytesPerSec = 16000;
    int blockAlign = 2;
    int bitsPerSample = 16;
    std::vector<uint8_t> extra;  // codec data after the format block (ADPCM: samples per block)
};

struct EvpKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using EvpKeyPtr = std::unique_ptr<EVP_PKEY, EvpKeyDeleter>;

// Makes a fresh DSA key pair (1024-bit p, 160-bit q) and writes the private half (PKCS#8 PEM,
// unencrypted) and the public half (SubjectPublicKeyInfo PEM, what the player's key setting
// reads). False with a reason on failure.
bool makeDsaTestKey(const std::string& privatePath, const std::string& publicPath,
                    std::string* error);
// Reads a DSA private key from a PEM file; null with a reason on failure.
EvpKeyPtr readDsaPrivateKey(const std::string& path, std::string* error);

class Kv3Writer {
public:
    static constexpr uint32_t kSignatureType = 17;  // SHA-1 with DSA

    Kv3Writer();
    ~Kv3Writer();
    Kv3Writer(const Kv3Writer&) = delete;
    Kv3Writer& operator=(const Kv3Writer&) = delete;

    // Streams must be added before open(). A signing key, when given, signs the header and
    // every packet passed with sign = true.
    void setVideo(const Kv3VideoFormat& format);
    void setAudio(const Kv3AudioFormat& format);
    void setBaseTime(uint64_t milliseconds) { baseTime_ = milliseconds; }  // must not be 0
    void setSigningKey(EvpKeyPtr key) { key_ = std::move(key); }
    void setIndexInterval(uint32_t milliseconds) { indexInterval_ = milliseconds; }

    // Creates (or truncates) the file and writes the header with room for the final values.
    bool open(const std::string& path);
    // Appends one packet; pts is in milliseconds from the base time and must not go backwards
    // for the video stream. The payload must not be empty.
    bool writePacket(int streamNumber, uint32_t pts, bool key, const uint8_t* payload,
                     uint32_t size, bool sign = false);
    // Writes the indexes and the final header, closes the file. False when anything failed.
    bool finish();

    const std::string& error() const { return error_; }
    uint64_t packetCount() const { return packetCount_; }

private:
    struct VideoEntry {
        uint32_t offset;  // from the start of the data region
        uint32_t pts;
        bool key;
    };

    std::vector<uint8_t> headerBytes(uint64_t fileSize) const;
    std::vector<uint8_t> indexBytes() const;
    bool put(const void* bytes, size_t n);
    bool fail(const std::string& why);
    bool sign(const uint8_t* digest, uint8_t signature[40]);

    std::unique_ptr<Kv3VideoFormat> video_;
    std::unique_ptr<Kv3AudioFormat> audio_;
    uint64_t baseTime_ = 1700000000000ULL;
    uint32_t indexInterval_ = 1000;
    EvpKeyPtr key_;

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest_{nullptr, &EVP_MD_CTX_free};
    std::string error_;
    bool failed_ = false;
    uint64_t headerSize_ = 0;  // bytes before the first packet
    uint64_t dataBytes_ = 0;   // bytes of packets written
    uint64_t packetCount_ = 0;
    bool havePts_ = false;
    uint32_t firstPts_ = 0;
    uint32_t lastPts_ = 0;
    std::vector<VideoEntry> videoEntries_;
};

}  // namespace nvr::samplevideo
