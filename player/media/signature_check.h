// Recording signature check. The recorder signs its KV3 files with DSA over SHA-1: one signature
// over the file header (from offset 28 up to the digital-signature object) and one per run of
// data packets (an interval), carried by the run's last packet. CheckFileSignature verifies a
// file and reports the header verdict and every interval's first and last pts and verdict. A
// signature whose length is not 40 bytes is not intact. A packet that announces a signature type
// without carrying signature bytes closes its interval as not intact and starts the next digest
// afresh; signature bytes never outlive the packet that carried them.
//
// The public key is the player's built-in one, unless CLIPVIEWER_DSA_PUBKEY names a PEM file
// holding another DSA public key (a recorder whose key the user holds; tests use their own).
// The player only verifies; it has no signing side.
//
// Contract: CheckFileSignature never throws; it opens the file with its own reader, so it may run
// on any thread beside a player that has the same file open.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A DSA public key as hexadecimal big numbers: p (1024 bits), q (160 bits), g and y (1024 bits).
struct DsaKeyRecord {
    int reserved;
    int bits;
    const char* p;
    const char* q;
    const char* g;
    const char* y;
};

extern const DsaKeyRecord kBuiltInDsaKey;

// Signature type of the digital-signature object: SHA-1 with DSA.
constexpr int kSignatureSha1Dsa = 17;

enum SignatureResult : int {
    kSignatureChecked = 0,
    kSignatureAborted = 1,
    kSignatureUnreadable = 2,
    kSignatureMissing = 3,
    kSignatureUnknownType = 4,
};

// A KV3 packet time is an unsigned 32-bit count of ms; the interval keeps it whole in 64 bits, so
// times from 2^31 ms on stay positive and no time can equal the check's "no first packet" mark.
struct SignatureInterval {
    int64_t first_pts;
    int64_t last_pts;
    bool intact;
};

struct SignatureReport {
    int result = 0;
    int signature_type = 0;
    bool header_intact = false;
    std::vector<SignatureInterval> intervals;
};

struct EvpPkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

// Builds a DSA public key from a key record; throws std::runtime_error when it cannot.
EvpPkeyPtr dsaKeyFromRecord(const DsaKeyRecord& record);
// Reads a PEM public key file; throws std::runtime_error unless it holds a DSA public key.
EvpPkeyPtr dsaKeyFromPemFile(const char* path);
// The key named by CLIPVIEWER_DSA_PUBKEY when set and not empty, else the built-in key.
EvpPkeyPtr activeDsaKey();

class CDSVerifier {
public:
    // Type 17 selects SHA-1; any other type throws std::runtime_error("unknown signature type").
    CDSVerifier(int signature_type, const DsaKeyRecord& key);
    CDSVerifier(int signature_type, EvpPkeyPtr key);
    virtual ~CDSVerifier();
    CDSVerifier(const CDSVerifier&) = delete;
    CDSVerifier& operator=(const CDSVerifier&) = delete;

    void update(const void* bytes, size_t count);
    // Finishes the digest and starts the next one, then checks the 40-byte signature (r, s: 20
    // bytes each, big-endian) of the 20-byte digest. Any other length is not intact.
    bool verify(const uint8_t* signature, size_t length);
    // Finishes the digest without checking anything and starts the next one.
    void restart();

private:
    void startDigest();

    struct MdCtxDeleter {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> digest_;
    const EVP_MD* method_ = nullptr;
    EvpPkeyPtr key_;
};

void CheckFileSignature(const char* path, SignatureReport& report);
