/*
 * Records every call the decoder object makes into dec_entry and answers each with the result the
 * test has set for that operation code. state() holds the one State shared by dec_entry and the
 * test, and reset() replaces it with a default State. dec_entry copies the parameter structs it is
 * given, and at init checks that the work buffers are distinct and non-null and that buffers from
 * index 4 onwards hold only zeros. For decode it also hands the frame to the test's onDecode hook.
 * Codes outside 0 to 5 are recorded too, but they get -1.
 */
#include "codec/tests/fake_kit.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace fakekit {

// A function-local static is built on first use, and every caller in the process gets the same
// instance.
State& state() {
    static State s;
    return s;
}

// Assigning a fresh State empties the call list, sets every result back to 0, restores the default
// sizes and clears onDecode.
void reset() { state() = State{}; }

std::vector<int> operations() {
    std::vector<int> ops;
    for (const Call& c : state().calls) ops.push_back(c.operation);
    return ops;
}

}  // namespace fakekit

extern "C" int dec_entry(void* handle, int operation, void* first, void* second) {
    using namespace fakekit;
    State& s = state();
    Call call;
    call.handle = handle;
    call.operation = operation;
    call.hasFirst = first != nullptr;
    call.hasSecond = second != nullptr;
    switch (operation) {
        case DEC_OP_MEM_REQS:
            if (first) call.param = *static_cast<dec_param*>(first);
            // Copies all DEC_WORK_BUFFER_COUNT configured sizes into the caller's request, so the
            // decoder allocates what the test chose.
            if (second)
                std::memcpy(static_cast<dec_mem_reqs*>(second)->size, s.sizes, sizeof s.sizes);
            break;
        case DEC_OP_INIT:
            if (first) {
                call.param = *static_cast<dec_param*>(first);
                // Duplicate addresses collapse in the set, so its size equals
                // DEC_WORK_BUFFER_COUNT only when every address differs.
                std::set<void*> distinct(call.param.buffer,
                                         call.param.buffer + DEC_WORK_BUFFER_COUNT);
                call.workBuffersFilled =
                    distinct.size() == DEC_WORK_BUFFER_COUNT && !distinct.count(nullptr);
                call.lastFourZeroed = call.workBuffersFilled;
                for (int i = 4; call.workBuffersFilled && i < DEC_WORK_BUFFER_COUNT; ++i) {
                    const auto* b = static_cast<const unsigned char*>(call.param.buffer[i]);
                    // At least one byte of each buffer is read, even where its configured size is
                    // 0.
                    const uint32_t n = std::max<uint32_t>(s.sizes[i], 1);
                    if (std::any_of(b, b + n, [](unsigned char c) { return c != 0; })) {
                        call.lastFourZeroed = false;
                    }
                }
            }
            break;
        case DEC_OP_SET_POSTPROC:
            if (first) call.set = *static_cast<dec_set*>(first);
            break;
        case DEC_OP_DECODE:
            if (first) {
                call.frame = *static_cast<dec_frame*>(first);
                if (s.onDecode) s.onDecode(call.frame);
            }
            break;
        default:
            break;
    }
    s.calls.push_back(call);
    // Operation 0 returns result[0], and so on up to 5; any other code returns -1.
    return operation >= 0 && operation < 6 ? s.result[operation] : -1;
}
