#include "player/tests/fixtures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "platform/base/tests/run_command.h"

namespace fixtures {

std::string quote(const std::string& s) { return nvr::testing::shellQuote(s); }

namespace {

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string fixturesBase() { return env("PLAYER_FIXTURES", PLAYER_FIXTURES_DIR); }

std::string writerScript() { return env("PLAYER_KVFIX", PLAYER_KVFIX_PATH); }

void must(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("fixture step failed: " + what);
}

void makeSharedSet(const std::string& d) {
    const std::string q = quote(d);
    must(writer({"m4v", "--out", d + "/video.m4v", "--size", "176x144", "--frames", "50", "--gop",
                 "10"}),
         "video.m4v");
    must(run("ffmpeg -hide_banner -loglevel error -y -i " + quote(d + "/video.m4v") +
             " -f rawvideo -pix_fmt yuv420p " + quote(d + "/video.yuv")),
         "video.yuv");
    must(run("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
             "-pkeyopt dsa_paramgen_q_bits:160 -out " +
             quote(d + "/params.pem") + " 2>/dev/null"),
         "DSA parameters");
    must(run("openssl genpkey -paramfile " + quote(d + "/params.pem") + " -out " +
             quote(d + "/test_key.pem")),
         "test key");
    must(run("openssl pkey -in " + quote(d + "/test_key.pem") + " -pubout -out " +
             quote(d + "/test_pub.pem")),
         "test public key");
    must(run("openssl genpkey -paramfile " + quote(d + "/params.pem") + " -out " +
             quote(d + "/other_key.pem") + " && openssl pkey -in " + quote(d + "/other_key.pem") +
             " -pubout -out " + quote(d + "/other_pub.pem")),
         "second key");
    must(writer({"kv3", "--m4v", d + "/video.m4v", "--out", d + "/base.kv3", "--layout",
                 d + "/base.layout", "--sign", d + "/test_key.pem"}),
         "base.kv3");
    must(writer({"kv2", "--m4v", d + "/video.m4v", "--out", d + "/base.kv2"}), "base.kv2");
    must(writer({"wav", "--out", d + "/tone.wav", "--rate", "16000", "--samples", "16000",
                 "--list-chunk", "--trailing-chunk", "100"}),
         "tone.wav");
}

}  // namespace

std::string otherSizeRunKv3(const std::string& folder, const std::string& name,
                            const std::vector<std::string>& extra) {
    const std::string parts[] = {folder + "/" + name + ".a.m4v", folder + "/" + name + ".b.m4v"};
    must(writer({"m4v", "--out", parts[0], "--size", "176x144", "--frames", "20", "--gop", "10"}),
         parts[0]);
    must(writer({"m4v", "--out", parts[1], "--size", "88x72", "--frames",
                 std::to_string(kOtherSizePictures), "--gop", "10"}),
         parts[1]);
    const std::vector<uint8_t> header = readBytes(parts[0]), other = readBytes(parts[1]);
    std::vector<uint8_t> stream = header;
    stream.insert(stream.end(), other.begin(), other.end());
    stream.insert(stream.end(), header.begin(), header.end());
    const std::string m4v = folder + "/" + name + ".m4v";
    writeBytes(m4v, stream);
    const std::string out = folder + "/" + name;
    std::vector<std::string> args = {"kv3", "--m4v",    m4v,   "--out",   out,   "--width",
                                     "176", "--height", "144", "--audio", "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    must(writer(args), out);
    return out;
}

bool run(const std::string& command, std::string* output) {
    const nvr::testing::CommandRun ran = nvr::testing::runCommand(command);
    if (output) *output = ran.output;
    if (ran.status < 0) std::fprintf(stderr, "%s: %s\n", command.c_str(), ran.failure.c_str());
    return ran.succeeded();
}

// The system's interpreter when there is one: version-manager shims cost a second per start.
std::string python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool writer(const std::vector<std::string>& args, std::string* output) {
    std::string command = python() + " " + quote(writerScript());
    for (const auto& a : args) command += " " + quote(a);
    return run(command, output);
}

const std::string& dir() {
    static const std::string d = [] {
        const std::string base = fixturesBase();
        std::filesystem::create_directories(base);
        // One process makes the set; the others wait on the lock and find it made.
        int lockFd = ::open((base + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0) throw std::runtime_error("fixture lock");
        const std::string done = base + "/.done";
        struct stat marker {
        }, script{};
        bool fresh = ::stat(done.c_str(), &marker) == 0 &&
                     ::stat(writerScript().c_str(), &script) == 0 &&
                     marker.st_mtime >= script.st_mtime;
        if (!fresh) {
            ::unlink(done.c_str());
            makeSharedSet(base);
            std::ofstream(done) << "ok\n";
        }
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        return base;
    }();
    return d;
}

std::string path(const std::string& name) { return dir() + "/" + name; }

std::string scratch(const std::string& name) {
    std::string d = env("SUITE_TEST_SCRATCH", PLAYER_SCRATCH_DIR) + "/" + name + "-" +
                    std::to_string(::getpid());
    std::filesystem::create_directories(d);
    return d;
}

namespace {

// An exclusive lock on a file, held while the object lives; none when the file cannot be opened
// or locked (the callers then work without it).
class FileLock {
public:
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

std::string hexHash(std::string_view bytes) {
    std::ostringstream id;
    id << std::hex << std::hash<std::string_view>{}(bytes);
    return id.str();
}

}  // namespace

std::string madeOnce(const std::string& name, const std::string& recipe,
                     const std::function<bool(const std::string& folder)>& make) {
    const std::filesystem::path made =
        std::filesystem::path(fixturesBase()) / "made-once" / (name + "-" + hexHash(recipe));
    if (std::filesystem::is_directory(made)) return made.string();
    std::filesystem::create_directories(made.parent_path());
    // One process makes it; the others wait here and then find it made.
    const FileLock lock(made.string() + ".lock");
    if (std::filesystem::is_directory(made)) return made.string();
    // A new folder of this process's own beside the final one (a rename within one file system),
    // so that a folder in place is always whole.
    std::string own = made.string() + ".part-XXXXXX";
    if (!::mkdtemp(own.data())) return "";
    if (!make(own)) {
        std::filesystem::remove_all(own);
        return "";
    }
    std::error_code raced;  // another process renamed its folder into place first
    std::filesystem::rename(own, made, raced);
    if (raced) std::filesystem::remove_all(own);
    return std::filesystem::is_directory(made) ? made.string() : "";
}

bool recording(const std::string& kind, const std::string& m4v, const std::string& out,
               const std::vector<std::string>& options) {
    // The writer's own text is part of the recipe: a changed writer makes its recordings afresh.
    static const std::string writerId = [] {
        const std::vector<uint8_t> script = readBytes(writerScript());
        return hexHash(
            std::string_view(reinterpret_cast<const char*>(script.data()), script.size()));
    }();
    const std::vector<uint8_t> stream = readBytes(m4v);
    if (stream.empty()) return false;
    std::string recipe =
        "writer " + writerId + " stream " +
        hexHash(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size())) +
        " of " + std::to_string(stream.size()) + " bytes: " + kind;
    for (const std::string& option : options) recipe += " " + quote(option);
    const std::string made = madeOnce("recording-" + kind, recipe, [&](const std::string& folder) {
        std::vector<std::string> args = {kind, "--m4v", m4v, "--out",
                                         folder + "/recording." + kind};
        args.insert(args.end(), options.begin(), options.end());
        return writer(args);
    });
    if (made.empty()) return false;
    // Every file the writer made, under the name `out` gives it: a KV2 recording is its index and
    // the video file beside it, named as the index with ".mp4".
    const std::filesystem::path to(out);
    for (const auto& file : std::filesystem::directory_iterator(made)) {
        std::error_code error;
        std::filesystem::path target = to;
        target.replace_extension(file.path().extension());
        std::filesystem::copy_file(file.path(), target,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) return false;
    }
    return true;
}

Layout readLayout(const std::string& p) {
    Layout layout;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string kind;
        ss >> kind;
        if (kind == "field") {
            std::string name;
            uint64_t offset, length;
            ss >> name >> offset >> length;
            layout.fields[name] = {offset, length};
        } else if (kind == "info") {
            std::string name;
            int64_t value;
            ss >> name >> value;
            layout.info[name] = value;
        } else if (kind == "packet") {
            PacketInfo pi{};
            int key, sig;
            ss >> pi.index >> pi.offset >> pi.stream >> pi.pts >> key >> sig >> pi.size;
            pi.key = key != 0;
            pi.signed_ = sig != 0;
            layout.packets.push_back(pi);
        } else if (kind == "interval") {
            int a, b;
            ss >> a >> b;
            layout.intervals.emplace_back(a, b);
        }
    }
    return layout;
}

// The squares are summed as integers: the same sum as in floating point (it stays far below 2^53),
// and the tests compare millions of pictures' bytes, also in the unoptimised sanitizer build.
double psnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const int d = int(a[i]) - int(b[i]);
        sum += uint64_t(d * d);
    }
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (double(sum) / double(bytes)));
}

// The whole file in one read: the references ffmpeg decodes are tens of megabytes, which a
// character at a time takes seconds to read in an unoptimised sanitizer build. A file that cannot
// be opened gives no bytes; one that reads short is a failed step.
std::vector<uint8_t> readBytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(p, error);
    if (!in || error) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    must(in.gcount() == static_cast<std::streamsize>(size), "read all of " + p);
    return bytes;
}

void writeBytes(const std::string& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Both asked once per process: the cases of a suite run one after the other in one process, and
// an ffmpeg start costs a tenth of a second of CPU.
bool hasFfmpeg() {
    static const bool found = run("ffmpeg -version >/dev/null 2>&1");
    return found;
}

bool hasEncoder(const std::string& name) {
    static const std::string list = [] {
        std::string text;
        return run("ffmpeg -hide_banner -encoders 2>/dev/null", &text) ? text : std::string();
    }();
    return list.find(" " + name + " ") != std::string::npos;
}

std::vector<uint8_t> ffmpegPictures(const std::string& path) {
    std::string yuv;
    run("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i " + quote(path) +
            " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -",
        &yuv);
    return std::vector<uint8_t>(yuv.begin(), yuv.end());
}

bool encodeWithReference(const std::string& encode, const std::string& stream,
                         const std::string& reference) {
    if (!run(encode + quote(stream))) return false;
    const std::vector<uint8_t> pictures = ffmpegPictures(stream);
    writeBytes(reference, pictures);
    return !pictures.empty() && std::filesystem::file_size(reference) == pictures.size();
}

}  // namespace fixtures
