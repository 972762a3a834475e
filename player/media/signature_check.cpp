/*
 * Verifies DSA-over-SHA-1 signatures of a recording. The public key is built from a hexadecimal
 * record or read from a PEM file into an EVP_PKEY. CDSVerifier then feeds bytes into one running
 * SHA-1 digest; each verify() or restart() ends the current digest and starts the next.
 * CheckFileSignature hashes the header span and checks it first, then hashes each packet's prefix
 * and payload in file order. A packet that carries a signature type closes the interval hashed
 * since the previous such packet.
 */
#include "player/media/signature_check.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "player/media/binary_stream.h"
#include "player/media/kv3_read_file.h"

// The player's own 1024-bit DSA public key (p and q with a leading zero byte).
const DsaKeyRecord kBuiltInDsaKey = {
    0,
    1024,
    "00E06C1154EF1B57265D9E5181968CC4273ABFD92A3D2480DC7959824ACD363BA12B9FE73718761E6660ECE7A41ACA"
    "FF23B9E3B1A64ED0EB362BC4EC54C9BC06AA1E40D7B08AA55E25E24F55A44A6A75E88252D5C2634976BD1819819E50"
    "CAE4FFA957AB913594C3CBCD32BAC514AA918BB7BE2176C4FFF87A3833C4DA125C0A0B",
    "0091BF86BF6508EB383F8576182C8C3406A0F031E7",
    "AAF3E870F58E18CB7D5C5FBC43E6A5D034D0B2885C1B94D29A502C92E5BABE52D1573EFBBC5D8BC43E7F2FEFC0DBA8"
    "F171FCB9D9523EA92266711A6F739194445F7F68C3D2AF2115C63392C9838BB54CEE20221D36B55F2AA740F9B1FFF2"
    "00368F07166B026EE614998CBC455F05BEFFF4C9CC6ECC1067109E7FCF8C327EFCA1",
    "7DA0D1682E9B64FD6B0FDA2AD4CA19C82D6B3CE8B34DBC24689DD0742C904632F74985DBBC1BFFFDC18ACD423BC2E5"
    "32B65EDF3E9A5D8EE93B9873FA929924DA90F81FBD37E82E16C11A4CEC2126841F1599F486053C1748405B07247C85"
    "8F7AC0BB4A22759566B35DE6AACC8D0CF97FE9D4A8F0D69B0897F2E0C36CD024C324",
};

namespace {

// Deleters let OpenSSL objects be freed by unique_ptr on every exit path, including the throws
// below.
struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

struct ParamBldDeleter {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
struct DsaSigDeleter {
    void operator()(DSA_SIG* s) const { DSA_SIG_free(s); }
};

BnPtr hexNumber(const char* hex) {
    BIGNUM* bn = nullptr;
    // BN_hex2bn returns 0 on bad input. Throwing here reaches CheckFileSignature's catch and
    // becomes kSignatureAborted.
    if (!hex || BN_hex2bn(&bn, hex) == 0) throw std::runtime_error("bad DSA key number");
    return BnPtr(bn);
}

}  // namespace

EvpPkeyPtr dsaKeyFromRecord(const DsaKeyRecord& record) {
    // Each number is owned at once, so a throw while converting a later one frees those already
    // built.
    BnPtr p = hexNumber(record.p), q = hexNumber(record.q), g = hexNumber(record.g),
          y = hexNumber(record.y);
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_P, p.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_Q, q.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_FFC_G, g.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, y.get()))
        throw std::runtime_error("cannot build DSA key parameters");
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* key = nullptr;
    // Only the public part is selected. On any failure key stays null, so nothing is leaked before
    // the throw.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        throw std::runtime_error("cannot build DSA key");
    return EvpPkeyPtr(key);
}

EvpPkeyPtr dsaKeyFromPemFile(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) throw std::runtime_error(std::string("cannot open public key file ") + path);
    // The file is closed before the type check. A public key of another algorithm is freed by
    // owned and rejected.
    EVP_PKEY* key = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    EvpPkeyPtr owned(key);
    if (!owned || !EVP_PKEY_is_a(owned.get(), "DSA"))
        throw std::runtime_error(std::string("no DSA public key in ") + path);
    return owned;
}

EvpPkeyPtr activeDsaKey() {
    const char* path = std::getenv("CLIPVIEWER_DSA_PUBKEY");
    // An empty value counts as unset.
    if (path && *path) return dsaKeyFromPemFile(path);
    return dsaKeyFromRecord(kBuiltInDsaKey);
}

// The delegated constructor checks the type and starts the digest first. If building the key then
// throws, the completed delegation means the destructor still frees the digest context.
CDSVerifier::CDSVerifier(int signature_type, const DsaKeyRecord& key)
    : CDSVerifier(signature_type, EvpPkeyPtr()) {
    key_ = dsaKeyFromRecord(key);
}

CDSVerifier::CDSVerifier(int signature_type, EvpPkeyPtr key) : key_(std::move(key)) {
    if (signature_type != kSignatureSha1Dsa) throwFormattedError("unknown signature type");
    method_ = EVP_sha1();
    digest_.reset(EVP_MD_CTX_new());
    if (!digest_) throw std::bad_alloc();
    // The digest is ready at once, so update() may be called straight after construction.
    startDigest();
}

CDSVerifier::~CDSVerifier() = default;

void CDSVerifier::startDigest() {
    if (EVP_DigestInit_ex(digest_.get(), method_, nullptr) != 1)
        throw std::runtime_error("cannot start SHA-1 digest");
}

void CDSVerifier::update(const void* bytes, size_t count) {
    // Zero-length updates are skipped.
    if (count > 0) EVP_DigestUpdate(digest_.get(), bytes, count);
}

void CDSVerifier::restart() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The finished digest is discarded; only the fresh start matters, so the next interval hashes
    // from empty.
    EVP_DigestFinal_ex(digest_.get(), md, &n);
    startDigest();
}

bool CDSVerifier::verify(const uint8_t* signature, size_t length) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(digest_.get(), md, &n);
    // The digest is closed and restarted before any early return, so a rejected signature still
    // ends its interval.
    startDigest();
    // n must be 20, the SHA-1 size.
    if (!signature || length != 40 || n != 20 || !key_) return false;

    std::unique_ptr<DSA_SIG, DsaSigDeleter> sig(DSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature, 20, nullptr);
    BIGNUM* s = BN_bin2bn(signature + 20, 20, nullptr);
    // DSA_SIG_set0 takes ownership only on success, so r and s are freed here on failure (BN_free
    // ignores null).
    if (!sig || !r || !s || DSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    // EVP verification takes a DER-encoded signature, so raw r and s are re-encoded; OpenSSL
    // allocates der, which is released with OPENSSL_free.
    int derLength = i2d_DSA_SIG(sig.get(), &der);
    if (derLength <= 0) return false;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    // Setting SHA-1 as the signature digest makes EVP_PKEY_verify check md as an already computed
    // hash rather than hashing it again.
    bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx.get(), method_) == 1 &&
              EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derLength), md, n) == 1;
    OPENSSL_free(der);
    // Leaves no queued OpenSSL errors behind for later calls on this thread.
    ERR_clear_error();
    return ok;
}

void CheckFileSignature(const char* path, SignatureReport& report) {
    // Starts from defaults: result 0 is kSignatureChecked, header_intact is false and there are no
    // intervals.
    report = SignatureReport{};
    try {
        auto reader = std::make_unique<CKV3ReadFile>();
        if (!reader->open(path)) {
            report.result = kSignatureUnreadable;
            return;
        }
        report.signature_type = static_cast<int>(reader->signature_type());
        if (report.signature_type == 0) {
            report.result = kSignatureMissing;
            return;
        }
        if (report.signature_type != kSignatureSha1Dsa) {
            report.result = kSignatureUnknownType;
            return;
        }
        // The span is read into a fixed stack buffer; a span outside 0 to 8192 bytes returns with
        // header_intact false and no intervals.
        constexpr int64_t kHeaderSpanMax = 8192;
        const int64_t spanStart = static_cast<int64_t>(reader->signature_span_start());
        const int64_t span = static_cast<int64_t>(reader->signature_span_end()) - spanStart;
        if (span < 0 || span > kHeaderSpanMax) return;
        uint8_t header[kHeaderSpanMax];
        reader->stream().seek(spanStart, 0);
        // A failed read counts as 0 bytes, and a short read hashes only what came.
        const int got = std::max(reader->stream().read(header, static_cast<int>(span)), 0);

        try {
            // A key that cannot be loaded throws and is reported as kSignatureAborted. A throw
            // while reading packets keeps the verdicts gathered so far.
            CDSVerifier verifier(report.signature_type, activeDsaKey());
            verifier.update(header, static_cast<size_t>(got));
            const auto& headerSignature = reader->signature_bytes();
            report.header_intact = verifier.verify(headerSignature.data(), headerSignature.size());

            // The header read moved the stream, so reading goes back to the first data packet.
            reader->seek(static_cast<int64_t>(reader->data_start()), 0);
            Kv3Packet packet;
            constexpr int64_t kNoFirstPts = -1;
            int64_t firstPts = kNoFirstPts;
            while (reader->read_packet(packet) == kPacketRead) {
                const int64_t pts = packet.pts;
                if (firstPts == kNoFirstPts) firstPts = pts;
                // Hashed before each payload, little-endian: 16 bits of stream word, the low 16
                // bits of size, then 32 bits of pts. For example, pts 0x01020304 adds 04 03 02 01.
                const uint8_t prefix[8] = {
                    static_cast<uint8_t>(packet.stream_word),
                    static_cast<uint8_t>(packet.stream_word >> 8),
                    static_cast<uint8_t>(packet.size),
                    static_cast<uint8_t>(packet.size >> 8),
                    static_cast<uint8_t>(packet.pts),
                    static_cast<uint8_t>(packet.pts >> 8),
                    static_cast<uint8_t>(packet.pts >> 16),
                    static_cast<uint8_t>(packet.pts >> 24),
                };
                verifier.update(prefix, sizeof prefix);
                verifier.update(packet.payload.get(), packet.size);
                // A nonzero signature type ends the interval, whether or not bytes came with it.
                if (packet.signature_type != 0) {
                    bool intact = false;
                    if (packet.has_signature())
                        intact = verifier.verify(packet.signature.get(), packet.signature_size);
                    else
                        verifier.restart();
                    // The interval runs from its first packet's pts to this one. Resetting
                    // firstPts lets the next packet open a new interval.
                    report.intervals.push_back({firstPts, pts, intact});
                    firstPts = kNoFirstPts;
                }
            }
        } catch (...) {
            report.result = kSignatureAborted;
        }
    } catch (...) {
        report.result = kSignatureAborted;
    }
}
