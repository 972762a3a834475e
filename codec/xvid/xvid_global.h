// xvidcore's global set-up, done once per process for every user of the codec in it (the
// decoder kit inside codecbase2, the sample video encoder). The set-up rewrites the codec's
// shared tables, so it must not run again while another thread decodes or encodes: hence one
// shared library holding the one guard, instead of a guard in each user.
//
// Contract: callable from any thread, any number of times; the first call does the work and
// every call returns its outcome.
#pragma once

#if defined(__GNUC__)
#define NVR_XVID_API __attribute__((visibility("default")))
#else
#define NVR_XVID_API
#endif

namespace nvr {

// True when xvidcore is ready for encoders and decoders.
NVR_XVID_API bool xvidGlobalInit();

}  // namespace nvr
