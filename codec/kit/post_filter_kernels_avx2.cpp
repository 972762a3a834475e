// The AVX2 build of the post-processing filters.
#define POST_FILTER_KERNELS_GETTER avx2Kernels
#define POST_FILTER_VECTOR_BYTES 32
#include "codec/kit/post_filter_kernels_impl.h"
