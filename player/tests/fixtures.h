// Test fixtures for the player's readers, made at test time by the independent fixture writer
// (kvfix.py) from ffmpeg-made MPEG-4 and generated PCM, signed with a key pair the tests make
// with the openssl command line. The shared set is made once per build tree (under a file lock,
// since ctest runs test cases in parallel processes), or in the folder PLAYER_FIXTURES names (the
// test command's sanitizer pass reads the set its main pass made); cases make their own variants
// in a private scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fixtures {

// The size of the shared set's pictures and of the streams the tests make alike: 176x144, 4:2:0.
constexpr int kWidth = 176, kHeight = 144;
constexpr size_t kPicture = kWidth * kHeight * 3 / 2;

// The shared folder, made on first use: video.m4v (176x144, 50 pictures, a key frame every 10),
// video.yuv (ffmpeg's decode of it), test_key.pem / test_pub.pem and other_pub.pem (a second,
// unrelated key), base.kv3 with base.layout (signed, PCM audio), base.kv2 / base.mp4,
// tone.wav (16 kHz mono with a LIST chunk before and a chunk after the data).
const std::string& dir();
std::string path(const std::string& name);

// A folder of this test process for its own files.
std::string scratch(const std::string& name);

// A folder of files made once per build tree, for fixtures that take seconds to make: the
// first process that asks for it runs `make` on a folder of its own and renames that into
// place; a process that asks while another makes it waits for it (the parts of a suite start
// at once and ask for the same fixtures), and one that finds it made uses it as it is. `recipe` is
// all that decides the files (a command line, say), so that a changed one is made afresh under
// another name. "" when `make` fails.
std::string madeOnce(const std::string& name, const std::string& recipe,
                     const std::function<bool(const std::string& folder)>& make);

// Runs the fixture writer with these arguments; true when it succeeded.
bool writer(const std::vector<std::string>& args, std::string* output = nullptr);
// The fixture writer's recording (`kind`: "kv3" or "kv2") of the stream `m4v`, written to `out`
// with the writer's `options` (which name no file): made once per build tree for the same stream
// bytes, writer and options (madeOnce), since the tests of a stream ask for the same recordings
// over and over and each writer run costs a quarter of a second of CPU. True when it was made.
bool recording(const std::string& kind, const std::string& m4v, const std::string& out,
               const std::vector<std::string>& options = {});
// Runs a command line (already quoted); true on exit status 0. Output captured when asked.
bool run(const std::string& command, std::string* output = nullptr);
// A word quoted for the shell.
std::string quote(const std::string& s);
// Whether ffmpeg runs here.
bool hasFfmpeg();
// Whether this ffmpeg has an encoder of that name.
bool hasEncoder(const std::string& name);
// ffmpeg's pictures of a stream, planar 4:2:0, one after the other, decoded with one thread as
// the player decodes: with frame threads ffmpeg conceals the B-pictures it misreads in its own
// interlaced streams otherwise (pictures up to 3 dB further from the source), and the threads
// it starts depend on the machine's cores.
std::vector<uint8_t> ffmpegPictures(const std::string& path);
// Runs an ffmpeg command line that ends in its output's option (the quoted `stream` is added)
// and writes ffmpeg's pictures of the stream to `reference`; true when both were made in full.
bool encodeWithReference(const std::string& encode, const std::string& stream,
                         const std::string& reference);

struct PacketInfo {
    int index;
    uint64_t offset;  // from the data start
    int stream;
    int pts;
    bool key;
    bool signed_;
    uint32_t size;
};

struct Layout {
    std::map<std::string, std::pair<uint64_t, uint64_t>> fields;  // offset, length
    std::map<std::string, int64_t> info;
    std::vector<PacketInfo> packets;
    std::vector<std::pair<int, int>> intervals;
};
Layout readLayout(const std::string& path);

// A KV3 recording (no sound, 25 pictures a second, a key frame every 10, first pts 40) whose
// header says 176x144: 20 pictures of that size, then kOtherSizePictures of 88x72, then 20 of
// 176x144 again. Written into `folder` under `name`.
constexpr int kOtherSizePictures = 40;
std::string otherSizeRunKv3(const std::string& folder, const std::string& name,
                            const std::vector<std::string>& extra = {});

// Peak signal-to-noise ratio of two pictures of `bytes` bytes (99 when they are the same).
double psnr(const uint8_t* a, const uint8_t* b, size_t bytes);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace fixtures
