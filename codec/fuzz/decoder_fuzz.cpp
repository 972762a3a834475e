// Fuzz target: the codec library's decoder object fed frames the way the live view and the
// playback panes feed it from the network. Input: one byte choosing the output format (bit 0)
// and the post-processing level (the rest), one byte choosing the first picture size, then an
// elementary stream cut into frames. A frame whose VOL announces another size (up to 1024 on a
// side) is answered with SetDimension to that size first, as the playback pane does for a
// record of another size. Every picture goes to a buffer that ends at an inaccessible page, so
// a write past it by the decoding library faults at once.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/include/codecbase2/m4v_decoder.h"
#include "codec/stream/m4v_stream.h"
#include "platform/base/guarded_block.h"

namespace {

constexpr int kSizes[][2] = {{320, 240}, {160, 448}, {176, 144}, {64, 48}};
constexpr int kLargestFollowedSide = 1024;

std::unique_ptr<nvr::GuardedBlock> pictureFor(int width, int height, int bytesPerPixel) {
    return std::make_unique<nvr::GuardedBlock>(static_cast<size_t>(width) * height * bytesPerPixel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int format = data[0] & 1;
    const int bytesPerPixel = format == 0 ? 3 : 4;
    const int postprocess = format == 0 ? 10000 : 1000 + 1000 * ((data[0] >> 1) % 11);
    int width = kSizes[data[1] % 4][0];
    int height = kSizes[data[1] % 4][1];
    const uint8_t* stream = data + 2;
    const size_t length = size - 2;

    QMSLib::CM4VDecoder decoder(format, width, height, postprocess);
    auto picture = pictureFor(width, height, bytesPerPixel);
    for (const nvr::m4v::FrameSpan& frame : nvr::m4v::splitFrames(stream, length)) {
        nvr::m4v::VolHeader vol;
        if (nvr::m4v::findVolHeader(stream + frame.offset, frame.length, &vol) && vol.width > 0 &&
            vol.height > 0 && vol.width <= kLargestFollowedSide &&
            vol.height <= kLargestFollowedSide && (vol.width != width || vol.height != height)) {
            width = vol.width;
            height = vol.height;
            decoder.SetDimension(width, height);
            picture = pictureFor(width, height, bytesPerPixel);
        }
        if (!picture->data()) continue;
        decoder.decode(const_cast<unsigned char*>(stream + frame.offset),
                       static_cast<int>(frame.length), picture->data());
    }
    return 0;
}
