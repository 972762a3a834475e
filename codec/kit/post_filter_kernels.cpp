// The baseline build of the post-processing filters.
#define POST_FILTER_KERNELS_GETTER baselineKernels
#define POST_FILTER_VECTOR_BYTES 16
#include "codec/kit/post_filter_kernels_impl.h"
