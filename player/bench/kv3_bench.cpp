// kv3bench: the player's three heavy paths on one recording, for timing from outside.
//
//   kv3bench first-frame FILE   open as the player does and decode the first picture
//   kv3bench read-all FILE      read every packet through the container reader
//   kv3bench verify FILE        run the signature check over the whole file
//   kv3bench decode-all FILE    open a KV3 or raw MPEG-4 file (by its extension, as the player
//                               does) and decode every picture to the end
//
// Each prints one line with what it did and the time it took inside the process.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "player/media/kv3_media_file.h"
#include "player/media/kv3_read_file.h"
#include "player/media/mpeg4_media_file.h"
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
    std::printf("first-frame: %dx%d pts %d in %.2f ms\n", media.format.width, media.format.height,
                frame->pts, msSince(t0));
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

int decodeAll(const char* path) {
    const auto t0 = std::chrono::steady_clock::now();
    CFrameAllocator allocator;
    const size_t length = std::strlen(path);
    const bool kv3 = length > 4 && std::strcmp(path + length - 4, ".kv3") == 0;
    std::unique_ptr<CMediaFile> media;
    if (kv3)
        media = std::make_unique<CKV3MediaFile>(allocator);
    else
        media = std::make_unique<CMpeg4MediaFile>(allocator);
    if (!media->open(path)) return 1;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kv3bench first-frame|read-all|verify|decode-all FILE\n");
        return 64;
    }
    if (std::strcmp(argv[1], "first-frame") == 0) return firstFrame(argv[2]);
    if (std::strcmp(argv[1], "read-all") == 0) return readAll(argv[2]);
    if (std::strcmp(argv[1], "verify") == 0) return verify(argv[2]);
    if (std::strcmp(argv[1], "decode-all") == 0) return decodeAll(argv[2]);
    return 64;
}
