/*
 * Test helpers that find scratch paths, run shell commands, and read AVI files back either through
 * ffprobe/ffmpeg text output or straight from their bytes. probe and packets build ffprobe command
 * lines, take the combined output of run (stderr is redirected into it), and parse it line by
 * line. streamHeader reads the file itself and pulls fields out of its stream headers.
 */
#include "player/avi/tests/avi_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/base/tests/run_command.h"

namespace avitest {

std::string scratch(const std::string& name) {
    const char* dir = std::getenv("SUITE_TEST_SCRATCH");
    // An unset or empty SUITE_TEST_SCRATCH falls back to /tmp.
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

std::string run(const std::string& command, int* status) {
    return nvr::testing::commandOutput(command, status);
}

std::map<std::string, std::string> probe(const std::string& path) {
    const std::string out =
        run("ffprobe -v error -count_frames -show_entries "
            "stream=index,codec_type,codec_name,width,height,r_frame_rate,"
            "nb_frames,nb_read_frames,sample_rate,channels,bits_per_sample,"
            "codec_tag_string -of flat '" +
            path + "' 2>&1");
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    std::string line;
    const std::string prefix = "streams.stream.";
    while (std::getline(lines, line)) {
        // Flat output lines look like streams.stream.0.codec_name="rawvideo", which is stored
        // under the key "0.codec_name"; any other line, such as an error message, is skipped.
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // Strips the surrounding quotes from string values; numeric values keep their text
        // unchanged.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        values[line.substr(prefix.size(), eq - prefix.size())] = value;
    }
    return values;
}

std::string decodeErrors(const std::string& path) {
    return run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
}

std::vector<ProbedPacket> packets(const std::string& path, int stream) {
    const std::string out =
        run("ffprobe -v error -select_streams " + std::to_string(stream) +
            " -show_entries packet=pts,size,flags -of csv=p=0 '" + path + "' 2>&1");
    std::vector<ProbedPacket> list;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find(',');
        // A line such as "3,4096,K_" yields pts 3, size 4096 and key true; lines with fewer than
        // two commas are skipped.
        const auto second = line.find(',', first == std::string::npos ? first : first + 1);
        if (second == std::string::npos) continue;
        list.push_back({std::atoll(line.c_str()), std::atoll(line.c_str() + first + 1),
                        line[second + 1] == 'K'});
    }
    return list;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

StreamHeader streamHeader(const std::string& path, int n) {
    const std::vector<uint8_t> bytes = readFile(path);
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    int seen = 0;
    // Searches only the first 64 KiB, and keeps at least 64 bytes after each match so the field
    // reads stay in range.
    for (size_t i = 0; i + 64 < bytes.size() && i < 65536; ++i) {
        if (std::memcmp(&bytes[i], "strh", 4) != 0) continue;
        // n counts matches from zero, so n = 1 selects the second "strh".
        if (seen++ != n) continue;
        const size_t body = i + 8;
        // body skips the tag and size words; offsets 20, 24, 32 and 44 of the stream header hold
        // scale, rate, length and sample size.
        return {u32(body + 20), u32(body + 24), u32(body + 32), u32(body + 44)};
    }
    // When no n-th header is found, every field is zero.
    return {};
}

}  // namespace avitest
