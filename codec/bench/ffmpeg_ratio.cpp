// codec_ffmpeg_ratio: whole-process decode time of ours against ffmpeg's, on detailed,
// high-bitrate content (fine moving noise over a moving test pattern, as a recorder's D1
// cameras produce), in pairs run one after the other so that the machine's load falls on both
// alike.
//
//   codec_ffmpeg_ratio [--pairs N] [--frames N] [--only SUBSTRING]
//
// For each case it runs, N times in turn (default 7):
//   ours:   m4v2jpeg --every 0 --format F --postprocess P --quiet FILE DIR
//           (maps the file, splits the stream into frames, CM4VDecoder::decode each, writes none)
//   ffmpeg: ffmpeg -threads 1 -i FILE -f rawvideo -pix_fmt bgr24|bgr0 -y /dev/null
// and prints the median of the pair-by-pair ratio of CPU time (user + system, the system's own
// accounting of each finished child) and of wall time, with the medians of each side and the
// load average, and the per-frame ratio: the same pairs on a clip of a tenth of the frames,
// subtracted, leave out each program's start-up (ffmpeg's alone costs about half a second of
// CPU). Both decode on one thread. --frames sets the 704 x 480 clip's length (default 1500; the
// 352 x 240 clip has twice as many). Needs ffmpeg on the PATH (it also makes the clips) and
// m4v2jpeg beside this program.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/tests/test_support.h"

extern char** environ;

namespace {

struct Clip {
    int width;
    int height;
    int frames;
    std::string path;
};

struct Case {
    const Clip* clip;
    const Clip* shortClip;  // the same content, a tenth of the frames
    int format;             // our output format; ffmpeg writes the matching packed format
    int postprocess;        // our constructor value; ffmpeg never post-processes
    std::string label;
};

struct Times {
    double cpu = 0;
    double wall = 0;
    bool ok = false;
    std::string failure;  // why not ok
};

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs argv with stdin, stdout and stderr on /dev/null; CPU time from the finished child's own
// accounting.
Times runTimed(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Times t;
    const double start = now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        t.failure = "cannot start " + args[0] + ": " + std::strerror(rc);
        return t;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        t.failure = "lost " + args[0];
        return t;
    }
    t.wall = now() - start;
    t.cpu = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 +
            double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!t.ok) {
        t.failure =
            args[0] + (WIFEXITED(status) ? " exited with " + std::to_string(WEXITSTATUS(status))
                                         : " ended by signal " + std::to_string(WTERMSIG(status)));
    }
    return t;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

bool makeClip(const Clip& clip) {
    // Temporal noise of strength 8 over the moving test pattern at quantiser 4: about 10 Mbit/s
    // at 704 x 480, most blocks coded, a key frame every 2 seconds.
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
        std::to_string(clip.width) + "x" + std::to_string(clip.height) +
        ":rate=25 -vf noise=alls=8:allf=t -frames:v " + std::to_string(clip.frames) +
        " -c:v mpeg4 -q:v 4 -g 50 -f m4v " + codectest::shellQuote(clip.path);
    return codectest::run(cmd) == 0;
}

int usage() {
    std::fprintf(stderr, "usage: codec_ffmpeg_ratio [--pairs N] [--frames N] [--only SUBSTRING]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 7;
    int frames = 1500;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc) {
            pairs = std::atoi(argv[++i]);
        } else if (a == "--frames" && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            return usage();
        }
    }
    if (pairs < 1 || frames < 10) return usage();

    const std::string dir = codectest::scratchDir("codec-ffmpeg-ratio");
    const std::string decoder = codectest::binDir() + "/m4v2jpeg";
    // Each size as a long clip and a short one of a tenth of its frames: the difference between
    // the two is the time per frame without either program's start-up.
    const Clip clips[] = {{704, 480, frames, dir + "/detail-704x480.m4v"},
                          {704, 480, frames / 10, dir + "/detail-704x480-short.m4v"},
                          {352, 240, 2 * frames, dir + "/detail-352x240.m4v"},
                          {352, 240, 2 * frames / 10, dir + "/detail-352x240-short.m4v"}};
    for (const Clip& clip : clips) {
        if (!makeClip(clip)) {
            std::fprintf(stderr, "codec_ffmpeg_ratio: ffmpeg could not make %s\n",
                         clip.path.c_str());
            return 1;
        }
    }

    std::vector<Case> cases;
    for (int i : {0, 2}) {
        const Clip* clip = &clips[i];
        const Clip* shortClip = &clips[i + 1];
        const std::string size = std::to_string(clip->width) + "x" + std::to_string(clip->height);
        cases.push_back({clip, shortClip, 0, 1000, size + " format 0, no post-processing"});
        cases.push_back({clip, shortClip, 1, 1000, size + " format 1, no post-processing"});
        cases.push_back({clip, shortClip, 0, 10000, size + " format 0, level 90 (playback)"});
        cases.push_back({clip, shortClip, 1, 9000, size + " format 1, level 80 (live view)"});
    }

    std::printf(
        "%d pairs each, ours and ffmpeg in turn; medians of the pair-by-pair ratios; load "
        "average at start %.1f\n"
        "per-frame ratio: (long clip - short clip) of ours / the same of ffmpeg, start-up "
        "left out\n",
        pairs, loadAverage());
    std::printf("%-42s %9s %10s %9s %10s %9s %6s\n", "case (frames)", "ours cpu", "ffmpeg cpu",
                "cpu ratio", "wall ratio", "per frame", "load");
    int failures = 0;
    for (const Case& c : cases) {
        if (!only.empty() && c.label.find(only) == std::string::npos) continue;
        auto ours = [&](const Clip& clip) {
            return std::vector<std::string>{decoder,
                                            "--every",
                                            "0",
                                            "--format",
                                            std::to_string(c.format),
                                            "--postprocess",
                                            std::to_string(c.postprocess),
                                            "--quiet",
                                            clip.path,
                                            dir};
        };
        auto ffmpeg = [&](const Clip& clip) {
            return std::vector<std::string>{
                "ffmpeg",  "-nostdin", "-threads", "1",        "-i",
                clip.path, "-f",       "rawvideo", "-pix_fmt", c.format == 0 ? "bgr24" : "bgr0",
                "-y",      "/dev/null"};
        };
        // Warm-up: the files and libraries into the page cache.
        runTimed(ours(*c.clip));
        runTimed(ffmpeg(*c.clip));
        std::vector<double> oursCpu, ffCpu, cpuRatio, wallRatio, frameRatio;
        for (int i = 0; i < pairs; ++i) {
            const Times runs[] = {runTimed(ours(*c.clip)), runTimed(ffmpeg(*c.clip)),
                                  runTimed(ours(*c.shortClip)), runTimed(ffmpeg(*c.shortClip))};
            const Times* failed = nullptr;
            for (const Times& t : runs) {
                if (!t.ok && failed == nullptr) failed = &t;
            }
            if (failed != nullptr || runs[1].cpu <= 0 || runs[1].wall <= 0) {
                std::fprintf(stderr, "codec_ffmpeg_ratio: %s: %s\n", c.label.c_str(),
                             failed ? failed->failure.c_str() : "no time measured");
                ++failures;
                break;
            }
            oursCpu.push_back(runs[0].cpu);
            ffCpu.push_back(runs[1].cpu);
            cpuRatio.push_back(runs[0].cpu / runs[1].cpu);
            wallRatio.push_back(runs[0].wall / runs[1].wall);
            const double ffFrames = runs[1].cpu - runs[3].cpu;
            if (ffFrames > 0) frameRatio.push_back((runs[0].cpu - runs[2].cpu) / ffFrames);
        }
        if (cpuRatio.empty()) continue;
        std::printf("%-42s %8.2fs %9.2fs %9.2f %10.2f %9.2f %6.1f\n",
                    (c.label + " (" + std::to_string(c.clip->frames) + ")").c_str(),
                    median(oursCpu), median(ffCpu), median(cpuRatio), median(wallRatio),
                    median(frameRatio), loadAverage());
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
