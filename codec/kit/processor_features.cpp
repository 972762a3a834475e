#include "codec/kit/processor_features.h"

namespace deckit {

const ProcessorFeatures& processorFeatures() {
    static const ProcessorFeatures features = [] {
        ProcessorFeatures found;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        found.sse2 = __builtin_cpu_supports("sse2");
        found.ssse3 = __builtin_cpu_supports("ssse3");
        // __builtin_cpu_supports also checks that the system saves the 256-bit registers.
        found.avx2 = __builtin_cpu_supports("avx2");
#endif
        return found;
    }();
    return features;
}

}  // namespace deckit
