// The configuration file cipher: RC4 of the crypto library's cipher interface in its 40-bit
// variant with the key length then set to 64 bytes, run over a whole file as one stream. An
// export file has exactly its source's length, no header and no check sum; decrypting is the same
// operation. This obfuscates the files, it does not protect them: the key is in every copy of the
// tool.
//
// Contract: any thread, no shared state (each Rc4Stream has its own library context with the
// legacy provider, which OpenSSL 3 needs for RC4). Files are read whole, bounded by
// kMaxConfigBytes, and written through PendingFile (safe_file.h): a failed run leaves no output.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace flash {

inline constexpr std::size_t kCryptBlock = 1024;
// The recorder's configuration files are a few hundred KB at most.
inline constexpr std::size_t kMaxConfigBytes = 16u << 20;

class Rc4Stream {
public:
    // key: the full key (64 bytes for the configuration files); iv: passed along, unused by RC4.
    Rc4Stream(const std::string& key, const std::string& iv, bool encrypt);
    ~Rc4Stream();
    Rc4Stream(const Rc4Stream&) = delete;
    Rc4Stream& operator=(const Rc4Stream&) = delete;

    // False (with the reason in error()) when the cipher could not be set up.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Runs bytes through the cipher in kCryptBlock pieces, then finalises; false on a failure.
    bool run(const std::string& in, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
};

// Runs bytes through the cipher with the tool's settings (settings.h); false with the reason.
bool cryptBytes(const std::string& in, bool encrypt, std::string& out, std::string& error);

// Reads path (a regular file, never through a final link) and runs it through the cipher with the
// tool's settings (settings.h). An empty or unreadable file fails with its reason.
bool cryptFileToMemory(const std::string& path, bool encrypt, std::string& out, std::string& error);

// True when bytes hold an XML document whose root element is "kestrelwing", the format of the
// recorder's configuration files: what a decrypted export file of a recorder must be.
bool looksLikeConfiguration(const std::string& bytes);

}  // namespace flash

// Encrypts (do_encrypt 1) or decrypts (0) the file src into the file des; 0 on success, 1 on any
// failure, after which des is as it was (no empty or partial file is left behind).
int do_crypt(char* src, char* des, int do_encrypt);
