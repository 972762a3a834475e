// The builds of the post-processing filters' inner loops (post_filter_kernels_impl.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace deckit {

struct FilterKernels {
    // Filters every horizontal block edge of the plane whose ten samples lie inside it; laneQp
    // is scratch of paddedWidth entries.
    void (*deblockHorizontalEdges)(uint8_t* base, ptrdiff_t stride, int paddedWidth, int height,
                                   const uint8_t* blockQp, int blocksWide, int16_t* laneQp);
    // Deringing of rows yBegin..yEnd-1 from in to out, with each column's threshold and limit.
    void (*deringRows)(const uint8_t* in, uint8_t* out, ptrdiff_t stride, int paddedWidth,
                       int yBegin, int yEnd, const int16_t* laneThreshold,
                       const int16_t* laneLimit);
    // The largest and smallest sample of each 8 x 8 block in rows y..y+7, paddedWidth / 8
    // blocks.
    void (*blockExtremes)(const uint8_t* base, ptrdiff_t stride, int paddedWidth, int y,
                          uint8_t* blockMax, uint8_t* blockMin);
    // dst row x, column y = src row y, column x over the padded area (whole 16 x 16 tiles).
    // Reads up to 16 bytes past the padded width and writes up to 16 rows past dst's padded
    // height (FilterPlane leaves room for both).
    void (*transposePlane)(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst,
                           ptrdiff_t dstStride, int paddedWidth, int paddedHeight);
};

const FilterKernels& baselineKernels();
const FilterKernels& avx2Kernels();  // only where the processor has AVX2

}  // namespace deckit
