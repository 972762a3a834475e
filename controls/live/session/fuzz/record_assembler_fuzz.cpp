// Fuzz target of the live dataflow's record assembler: the input is a dataflow body; its first
// byte chooses how the body is cut into chunks, as the network may deliver it.
#include <cstddef>
#include <cstdint>

#include "controls/live/session/record_assembler.h"

namespace {

struct Touch : nvr::live::RecordHandler {
    unsigned sum = 0;
    void onVideo(std::uint32_t handler, int channel, unsigned char* frame,
                 std::size_t length) override {
        sum += handler + static_cast<unsigned>(channel);
        // Reads every frame byte, so a frame reaching outside the record shows up.
        for (std::size_t i = 0; i < length; ++i) sum += frame[i];
    }
    void onStatus(const std::int32_t (&words)[16]) override {
        for (auto w : words) sum += static_cast<unsigned>(w);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static nvr::live::RecordAssembler assembler;
    assembler.clear();
    Touch touch;
    std::size_t chunk = 1 + data[0] % 64;
    for (std::size_t at = 1; at < size; at += chunk) {
        std::size_t n = size - at < chunk ? size - at : chunk;
        if (assembler.feed(data + at, n, touch) != nvr::live::RecordAssembler::Result::Ok)
            assembler.clear();
    }
    return touch.sum == 0xFFFFFFFF ? 1 : 0;
}
