// samplemaker: writes a raw MPEG-4 Part 2 elementary stream (.m4v) of moving test pictures that
// show a camera number and a running time, or, for an output name ending in ".kv3", a KV3
// recording of them with optional audio and signatures.
//
//   samplemaker [--camera N] [--size WxH] [--fps F] [--frames N] [--gop G] [--quant Q]
//               [--start UNIX_SECONDS] --out FILE
//   KV3 only:   [--audio none|pcm16|adpcm] [--audio-rate HZ] [--audio-channels 1|2]
//               [--no-video] [--sign PRIVATE.pem] [--sign-every N] [--base-time MS]
//   samplemaker --make-key PRIVATE.pem PUBLIC.pem
//
// Defaults: camera 1, 352x240, 25 fps, 75 frames, a key frame every 25 frames, quantiser 4,
// a running time from 00:00:00; KV3: no audio (8000 Hz mono when asked for), not signed, an
// interval signed every 25 frames. --make-key makes a DSA test key pair; the player checks
// signatures with the public half when CLIPVIEWER_DSA_PUBKEY names it. The output is written
// under a temporary name beside it and renamed into place only when whole, so a failed run leaves
// no partial file (and an older file of that name as it was). Exit status 0 on success, 1 when
// encoding or writing fails, 2 for a bad command line.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/samplemaker/include/samplevideo/kv3_recording.h"
#include "tools/samplemaker/include/samplevideo/kv3_writer.h"
#include "tools/samplemaker/include/samplevideo/sample_video.h"

namespace {

int usage(const char* why) {
    if (why) std::fprintf(stderr, "samplemaker: %s\n", why);
    std::fprintf(stderr,
                 "usage: samplemaker [--camera N] [--size WxH] [--fps F] [--frames N] [--gop G] "
                 "[--quant Q] [--start UNIX_SECONDS] --out FILE\n"
                 "       KV3 (--out NAME.kv3): [--audio none|pcm16|adpcm] [--audio-rate HZ] "
                 "[--audio-channels 1|2] [--no-video] [--sign PRIVATE.pem] [--sign-every N] "
                 "[--base-time MS]\n"
                 "       samplemaker --make-key PRIVATE.pem PUBLIC.pem\n");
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

int writeFailed(const std::string& error, const std::string& out) {
    std::fprintf(stderr, "samplemaker: %s; nothing written to %s\n", error.c_str(), out.c_str());
    return 1;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--make-key") {
        if (argc != 4) return usage("--make-key needs PRIVATE.pem PUBLIC.pem");
        std::string error;
        if (!nvr::samplevideo::makeDsaTestKey(argv[2], argv[3], &error)) {
            std::fprintf(stderr, "samplemaker: %s\n", error.c_str());
            return 1;
        }
        std::printf("samplemaker: wrote the DSA test key %s and its public half %s\n", argv[2],
                    argv[3]);
        return 0;
    }
    nvr::samplevideo::Options options;
    nvr::samplevideo::RecordingOptions recording;
    long long frames = 75;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-video") {
            recording.withVideo = false;
            continue;
        }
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
        } else if (a == "--audio") {
            ok = value == "none" || value == "pcm16" || value == "adpcm";
            recording.audio = value == "pcm16"   ? nvr::samplevideo::SampleAudio::kPcm16
                              : value == "adpcm" ? nvr::samplevideo::SampleAudio::kImaAdpcm
                                                 : nvr::samplevideo::SampleAudio::kNone;
        } else if (a == "--audio-rate") {
            ok = parseInt(value, &recording.audioRate);
        } else if (a == "--audio-channels") {
            ok = parseInt(value, &recording.audioChannels);
        } else if (a == "--sign") {
            recording.signingKey = value;
        } else if (a == "--sign-every") {
            ok = parseInt(value, &recording.signEvery);
        } else if (a == "--base-time") {
            long long base = 0;
            ok = parseLong(value, &base) && base > 0;
            recording.baseTime = uint64_t(base);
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
    if (endsWith(out, ".kv3")) {
        recording.video = options;
        recording.frames = frames;
        if (!nvr::samplevideo::writeKv3Recording(out, recording, &error))
            return writeFailed(error, out);
        std::printf("samplemaker: wrote a KV3 recording of %lld frames (%s%s%s) to %s\n", frames,
                    recording.withVideo ? "video" : "no video",
                    recording.audio == nvr::samplevideo::SampleAudio::kNone    ? ""
                    : recording.audio == nvr::samplevideo::SampleAudio::kPcm16 ? ", PCM audio"
                                                                               : ", ADPCM audio",
                    recording.signingKey.empty() ? "" : ", signed", out.c_str());
        return 0;
    }
    if (!nvr::samplevideo::writeStream(out, options, frames, &error))
        return writeFailed(error, out);
    const long long keys = (frames + options.gop - 1) / options.gop;
    std::printf(
        "samplemaker: wrote %lld frames (%lld key frames) of camera %d, %dx%d at %d fps, "
        "to %s\n",
        frames, keys, options.camera, options.width, options.height, options.fps, out.c_str());
    return 0;
}
