// kv3bench: the player's three heavy paths on one recording, for timing from outside.
//
//   kv3bench first-frame FILE   open as the player does and decode the first picture
//   kv3bench read-all FILE      read every packet through the container reader
//   kv3bench verify FILE        run the signature check over the whole file
//   kv3bench decode-all FILE    open a KV3 or raw MPEG-4 file (by its extension, as the player
//                               does) and decode every picture to the end
//   kv3bench play-behind FILE RATE [blind]
//                               play such a file forward through the media queue against a
//                               play clock running RATE times as fast as the pictures are due,
//                               as a machine RATE times too slow to keep up would: each take
//                               shows the last picture due, and the next waits for the next
//                               picture's time, as the engine's ticks do; prints the pictures
//                               shown and the CPU time per picture shown; `blind`: the
//                               readers are not given the clock (every picture is decoded,
//                               and the read-ahead reads its window however late it is)
//
// Each prints one line with what it did and the time it took inside the process.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "player/media/kv3_media_file.h"
#include "player/media/kv3_read_file.h"
#include "player/media/media_queue.h"
#include "player/media/mpeg4_media_file.h"
#include "player/media/play_clock.h"
#include "player/media/signature_check.h"

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int firstFrame(const char* path) {
    const auto t0 = std::chrono::steady_clock::now();
    CFrameAllocator allocator;
    CKV3MediaFile media(allocator);
    if (!media.open(path)) return 1;
    MediaFramePtr frame;
    while ((frame = media.read_frame()) && frame->type != kFrameVideo) {
    }
    if (!frame) return 1;
    std::printf("first-frame: %dx%d pts %" PRId64 " in %.2f ms\n", media.format.width,
                media.format.height, frame->pts, msSince(t0));
    return 0;
}

int readAll(const char* path) {
    const auto t0 = std::chrono::steady_clock::now();
    CKV3ReadFile reader;
    if (!reader.open(path)) return 1;
    Kv3Packet packet;
    uint64_t packets = 0, bytes = 0;
    int result;
    while ((result = reader.read_packet(packet)) == kPacketRead) {
        ++packets;
        bytes += packet.size;
    }
    const double ms = msSince(t0);
    std::printf("read-all: %" PRIu64 " packets, %" PRIu64 " payload bytes in %.1f ms (%.0f MB/s)\n",
                packets, bytes, ms, bytes / 1e3 / ms);
    return result == kPacketEnd ? 0 : 1;
}

int verify(const char* path) {
    const auto t0 = std::chrono::steady_clock::now();
    SignatureReport report;
    CheckFileSignature(path, report);
    int intact = 0;
    for (const auto& iv : report.intervals) intact += iv.intact ? 1 : 0;
    std::printf("verify: result %d header %s, %d of %zu intervals intact in %.1f ms\n",
                report.result, report.header_intact ? "intact" : "NOT intact", intact,
                report.intervals.size(), msSince(t0));
    return report.result == kSignatureChecked ? 0 : 1;
}

// A KV3 or raw MPEG-4 media file by the path's extension, opened; null when it does not open.
std::unique_ptr<CMediaFile> openMedia(const char* path, CFrameAllocator& allocator) {
    const size_t length = std::strlen(path);
    const bool kv3 = length > 4 && std::strcmp(path + length - 4, ".kv3") == 0;
    std::unique_ptr<CMediaFile> media;
    if (kv3)
        media = std::make_unique<CKV3MediaFile>(allocator);
    else
        media = std::make_unique<CMpeg4MediaFile>(allocator);
    if (!media->open(path)) return nullptr;
    return media;
}

double cpuMsSince(std::clock_t c0) { return 1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC; }

int decodeAll(const char* path) {
    const auto t0 = std::chrono::steady_clock::now();
    CFrameAllocator allocator;
    std::unique_ptr<CMediaFile> media = openMedia(path, allocator);
    if (!media) return 1;
    uint64_t pictures = 0;
    for (;;) {
        MediaFramePtr frame = media->read_frame();
        if (!frame && media->read_state() == MediaReadState::kSkipping) continue;
        if (!frame) break;
        if (frame->type == kFrameVideo) ++pictures;
    }
    std::printf("decode-all: %dx%d, %" PRIu64 " pictures in %.1f ms\n", media->format.width,
                media->format.height, pictures, msSince(t0));
    return media->read_state() == MediaReadState::kEnd ? 0 : 1;
}

int playBehind(const char* path, double rate, bool blind) {
    CFrameAllocator allocator;
    std::unique_ptr<CMediaFile> media = openMedia(path, allocator);
    if (!media || !(rate > 0)) return 1;
    PlayClock clock;
    CMediaQueue queue(allocator);
    if (!blind) queue.SetPlayClock(&clock);
    queue.Attach(media.get());
    queue.SetAcceptAudio(false);
    queue.SetMemoryLimit(size_t(64) << 20);  // the engine's bound on its read-ahead
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    // As the engine does: the read-ahead is filled before the clock starts at its head.
    queue.Refill();
    int64_t head = 0;
    queue.HeadTime(&head);
    const auto start = std::chrono::steady_clock::now();
    clock.run(head, start, rate, 0);
    uint64_t shown = 0;
    for (;;) {
        const int64_t target =
            PlayClock::positionAt(head, start, rate, 0, std::chrono::steady_clock::now());
        MediaFramePtr frame;
        int delay = 0;
        const int result = queue.TakeVideo(&frame, &delay, target);
        if (result == kQueueEnd || result == kQueueNoMemory) break;
        // The engine's tick: a frame arms the timer for the next one's time (at least 1 ms)
        // before the refill; an under-run refills and tries again after 1 ms when that brought
        // frames, else after 20 ms.
        if (result == kQueueOk) {
            ++shown;
            const auto next =
                std::chrono::steady_clock::now() +
                std::chrono::milliseconds(std::max<int64_t>(int64_t(std::ceil(delay / rate)), 1));
            queue.Refill();
            std::this_thread::sleep_until(next);
            continue;
        }
        queue.Refill();
        std::this_thread::sleep_for(std::chrono::milliseconds(queue.VideoCount() > 0 ? 1 : 20));
    }
    const double cpu = cpuMsSince(c0);
    std::printf("play-behind%s: %dx%d at %gx, %" PRIu64
                " pictures shown in %.1f ms, %.1f ms CPU (%.3f ms a picture shown)\n",
                blind ? " blind" : "", media->format.width, media->format.height, rate, shown,
                msSince(t0), cpu, shown ? cpu / double(shown) : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || (argc == 5 && std::strcmp(argv[4], "blind") == 0)) &&
        std::strcmp(argv[1], "play-behind") == 0)
        return playBehind(argv[2], std::atof(argv[3]), argc == 5);
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: kv3bench first-frame|read-all|verify|decode-all FILE\n"
                     "       kv3bench play-behind FILE RATE [blind]\n");
        return 64;
    }
    if (std::strcmp(argv[1], "first-frame") == 0) return firstFrame(argv[2]);
    if (std::strcmp(argv[1], "read-all") == 0) return readAll(argv[2]);
    if (std::strcmp(argv[1], "verify") == 0) return verify(argv[2]);
    if (std::strcmp(argv[1], "decode-all") == 0) return decodeAll(argv[2]);
    return 64;
}
