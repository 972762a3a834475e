// kv3avi: converts a KV3 recording into an AVI file, as the player's Convert command does.
//
//   kv3avi [--codec dib|xvid] [--quant Q] [--force] SOURCE.kv3 DESTINATION.avi
//
// --codec picks the compressor (dib: uncompressed 24-bit pictures, the default; xvid: MPEG-4
// with a fixed quantiser, 4 unless --quant says otherwise). An existing destination is replaced
// only with --force. Prints the player's message for the result; a failed or aborted run removes
// the file it created. Exit status: the conversion's result code (0 converted, 1..9 as the
// player's messages), 64 for a bad command line.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "player/avi/avi_converter.h"

namespace {

int usage(const char* why) {
    if (why) std::fprintf(stderr, "kv3avi: %s\n", why);
    std::fprintf(stderr,
                 "usage: kv3avi [--codec dib|xvid] [--quant Q] [--force] SOURCE.kv3 "
                 "DESTINATION.avi\n");
    return 64;
}

struct Progress {
    int lastTenth = -1;
};

void onProgress(CAviConverter*, void* data, uint64_t done, uint64_t total, uint64_t bytes, bool*) {
    auto* p = static_cast<Progress*>(data);
    const int tenth = total ? int(done * 10 / total) : 0;
    if (tenth != p->lastTenth) {
        p->lastTenth = tenth;
        std::fprintf(stderr, "kv3avi: %s\n", aviProgressText(done, total, bytes).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    nvr::avi::CompressionChoice choice;
    bool force = false;
    std::string paths[2];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--force") {
            force = true;
        } else if (a == "--codec" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v == "dib")
                choice.handler = nvr::avi::fourcc("DIB ");
            else if (v == "xvid")
                choice.handler = nvr::avi::fourcc("XVID");
            else
                return usage(("unknown codec " + v).c_str());
        } else if (a == "--quant" && i + 1 < argc) {
            char* end = nullptr;
            const long q = std::strtol(argv[++i], &end, 10);
            if (!end || *end || q < 1 || q > 31) return usage("--quant takes 1..31");
            choice.quantizer = int(q);
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (count < 2) {
            paths[count++] = a;
        } else {
            return usage("too many files");
        }
    }
    if (count != 2) return usage("a source and a destination are needed");
    struct stat st {};
    if (!force && ::stat(paths[1].c_str(), &st) == 0) {
        std::fprintf(stderr, "kv3avi: \"%s\" exists; --force replaces it\n", paths[1].c_str());
        return 64;
    }
    CAviConverter converter;
    converter.set_recompress(true);
    converter.set_compression_chooser([&choice](nvr::avi::CompressionChoice& c) {
        c = choice;
        return true;
    });
    Progress progress;
    converter.set_progress(&onProgress, &progress);
    const int result = converter.run(paths[0].c_str(), paths[1].c_str());
    std::printf("%s\n", aviConvertMessage(result, paths[0], paths[1]).c_str());
    if (result != kAviConverted) {
        if (!converter.detail().empty())
            std::fprintf(stderr, "kv3avi: %s\n", converter.detail().c_str());
        if (converter.discard_destination())
            std::fprintf(stderr, "kv3avi: removed the partial \"%s\"\n", paths[1].c_str());
    }
    return result;
}
