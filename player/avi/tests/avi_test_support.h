// Helpers of the AVI tests: scratch paths, running a command, and ffprobe's view of a file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace avitest {

std::string scratch(const std::string& name);
// Runs a shell command; its standard output, and the exit status in *status.
std::string run(const std::string& command, int* status = nullptr);
// ffprobe's stream entries ("0.codec_name" -> "rawvideo", ...), frames counted by reading.
std::map<std::string, std::string> probe(const std::string& path);
// ffmpeg's complaints while decoding the whole file (empty when it reads it cleanly).
std::string decodeErrors(const std::string& path);
// The packets of one stream as ffprobe lists them (empty chunks are not listed): time stamp
// in the stream's units, size and key flag, in order.
struct ProbedPacket {
    int64_t pts;
    int64_t size;
    bool key;
};
std::vector<ProbedPacket> packets(const std::string& path, int stream);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The stream header fields of stream n (scale, rate, length) read from the file's bytes.
struct StreamHeader {
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t length = 0;
    uint32_t sampleSize = 0;
};
StreamHeader streamHeader(const std::string& path, int n);

}  // namespace avitest
