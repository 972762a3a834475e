// clipplay: plays a media file headless through the playback engine and prints every frame
// shown with its media time and the wall time it was shown at. Sound goes through SDL: its
// "disk" driver writes it to a file (--audio-out), its "dummy" driver (the default when
// SDL_AUDIODRIVER is not set) plays it to nowhere in real time. While sound plays it says how far
// the sound the device plays is from the picture's clock (ms, sound minus picture): at the first
// frame after the start and after each change ("sound_after_change_ms"), and the largest distance
// over the play ("sound_offset_ms" on the last line, -1 without sound). Its last line says how the
// play ended ("end time", "end stopped", "end no_memory"). Exit status 0 after a play; 1 when the
// file does not open (also for want of memory) or the play stopped short: out of memory ("error:
// out of memory while playing") or a video of which not one picture decodes ("error: no picture
// could be decoded"); 2 for usage.
#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "player/engine/call_queue.h"
#include "player/engine/media_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

void usage() {
    std::fprintf(stderr,
                 "usage: clipplay [--rate 0..4] [--backward] [--seek SECONDS] [--audio-out FILE]\n"
                 "                [--filter even|weave|sharpen]... [--max-seconds S] [--quiet]\n"
                 "                [--pause-seek SECONDS] [--change MS:ACTION]... FILE\n"
                 "rates: 0 = 1x, 1 = 0.25x, 2 = 0.5x, 3 = 2x, 4 = 4x\n"
                 "--change: MS after Play, ACTION: rate=N, dir=0|1, seek=SECONDS, pause, play\n");
}

// The engine outlives every listener call: its Stop returns only when no call runs on the
// timer thread, and the posted calls run on this thread before it lets the engine go.
struct Run {
    CMediaEngine* engine = nullptr;
    Clock::time_point start;
    bool quiet = false;
    std::mutex mutex;
    int frames = 0;
    size_t peakQueueBytes = 0;
    int64_t firstFrameMs = -1;
    int64_t changeAt = -1;          // the last --change, while no frame has been shown after it
    bool soundOwed = false;         // the last --change's first frame with sound is still to come
    int64_t worstSoundOffset = -1;  // the largest distance of sound and picture at a frame
    bool stopSeen = false;          // the stopped state's event has been delivered (and printed)
};

void onFrame(void* object) {
    auto* run = static_cast<Run*>(object);
    CMediaEngine* engine = run->engine;
    int64_t pts = 0;
    if (!engine->GetFrameTime(&pts, nullptr, nullptr)) return;
    const size_t queued = engine->queued_bytes();
    std::lock_guard lock(run->mutex);
    const auto at =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run->start).count();
    ++run->frames;
    if (run->firstFrameMs < 0) run->firstFrameMs = at;
    if (run->changeAt >= 0) {
        std::printf("first_after_change_ms %" PRId64 " pts %" PRId64 "\n",
                    int64_t(at - run->changeAt), pts);
        run->changeAt = -1;
    }
    run->peakQueueBytes = std::max(run->peakQueueBytes, queued);
    // The sound the device plays against the picture's clock, at every frame while sound plays.
    int64_t sound = 0, picture = 0;
    if (engine->sound_sync(&sound, &picture)) {
        const int64_t offset = sound - picture;
        run->worstSoundOffset = std::max(run->worstSoundOffset, std::abs(offset));
        if (run->soundOwed) {
            std::printf("sound_after_change_ms %" PRId64 " at pts %" PRId64 "\n", offset, pts);
            run->soundOwed = false;
        }
    }
    if (!run->quiet)
        std::printf("frame %d pts %" PRId64 " at %" PRId64 "\n", run->frames, pts, int64_t(at));
}

void onPosition(void* object, uint32_t low, uint32_t high, uint8_t seek) {
    auto* run = static_cast<Run*>(object);
    if (run->quiet) return;
    const int64_t second = static_cast<int64_t>((uint64_t(high) << 32) | low);
    std::printf("position %" PRId64 " seek %d\n", second, seek);
}

void onState(void* object) {
    auto* run = static_cast<Run*>(object);
    const int state = run->engine->state();
    if (!run->quiet) std::printf("state %d\n", state);
    if (state == CMediaEngine::kStopped) run->stopSeen = true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rate = 0;
    bool backward = false, quiet = false;
    double seek = -1, pauseSeek = -1, maxSeconds = 0;
    std::string audioOut, path;
    std::vector<std::string> filters;
    struct Change {
        int64_t ms;
        std::string action;
    };
    std::vector<Change> changes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--rate" && (v = value())) {
            rate = std::atoi(v);
        } else if (a == "--backward") {
            backward = true;
        } else if (a == "--seek" && (v = value())) {
            seek = std::strtod(v, nullptr);
        } else if (a == "--pause-seek" && (v = value())) {
            pauseSeek = std::strtod(v, nullptr);
        } else if (a == "--audio-out" && (v = value())) {
            audioOut = v;
        } else if (a == "--filter" && (v = value())) {
            filters.push_back(v);
        } else if (a == "--max-seconds" && (v = value())) {
            maxSeconds = std::strtod(v, nullptr);
        } else if (a == "--change" && (v = value()) && std::strchr(v, ':')) {
            changes.push_back({std::atoll(v), std::strchr(v, ':') + 1});
        } else if (a == "--quiet") {
            quiet = true;
        } else if (!a.empty() && a[0] != '-' && path.empty()) {
            path = a;
        } else {
            usage();
            return 2;
        }
    }
    if (path.empty() || rate < 0 || rate >= CMediaEngine::kRates) {
        usage();
        return 2;
    }
    if (!audioOut.empty()) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", audioOut.c_str(), 1);
    } else if (!std::getenv("SDL_AUDIODRIVER")) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    FilterListPtr list;
    if (!filters.empty()) {
        list = filter_list_new();
        for (const std::string& f : filters) {
            if (f == "even")
                filter_list_add(list.get(), filter_deinterlace_new(0));
            else if (f == "weave")
                filter_list_add(list.get(), filter_deinterlace_new(1));
            else if (f == "sharpen")
                filter_list_add(list.get(), filter_sharpen_new());
            else {
                usage();
                return 2;
            }
        }
    }

    CallQueue ui;
    Run run;
    run.quiet = quiet;
    int exitCode = 0;
    {
        CMediaEngine engine(ui.poster());
        run.engine = &engine;
        engine.frameReadyListeners.add(&run, onFrame);
        engine.positionListeners.add(&run, onPosition, ListenerDelivery::kPosted);
        engine.stateChangedListeners.add(&run, onState, ListenerDelivery::kPosted);
        const auto openStart = Clock::now();
        engine.Open(path.c_str(), 0);
        const auto openMs = std::chrono::duration<double, std::milli>(Clock::now() - openStart);
        int width = 0, height = 0, ds = 0, dus = 0;
        engine.GetVideoSize(&width, &height);
        engine.GetDuration(&ds, &dus);
        std::printf("open %d video %dx%d sound %s duration %d.%06d open_ms %.1f\n",
                    engine.open_result(), width, height, engine.has_sound() ? "yes" : "no", ds, dus,
                    openMs.count());
        if (engine.open_result() != 0) return 1;
        engine.SetFilterList(list.get());
        int startSec = 0, startUsec = 0;
        engine.GetStartTime(&startSec, &startUsec);
        auto seekTo = [&](double seconds) {
            const int64_t us = static_cast<int64_t>(seconds * 1e6) + startUsec;
            const auto t0 = Clock::now();
            const int r = engine.Seek(startSec + static_cast<int>(us / 1000000),
                                      static_cast<int>(us % 1000000));
            std::printf("seek %.3f result %d ms %.1f\n", seconds, r,
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        };
        if (pauseSeek >= 0) {
            run.start = Clock::now();
            seekTo(pauseSeek);
            ui.runUntil(
                [&] {
                    std::lock_guard lock(run.mutex);
                    return run.frames > 0;
                },
                Clock::now() + std::chrono::seconds(10));
            std::lock_guard lock(run.mutex);
            std::printf("seek_to_frame_ms %" PRId64 "\n", int64_t(run.firstFrameMs));
            run.firstFrameMs = -1;
        }
        engine.SetRate(rate);
        engine.SetDirection(backward ? 1 : 0);
        if (seek >= 0) seekTo(seek);
        {
            std::lock_guard lock(run.mutex);
            run.start = Clock::now();
            run.firstFrameMs = -1;
            run.soundOwed = true;
        }
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        engine.Play();
        const auto deadline =
            maxSeconds > 0 ? run.start + std::chrono::milliseconds(int64_t(maxSeconds * 1000))
                           : Clock::time_point::max();
        // Ends with the stopped state's event, so that its line is printed with the others.
        bool ended = false;
        for (const Change& change : changes) {
            ended =
                ui.runUntil([&] { return run.stopSeen; },
                            std::min(deadline, run.start + std::chrono::milliseconds(change.ms)));
            if (ended || Clock::now() >= deadline) break;
            const std::string& act = change.action;
            const auto at =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.start);
            {
                std::lock_guard lock(run.mutex);
                run.changeAt = at.count();
                run.soundOwed = true;
            }
            std::printf("change %s at %" PRId64 "\n", act.c_str(), int64_t(at.count()));
            if (act.rfind("rate=", 0) == 0)
                engine.SetRate(std::atoi(act.c_str() + 5));
            else if (act.rfind("dir=", 0) == 0)
                engine.SetDirection(std::atoi(act.c_str() + 4));
            else if (act.rfind("seek=", 0) == 0)
                seekTo(std::strtod(act.c_str() + 5, nullptr));
            else if (act == "pause")
                engine.Pause();
            else if (act == "play")
                engine.Play();
        }
        if (!ended) ended = ui.runUntil([&] { return run.stopSeen; }, deadline);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const double wall = std::chrono::duration<double>(Clock::now() - run.start).count();
        auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
        const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                           seconds(after.ru_stime) - seconds(before.ru_stime);
        // After Stop no listener call runs on the engine's threads, and every event they raised
        // before it is queued here: the drain prints the rest.
        engine.Stop();
        ui.drain();
        std::lock_guard lock(run.mutex);
        std::printf(
            "end %s frames %d wall_s %.3f cpu_s %.3f cpu_pct %.1f peak_queue_mib %.1f "
            "max_rss_mib %.1f underruns %d first_frame_ms %" PRId64 " sound_offset_ms %" PRId64
            "\n",
            !ended                                           ? "time"
            : engine.play_error() == CMediaEngine::kNoMemory ? "no_memory"
                                                             : "stopped",
            run.frames, wall, cpu, 100.0 * cpu / wall, run.peakQueueBytes / 1048576.0,
            after.ru_maxrss / 1024.0, engine.underruns(), int64_t(run.firstFrameMs),
            run.worstSoundOffset);
        if (engine.play_error() == CMediaEngine::kNoMemory) {
            std::printf("error: out of memory while playing\n");
            exitCode = 1;
        }
        // A video file of which not one picture decodes cannot be played, whatever the play.
        if (engine.play_error() == CMediaEngine::kNoPicture) {
            std::printf("error: no picture could be decoded\n");
            exitCode = 1;
        }
        engine.frameReadyListeners.remove(&run, onFrame);
        run.engine = nullptr;
    }
    return exitCode;
}
