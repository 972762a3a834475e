// A fake decoder kit for the link seam: the decoder object's source is built a second time
// into the logic test, linked with this dec_entry, which records every call and answers as the
// test tells it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/kit/dec_kit.h"

namespace fakekit {

struct Call {
    void* handle = nullptr;
    int operation = -1;
    bool hasFirst = false;
    bool hasSecond = false;
    dec_param param{};               // operations 0 and 1
    bool workBuffersFilled = false;  // operation 1: all eight addresses non-null and distinct
    bool lastFourZeroed = false;     // operation 1: buffers 5..8 hold only zero bytes
    dec_set set{};                   // operation 3
    dec_frame frame{};               // operation 5
};

struct State {
    std::vector<Call> calls;
    int result[6] = {0, 0, 0, 0, 0, 0};  // answer per operation code
    uint32_t sizes[DEC_WORK_BUFFER_COUNT] = {64, 32, 16, 8, 24, 40, 56, 72};
    std::function<void(const dec_frame&)> onDecode;  // e.g. writes into the output
};

State& state();
void reset();
// The operation codes of the recorded calls, in order.
std::vector<int> operations();

}  // namespace fakekit
