// kvprobe: opens a recording the way the player's readers do and prints what they see.
//
//   kvprobe [--packets] [--no-signature] FILE
//
// KV3 files: streams, codec descriptors, indexes, duration, packets and key frames per stream,
// and the signature report. KV2, raw MPEG-4 ("mp4", "cmp") and WAV files: the media format,
// times and the frames the media file delivers. Exit status 0 when the file opened and was read
// to its end, 1 when it could not be opened (also a KV3 file the player itself refuses), 2 when
// reading stopped at an error or a video file gave no picture at all, 64 for usage.
#include <strings.h>

#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/media/kv2_file.h"
#include "player/media/kv3_media_file.h"
#include "player/media/kv3_read_file.h"
#include "player/media/mpeg4_media_file.h"
#include "player/media/signature_check.h"
#include "player/media/wav_file.h"

namespace {

// The four characters are taken from the lowest byte up, so a tag whose bytes are 'X','V','I','D'
// in that order prints as XVID; bytes outside printable ASCII print as '?'.
std::string fourccText(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((v >> (8 * i)) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

const char* signatureResultText(int result) {
    switch (result) {
        case kSignatureChecked:
            return "checked";
        case kSignatureAborted:
            return "aborted";
        case kSignatureUnreadable:
            return "unreadable";
        case kSignatureMissing:
            return "no signature";
        case kSignatureUnknownType:
            return "unknown signature type";
    }
    return "?";
}

// Extensions are matched without regard to case ("KV3" is a KV3 file).
bool isExtension(const std::string& extension, const char* name) {
    return strcasecmp(extension.c_str(), name) == 0;
}

// Milliseconds print as seconds with three decimals, so 1960 prints as 1.960.
void printMs(const char* name, int64_t ms) {
    std::printf("%s: %" PRId64 ".%03d\n", name, ms / 1000, static_cast<int>(ms % 1000));
}

// Prints a text as one line, whether or not it ends its line itself.
void printLine(const char* name, const std::string& text) {
    // The text is printed as it stands and a line feed is added only when it lacks one, so reader
    // error texts that already end their line leave no blank line.
    const bool ends = !text.empty() && text.back() == '\n';
    std::printf("%s: %s%s", name, text.c_str(), ends ? "" : "\n");
}

// Why the player's KV3 media file refuses a file the container reader opens: no streams, or a
// stream whose codec it cannot play. Empty when the player opens it.
std::string playerRefusal(const char* path, const std::vector<CKV3ReadStream*>& streams) {
    // The player's own media file is tried first; only when it refuses the file are the
    // container's streams examined to name a reason. The first unsupported stream gives the
    // reason, and "cannot open" is returned when no stream explains it. A stream with no codec
    // counts as type 0.
    CFrameAllocator allocator;
    CKV3MediaFile media(allocator);
    if (media.open(path)) return {};
    if (streams.empty()) return "no streams";
    for (const CKV3ReadStream* s : streams) {
        const int type = s->codec ? s->codec->codec_type() : 0;
        // A kind 1 stream must have the MPEG-4 codec type, and a kind 0 stream must be
        // kCodecPcmS16Le or kCodecImaAdpcm.
        if (s->kind == 1 && type != kCodecMpeg4)
            return "stream " + std::to_string(s->number) + ": unknown video codec";
        if (s->kind == 0 && type != kCodecPcmS16Le && type != kCodecImaAdpcm)
            return "stream " + std::to_string(s->number) + ": unknown audio codec";
    }
    return "cannot open";
}

int probeKv3(const char* path, bool listPackets, bool checkSignature) {
    CKV3ReadFile reader;
    // A file the container reader cannot open prints its error code and text and exits with 1
    // before anything else is printed.
    if (!reader.open(path)) {
        std::printf("format: kv3\nerror: %d\n", reader.error_code());
        printLine("error_text", reader.error_text());
        return 1;
    }
    std::printf("format: kv3\n");
    std::vector<CKV3ReadStream*> streams;
    reader.list_streams(streams);
    std::printf("streams: %zu\n", streams.size());
    // A refusal by the player is printed here, but the probe goes on, so the streams and packets
    // of a refused file are still shown; the refusal only changes the exit status at the end.
    const std::string refusal = playerRefusal(path, streams);
    if (!refusal.empty()) std::printf("player: refuses the file (%s)\n", refusal.c_str());
    for (CKV3ReadStream* s : streams) {
        if (s->kind == 1) {
            // The codec is cast according to the stream's kind: kind 1 to a video codec, any other
            // kind to an audio codec.
            auto* c = static_cast<CVideoCodec*>(s->codec.get());
            std::printf("stream %d: video codec %d fourcc %s size %dx%d codec_data %d\n", s->number,
                        c->codec_type(), fourccText(c->file_tag()).c_str(), c->header().biWidth,
                        c->header().biHeight, c->codec_data_size());
        } else {
            auto* c = static_cast<CAudioCodec*>(s->codec.get());
            const auto& f = c->format();
            std::printf(
                "stream %d: audio codec %d tag 0x%04x rate %u channels %u bits %u "
                "block_align %u avg_bytes %u\n",
                s->number, c->codec_type(), c->file_tag(), f.nSamplesPerSec, f.nChannels,
                f.wBitsPerSample, f.nBlockAlign, f.nAvgBytesPerSec);
        }
        if (s->simple_index)
            std::printf("stream %d: simple_index interval %u entries %zu\n", s->number,
                        s->simple_index->time_interval, s->simple_index->entries.size());
        if (s->key_frame_index)
            std::printf("stream %d: key_frame_index entries %zu\n", s->number,
                        s->key_frame_index->entries.size());
    }
    printMs("base_time", static_cast<int64_t>(reader.base_time()));
    printMs("start_time", static_cast<int64_t>(reader.start_time()));
    printMs("end_time", static_cast<int64_t>(reader.end_time()));
    printMs("duration", static_cast<int64_t>(reader.duration()));
    std::printf("data: start %" PRIu64 " size %" PRIu64 " packets %" PRIu64 "\n",
                reader.data_start(), reader.data_size(), reader.packet_count());

    struct Count {
        uint64_t frames = 0, keys = 0, bytes = 0;
    };
    // Counts are kept in a map keyed by stream number, so they print in ascending stream order
    // after the loop.
    std::map<int, Count> counts;
    Kv3Packet packet;
    int result;
    uint64_t total = 0;
    while (true) {
        // The offset is taken before read_packet moves past the packet, so it marks where the
        // packet starts; it is printed relative to data_start, so the first packet is at offset 0.
        const uint64_t offset = reader.current_packet_offset();
        result = reader.read_packet(packet);
        // Any result other than kPacketRead ends the loop, and that last result then decides
        // between "end of data" and a stop at an error.
        if (result != kPacketRead) break;
        ++total;
        Count& c = counts[packet.stream_number()];
        ++c.frames;
        c.keys += packet.key_frame() ? 1 : 0;
        c.bytes += packet.size;
        if (listPackets)
            std::printf("packet %" PRIu64 ": offset %" PRIu64
                        " stream %d pts %u size %u key %d "
                        "signature %d/%u\n",
                        total - 1, offset - reader.data_start(), packet.stream_number(), packet.pts,
                        packet.size, packet.key_frame() ? 1 : 0, packet.signature_type,
                        packet.signature_size);
    }
    for (const auto& [number, c] : counts)
        std::printf("stream %d: frames %" PRIu64 " key_frames %" PRIu64 " bytes %" PRIu64 "\n",
                    number, c.frames, c.keys, c.bytes);
    std::printf("read: %" PRIu64 " packets, %s (%d)\n", total,
                result == kPacketEnd ? "end of data" : "stopped", result);
    if (result != kPacketEnd) std::printf("error: %d\n", reader.error_code());

    // The signature is checked again from the file's path, apart from the reader; header and
    // interval verdicts are printed only when the result is kSignatureChecked.
    if (checkSignature) {
        SignatureReport report;
        CheckFileSignature(path, report);
        std::printf("signature: %s (result %d) type %d\n", signatureResultText(report.result),
                    report.result, report.signature_type);
        if (report.result == kSignatureChecked) {
            std::printf("signature header: %s\n", report.header_intact ? "intact" : "NOT intact");
            for (const auto& iv : report.intervals)
                std::printf("signature interval %" PRId64 "..%" PRId64 ": %s\n", iv.first_pts,
                            iv.last_pts, iv.intact ? "intact" : "NOT intact");
        }
    }
    // A player refusal gives 1 even when every packet was read; otherwise the status is 0 at the
    // end of the data and 2 at any other stop.
    if (!refusal.empty()) return 1;
    return result == kPacketEnd ? 0 : 2;
}

int probeMedia(const char* path, const std::string& extension, bool listFrames) {
    CFrameAllocator allocator;
    std::unique_ptr<CMediaFile> media;
    // The WAV reader is also held as a raw pointer so that its packet size can be set later; the
    // unique_ptr owns it.
    CWavMediaFile* wav = nullptr;
    // The reader is chosen by extension alone, matched without regard to case; an unknown
    // extension ends with 1 before the file is opened.
    if (isExtension(extension, "kv2")) {
        media = std::make_unique<CKV2File>(allocator);
    } else if (isExtension(extension, "mp4") || isExtension(extension, "cmp")) {
        media = std::make_unique<CMpeg4MediaFile>(allocator);
    } else if (isExtension(extension, "wav")) {
        auto w = std::make_unique<CWavMediaFile>(allocator);
        wav = w.get();
        media = std::move(w);
    } else {
        std::printf("format: unknown extension \"%s\"\n", extension.c_str());
        return 1;
    }
    std::printf("format: %s\n", extension.c_str());
    if (!media->open(path)) {
        std::printf("error: open failed\n");
        return 1;
    }
    const MediaFormat& f = media->format;
    if (f.flags & kMediaHasVideo) std::printf("video: %dx%d\n", f.width, f.height);
    if (f.flags & kMediaHasAudio)
        std::printf("audio: %s rate %u channels %u bits %u block_align %u avg_bytes %u\n",
                    f.audio_format_name.c_str(), f.audio_format.nSamplesPerSec,
                    f.audio_format.nChannels, f.audio_format.wBitsPerSample,
                    f.audio_format.nBlockAlign, f.audio_format.nAvgBytesPerSec);
    int sec = 0, usec = 0;
    // Start and end times print only for seekable files, and each one only when its getter returns
    // 0; they are given as seconds and microseconds.
    if (media->is_seekable()) {
        if (media->get_start_time(&sec, &usec) == 0)
            std::printf("start_time: %d.%06d\n", sec, usec);
        if (media->get_end_time(&sec, &usec) == 0) std::printf("end_time: %d.%06d\n", sec, usec);
    }
    // WAV frames are 4000 bytes each. The tests' tone file has 32000 bytes, so it gives 8 frames,
    // and at 32000 bytes a second the last frame starts at 875 ms.
    if (wav) wav->set_packet_size(4000);
    uint64_t frames = 0, keys = 0, bytes = 0;
    int64_t lastPts = 0;
    for (;;) {
        MediaFramePtr frame = media->read_frame();
        if (!frame) {
            // A run of pictures that fail to decode pauses a read; reading on passes it.
            if (media->read_state() == MediaReadState::kSkipping) continue;
            break;
        }
        if (frame->size == 0) break;  // a WAV file's end of data
        ++frames;
        keys += frame->key ? 1 : 0;
        bytes += static_cast<uint64_t>(frame->size);
        lastPts = frame->pts;
        if (listFrames)
            std::printf("frame %" PRIu64 ": pts %" PRId64 " time %d.%06d size %d key %d\n",
                        frames - 1, frame->pts, frame->sec, frame->usec, frame->size, frame->key);
    }
    std::printf("frames: %" PRIu64 " key_frames %" PRIu64 " bytes %" PRIu64 " last_pts %" PRId64
                "\n",
                frames, keys, bytes, lastPts);
    // A stop at an error takes precedence over a video file that gave no picture; an audio-only
    // file with no frames still ends with 0.
    const bool failed = media->read_state() == MediaReadState::kError;
    // A video file read to its end without one picture that decodes cannot be played.
    const bool undecodable = !failed && (f.flags & kMediaHasVideo) && frames == 0;
    std::printf("read: %s\n", failed        ? "stopped at an error"
                              : undecodable ? "no picture could be decoded"
                                            : "end of data");
    return failed || undecodable ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The C locale keeps printed numbers in one form whatever the environment sets.
    std::setlocale(LC_ALL, "C");
    bool listPackets = false, checkSignature = true;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--packets") == 0)
            listPackets = true;
        else if (std::strcmp(argv[i], "--no-signature") == 0)
            checkSignature = false;
        else if (argv[i][0] == '-' || path) {
            // An unknown dash option or a second file name clears the path, which leads to the
            // usage message and exit status 64.
            path = nullptr;
            break;
        } else
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: kvprobe [--packets] [--no-signature] FILE\n");
        return 64;
    }
    std::printf("file: %s\n", path);
    // The extension is whatever follows the last dot; a path without a dot gives an empty
    // extension, which probeMedia reports as unknown.
    const char* dot = std::strrchr(path, '.');
    const std::string extension = dot ? dot + 1 : "";
    if (isExtension(extension, "kv3")) return probeKv3(path, listPackets, checkSignature);
    return probeMedia(path, extension, listPackets);
}
