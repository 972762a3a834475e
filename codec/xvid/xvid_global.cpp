/*
 * Runs xvidcore's global set-up once per process and hands every caller that one outcome.
 */
#include "codec/xvid/xvid_global.h"

#include <xvid.h>

#include <cstring>
#include <mutex>

namespace nvr {

bool xvidGlobalInit() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        xvid_gbl_init_t init;
        std::memset(&init, 0, sizeof init);
        init.version = XVID_VERSION;  // cpu_flags 0: the codec detects the processor itself
        // A negative return means failure, and call_once does not retry, so every later call keeps
        // returning false.
        ready = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) >= 0;
    });
    return ready;
}

}  // namespace nvr
