// The instruction sets the decoder kit's vector builds need, asked of the processor once per
// process. The colour conversion and the post filters each choose their build by it at run time.
#pragma once

namespace deckit {

struct ProcessorFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    bool avx2 = false;  // also means that the system saves the 256-bit registers
};

// All false on a processor that is not x86.
const ProcessorFeatures& processorFeatures();

}  // namespace deckit
