/*
 * Encrypts and decrypts configuration files with RC4 through OpenSSL, checks that decrypted bytes
 * form a configuration document, and writes a whole file for do_crypt. Rc4Stream owns its own
 * library context, with the legacy and default providers loaded, plus the fetched cipher and its
 * context. Its constructor records a failure in error_ instead of throwing, and run checks ok()
 * before doing anything. cryptBytes builds a new stream from toolSettings on every call, so no
 * cipher state carries from one file to the next. cryptFileToMemory and writeWholeFile open the
 * containing folder and pass through readRegularFile and replaceFile.
 */
#include "recorder/flash/evp.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "recorder/flash/safe_file.h"
#include "recorder/flash/settings.h"

namespace flash {

struct Rc4Stream::State {
    OSSL_LIB_CTX* libctx = nullptr;
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* base = nullptr;
    EVP_CIPHER* cipher = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;

    // Frees in the reverse order of creation; the EVP free calls take null, so a constructor that
    // stopped early is still cleaned up.
    ~State() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        if (base) OSSL_PROVIDER_unload(base);
        if (legacy) OSSL_PROVIDER_unload(legacy);
        OSSL_LIB_CTX_free(libctx);
    }
};

namespace {

// Takes only the oldest queued OpenSSL error, then clears the queue so that a later report does
// not pick up what is left of this one.
std::string cryptoError(const char* what) {
    char text[256] = "";
    const unsigned long code = ERR_get_error();
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return std::string(what) + (code != 0 ? std::string(": ") + text : std::string());
}

}  // namespace

Rc4Stream::Rc4Stream(const std::string& key, const std::string& iv, bool encrypt)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    const int enc = encrypt ? 1 : 0;
    s.libctx = OSSL_LIB_CTX_new();
    // Default is loaded only after legacy, so a null base means one of the three steps failed.
    if (s.libctx) s.legacy = OSSL_PROVIDER_load(s.libctx, "legacy");
    if (s.legacy) s.base = OSSL_PROVIDER_load(s.libctx, "default");
    if (!s.base) {
        error_ = cryptoError("the crypto library's legacy provider (RC4) is not available");
        return;
    }
    // Fetched from the private context only, so the process-wide context never needs the legacy
    // provider.
    s.cipher = EVP_CIPHER_fetch(s.libctx, "RC4-40", nullptr);
    s.ctx = EVP_CIPHER_CTX_new();
    if (!s.cipher || !s.ctx) {
        error_ = cryptoError("RC4 is not available");
        return;
    }
    if (key.empty()) {
        error_ = "the cipher key is empty";
        return;
    }
    // Set up without a key, widen the key to its full length, then give key and vector.
    std::string ivBytes = iv;
    // The vector is padded with zero bytes or cut, to exactly 8 bytes.
    ivBytes.resize(8, '\0');
    if (EVP_CipherInit_ex(s.ctx, s.cipher, nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_set_key_length(s.ctx, static_cast<int>(key.size())) != 1 ||
        EVP_CipherInit_ex(s.ctx, nullptr, nullptr,
                          reinterpret_cast<const unsigned char*>(key.data()),
                          reinterpret_cast<const unsigned char*>(ivBytes.data()), enc) != 1) {
        error_ = cryptoError("the cipher could not be set up");
    }
}

Rc4Stream::~Rc4Stream() = default;

bool Rc4Stream::run(const std::string& in, std::string& out) {
    out.clear();
    if (!ok()) return false;
    // Leaves one block of room beyond the input for whatever the final step writes; cryptBytes
    // then requires the output to be exactly as long as the input.
    out.resize(in.size() + kCryptBlock);
    std::size_t written = 0;
    // The input goes in pieces of at most kCryptBlock bytes, each fitting the int length the call
    // takes; an input of two and a half blocks takes three passes, the last with half a block.
    for (std::size_t pos = 0; pos < in.size(); pos += kCryptBlock) {
        const std::size_t n = std::min(kCryptBlock, in.size() - pos);
        int len = 0;
        if (EVP_CipherUpdate(state_->ctx, reinterpret_cast<unsigned char*>(out.data() + written),
                             &len, reinterpret_cast<const unsigned char*>(in.data() + pos),
                             static_cast<int>(n)) != 1) {
            error_ = cryptoError("the cipher failed");
            return false;
        }
        written += static_cast<std::size_t>(len);
    }
    // Empty input skips the loop and reaches only this step, which leaves out empty.
    int len = 0;
    if (EVP_CipherFinal_ex(state_->ctx, reinterpret_cast<unsigned char*>(out.data() + written),
                           &len) != 1) {
        error_ = cryptoError("the cipher's final step failed");
        return false;
    }
    written += static_cast<std::size_t>(len);
    out.resize(written);
    return true;
}

bool cryptFileToMemory(const std::string& path, bool encrypt, std::string& out,
                       std::string& error) {
    out.clear();
    const std::size_t slash = path.rfind('/');
    // The folder keeps its trailing slash: "a/b.xml" splits into "a/" and "b.xml", and a bare name
    // uses ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string bytes;
    // When the folder does not open, the errno value from open is the reason reported.
    const int err = dir.valid() ? readRegularFile(dir.get(), name, kMaxConfigBytes, bytes) : errno;
    if (err != 0) {
        error = path + ": " + std::strerror(err);
        return false;
    }
    if (bytes.empty()) {
        error = path + ": the file is empty";
        return false;
    }
    if (!cryptBytes(bytes, encrypt, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool cryptBytes(const std::string& in, bool encrypt, std::string& out, std::string& error) {
    const ToolSettings& settings = toolSettings();
    Rc4Stream cipher(settings.cipherKey, settings.cipherIv, encrypt);
    // A change in length counts as a failure just as a cipher error does, and out is cleared so
    // that the caller never gets partial output.
    if (!cipher.run(in, out) || out.size() != in.size()) {
        error = cipher.ok() ? "the cipher changed the length" : cipher.error();
        out.clear();
        return false;
    }
    return true;
}

bool looksLikeConfiguration(const std::string& bytes) {
    // Input over kMaxConfigBytes is refused before any parsing.
    if (bytes.empty() || bytes.size() > kMaxConfigBytes) return false;
    xmlDocPtr doc =
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "config.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    const xmlNode* root = xmlDocGetRootElement(doc);
    // Only the name of the root element is compared; the rest of the document is not checked.
    const bool ok =
        root && std::strcmp(reinterpret_cast<const char*>(root->name), "kestrelwing") == 0;
    xmlFreeDoc(doc);
    return ok;
}

namespace {

// Writes bytes to path through a PendingFile in path's folder; errno value or 0.
int writeWholeFile(const std::string& path, const std::string& bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno;
    // The folder descriptor anchors the write, so the file is replaced inside the folder that was
    // opened.
    return replaceFile(dir.get(), name, bytes, 0644);
}

}  // namespace

}  // namespace flash

// Returns 0 on success and 1 on any failure, after printing one line to standard output; a nonzero
// do_encrypt encrypts.
int do_crypt(char* src, char* des, int do_encrypt) {
    if (!src || !des) return 1;
    std::string out;
    std::string error;
    if (!flash::cryptFileToMemory(src, do_encrypt != 0, out, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    const int err = flash::writeWholeFile(des, out);
    if (err != 0) {
        std::printf("%s: %s\n", des, std::strerror(err));
        return 1;
    }
    return 0;
}
