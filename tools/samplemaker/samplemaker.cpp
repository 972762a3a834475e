// samplemaker: writes a raw MPEG-4 Part 2 elementary stream (.m4v) of moving test pictures that
// show a camera number and a running time.
//
//   samplemaker [--camera N] [--size WxH] [--fps F] [--frames N] [--gop G] [--quant Q]
//               [--start UNIX_SECONDS] --out FILE
//
// Defaults: camera 1, 352x240, 25 fps, 75 frames, a key frame every 25 frames, quantiser 4,
// a running time from 00:00:00. Exit status 0 on success, 1 when encoding or writing fails,
// 2 for a bad command line.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/samplemaker/include/samplevideo/sample_video.h"

namespace {

int usage(const char* why) {
    if (why) std::fprintf(stderr, "samplemaker: %s\n", why);
    std::fprintf(stderr,
                 "usage: samplemaker [--camera N] [--size WxH] [--fps F] [--frames N] [--gop G] "
                 "[--quant Q] [--start UNIX_SECONDS] --out FILE\n");
    return 2;
}

bool parseLong(const std::string& text, long long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool parseInt(const std::string& text, int* value) {
    long long v = 0;
    if (!parseLong(text, &v) || v < -2147483647LL || v > 2147483647LL) return false;
    *value = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    nvr::samplevideo::Options options;
    long long frames = 75;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage(("missing value for " + a).c_str());
        const std::string value = argv[++i];
        bool ok = true;
        if (a == "--camera") {
            ok = parseInt(value, &options.camera);
        } else if (a == "--size") {
            const auto x = value.find('x');
            ok = x != std::string::npos && parseInt(value.substr(0, x), &options.width) &&
                 parseInt(value.substr(x + 1), &options.height);
        } else if (a == "--fps") {
            ok = parseInt(value, &options.fps);
        } else if (a == "--frames") {
            ok = parseLong(value, &frames) && frames > 0;
        } else if (a == "--gop") {
            ok = parseInt(value, &options.gop);
        } else if (a == "--quant") {
            ok = parseInt(value, &options.quant);
        } else if (a == "--start") {
            long long start = 0;
            ok = parseLong(value, &start);
            options.startTime = start;
        } else if (a == "--out") {
            out = value;
        } else {
            return usage(("unknown option " + a).c_str());
        }
        if (!ok) return usage(("bad value for " + a + ": " + value).c_str());
    }
    if (out.empty()) return usage("--out FILE is required");
    try {
        nvr::samplevideo::validate(options);
    } catch (const std::invalid_argument& e) {
        return usage(e.what());
    }
    std::string error;
    if (!nvr::samplevideo::writeStream(out, options, frames, &error)) {
        std::fprintf(stderr, "samplemaker: %s\n", error.c_str());
        return 1;
    }
    const long long keys = (frames + options.gop - 1) / options.gop;
    std::printf(
        "samplemaker: wrote %lld frames (%lld key frames) of camera %d, %dx%d at %d fps, "
        "to %s\n",
        frames, keys, options.camera, options.width, options.height, options.fps, out.c_str());
    return 0;
}
