// codecbase2 benchmark: decode frames per second at 320 x 240 and 704 x 480, output formats 0
// and 1, on 1 thread and on 16 threads with 16 decoders; the kit's colour conversion of a
// 704 x 480 picture on each instruction-set path; JPEG writes per second at 320 x 240;
// ffmpeg's own single-threaded decode of the same streams in the same run, with and without
// its conversion to BGR; heap allocations per decoded frame. Ends with the ratios.
//
//   build/bin/codec_bench [--benchmark_filter=...]
//
// Needs ffmpeg on the PATH (it makes the streams: its test pattern, MPEG-4, q 4, a key frame
// every 25 frames, 250 frames).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "codec/include/codecbase2/jpeg_save.h"
#include "codec/include/codecbase2/m4v_decoder.h"
#include "codec/kit/post_filter.h"
#include "codec/kit/yuv_to_bgr.h"
#include "codec/stream/m4v_stream.h"
#include "codec/tests/test_support.h"

// ---- counting heap allocations (this program only) --------------------------------------------
// Every malloc family call in the process, the codec libraries' included, passes through these.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}
static std::atomic<long> gAllocations{0};
extern "C" void* malloc(size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void* memalign(size_t a, size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(a, n);
}
extern "C" void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
extern "C" int posix_memalign(void** p, size_t a, size_t n) {
    *p = memalign(a, n);
    return *p ? 0 : 12;
}
extern "C" void free(void* p) { __libc_free(p); }

namespace {

struct Clip {
    int width;
    int height;
    std::string path;
    std::vector<unsigned char> bytes;
    std::vector<nvr::m4v::FrameSpan> frames;
};

constexpr int kFrames = 250;

std::vector<Clip>& clips() {
    static std::vector<Clip> all = [] {
        std::vector<Clip> c;
        const std::string dir = codectest::scratchDir("codec-bench");
        for (auto [w, h] : {std::pair{320, 240}, std::pair{704, 480}}) {
            Clip clip{
                w, h, dir + "/s" + std::to_string(w) + "x" + std::to_string(h) + ".m4v", {}, {}};
            if (!codectest::makeFfmpegStream(clip.path, w, h, kFrames, "-q:v 4 -g 25")) {
                std::fprintf(stderr, "codec_bench: ffmpeg could not make %s\n", clip.path.c_str());
                std::exit(1);
            }
            clip.bytes = codectest::readFile(clip.path);
            clip.frames = nvr::m4v::splitFrames(clip.bytes.data(), clip.bytes.size());
            c.push_back(std::move(clip));
        }
        return c;
    }();
    return all;
}

// args: clip index, output format, post-processing constructor value
void BM_Decode(benchmark::State& state) {
    Clip& clip = clips()[state.range(0)];
    const int format = int(state.range(1));
    const int bpp = format == 0 ? 3 : 4;
    const long allocationsBeforeOpen = gAllocations.load();
    QMSLib::CM4VDecoder decoder(format, clip.width, clip.height, int(state.range(2)));
    const long allocationsAtOpen = gAllocations.load() - allocationsBeforeOpen;
    std::vector<unsigned char> picture(size_t(clip.width) * clip.height * bpp);
    // One pass to warm up; from then on the loop must not allocate.
    for (const auto& f : clip.frames) {
        decoder.decode(clip.bytes.data() + f.offset, int(f.length), picture.data());
    }
    size_t i = 0;
    long failures = 0;
    const long allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        const auto& f = clip.frames[i];
        if (!decoder.decode(clip.bytes.data() + f.offset, int(f.length), picture.data()))
            ++failures;
        benchmark::DoNotOptimize(picture.data());
        if (++i == clip.frames.size()) i = 0;
    }
    const long allocations = gAllocations.load() - allocationsBefore;
    state.SetItemsProcessed(int64_t(state.iterations()));
    if (state.threads() == 1) {
        state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
        state.counters["allocs_at_open"] = double(allocationsAtOpen);  // shows the count works
    }
    if (failures) state.SkipWithError("a frame failed to decode");
}
BENCHMARK(BM_Decode)
    ->ArgNames({"clip", "format", "pp"})
    ->Args({0, 0, 1000})
    ->Args({0, 1, 1000})
    ->Args({1, 0, 1000})
    ->Args({1, 1, 1000})
    ->Args({0, 0, 10000})
    ->Args({1, 0, 10000})
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime()
    ->MinTime(1.0);

// The three planes of a picture with the decoder's row strides (the picture's edges included),
// each sample given by sample(row stride, index in the plane).
class BenchPlanes {
public:
    template <typename Sample>
    BenchPlanes(int width, int height, Sample sample)
        : yStride_(width + 64),
          uvStride_(yStride_ / 2),
          y_(size_t(yStride_) * size_t(height)),
          u_(size_t(uvStride_) * size_t(height / 2)),
          v_(u_.size()) {
        for (size_t i = 0; i < y_.size(); ++i) y_[i] = sample(yStride_, i);
        for (size_t i = 0; i < u_.size(); ++i) u_[i] = sample(uvStride_, i);
        for (size_t i = 0; i < v_.size(); ++i) v_[i] = sample(uvStride_, i);
    }
    deckit::PlanarPicture picture() const {
        return {y_.data(), u_.data(), v_.data(), yStride_, uvStride_};
    }

private:
    int yStride_;
    int uvStride_;
    std::vector<uint8_t> y_, u_, v_;
};

uint8_t nextRandom(uint32_t& seed) { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); }

// args: conversion path (deckit::ConversionPath), bytes per pixel. Random planes of a 704 x 480
// picture, with the decoder's row strides (the picture's edges included).
void BM_Convert(benchmark::State& state) {
    const auto path = deckit::ConversionPath(state.range(0));
    const int bpp = int(state.range(1));
    if (!deckit::conversionPathSupported(path)) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    constexpr int kWidth = 704;
    constexpr int kHeight = 480;
    uint32_t seed = 1;
    const BenchPlanes planes(kWidth, kHeight, [&](int, size_t) { return nextRandom(seed); });
    const deckit::PlanarPicture in = planes.picture();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * size_t(bpp));
    for (auto _ : state) {
        deckit::convertToBgrBottomUpOn(path, in, kWidth, kHeight, bpp, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Convert)
    ->ArgNames({"path", "bpp"})
    ->ArgsProduct({{int(deckit::ConversionPath::kPlain), int(deckit::ConversionPath::kSse2),
                    int(deckit::ConversionPath::kSsse3), int(deckit::ConversionPath::kAvx2)},
                   {3, 4}});

// args: filter build (deckit::FilterPath), post-processing level. A 352 x 240 picture of 8 x 8
// blocks, flat or noisy or split by a step, one quantiser for all: the filters' work per
// picture does not depend on what it shows.
void BM_PostFilter(benchmark::State& state) {
    const auto path = deckit::FilterPath(state.range(0));
    if (!deckit::filterPathSupported(path)) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    constexpr int kWidth = 352;
    constexpr int kHeight = 240;
    uint32_t seed = 7;
    const BenchPlanes planes(kWidth, kHeight, [&](int stride, size_t i) {
        const size_t block = (i / size_t(stride) / 8) * 97 + (i % size_t(stride)) / 8;
        const uint32_t level = (block * 2654435761u) >> 24;
        return uint8_t(block % 3 == 0 ? level : (level + nextRandom(seed) % 8) & 0xFF);
    });
    std::vector<int> quantisers(size_t((kWidth / 16) * (kHeight / 16)), 4);
    const deckit::PlanarPicture in = planes.picture();
    deckit::PostFilter filter;
    const deckit::PostFilterSet set = deckit::postFiltersForLevel(int(state.range(1)));
    for (auto _ : state) {
        const deckit::PlanarPicture out =
            filter.applyOn(path, in, kWidth, kHeight, {quantisers.data(), kWidth / 16}, set);
        benchmark::DoNotOptimize(out.y);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PostFilter)
    ->ArgNames({"path", "level"})
    ->ArgsProduct({{int(deckit::FilterPath::kBaseline), int(deckit::FilterPath::kAvx2)},
                   {10, 50, 90}});

void BM_JpegWrite(benchmark::State& state) {
    // A decoded picture of the 320 x 240 clip (rows of 960 bytes need no padding).
    Clip& clip = clips()[0];
    const int width = clip.width;
    const int height = clip.height;
    std::vector<unsigned char> pixels(size_t(width) * height * 3);
    {
        QMSLib::CM4VDecoder decoder(0, width, height, 1000);
        const auto& f = clip.frames[0];
        std::vector<unsigned char> bottomUp(pixels.size());
        decoder.decode(clip.bytes.data() + f.offset, int(f.length), bottomUp.data());
        const size_t row = size_t(width) * 3;
        for (int y = 0; y < height; ++y) {
            std::copy_n(bottomUp.data() + size_t(height - 1 - y) * row, row,
                        pixels.data() + y * row);
        }
    }
    const std::string path = codectest::scratchDir("codec-bench-jpeg") + "/snap.jpg";
    for (auto _ : state) {
        if (QMSLib::JPEGSave_BGR24(path.c_str(), pixels.data(), width, height) != 1) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_JpegWrite)->UseRealTime()->MinTime(1.0);

// ffmpeg's own decoder on the same stream, one thread: frames / the "rtime" it reports with
// -benchmark (transcoding time, without its start-up). arg 1: 0 = decode only (-f null keeps
// its YUV), 1 = decode and convert to bgr24 like our format 0.
void BM_Ffmpeg(benchmark::State& state) {
    Clip& clip = clips()[state.range(0)];
    const bool convert = state.range(1) != 0;
    const std::string cmd = "ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i " +
                            codectest::shellQuote(clip.path) + (convert ? " -pix_fmt bgr24" : "") +
                            " -f null - 2>&1";
    const std::regex rtime("rtime=([0-9.]+)s");
    double seconds = 0;
    for (auto _ : state) {
        int status = 0;
        const std::string out = codectest::capture(cmd, &status);
        std::smatch m;
        if (status != 0 || !std::regex_search(out, m, rtime)) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        seconds += std::stod(m[1]);
        state.SetIterationTime(std::stod(m[1]));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(clip.frames.size()));
}
BENCHMARK(BM_Ffmpeg)
    ->ArgNames({"clip", "bgr"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(5);

// Keeps items_per_second of every run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

double find(const std::map<std::string, double>& rates, const std::string& prefix) {
    for (const auto& [name, rate] : rates) {
        if (name.rfind(prefix, 0) == 0) return rate;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    clips();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& r = reporter.rates;
    std::printf("\nratios, ours / ffmpeg (1 thread each, frames per second):\n");
    const char* sizes[] = {"320x240", "704x480"};
    for (int clip = 0; clip < 2; ++clip) {
        const std::string c = std::to_string(clip);
        const double ffPlain = find(r, "BM_Ffmpeg/clip:" + c + "/bgr:0");
        const double ffBgr = find(r, "BM_Ffmpeg/clip:" + c + "/bgr:1");
        for (int format = 0; format < 2; ++format) {
            const double ours =
                find(r, "BM_Decode/clip:" + c + "/format:" + std::to_string(format) +
                            "/pp:1000/min_time:1.000/real_time/threads:1");
            if (ours <= 0 || ffPlain <= 0 || ffBgr <= 0) continue;
            std::printf(
                "  %s format %d: %.0f fps; vs ffmpeg decode+bgr24 %.0f fps: %.2fx; "
                "vs ffmpeg decode only %.0f fps: %.2fx\n",
                sizes[clip], format, ours, ffBgr, ours / ffBgr, ffPlain, ours / ffPlain);
        }
    }
    benchmark::Shutdown();
    return 0;
}
