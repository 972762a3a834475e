// QMSLib::JPEGSave_RGB24 / JPEGSave_BGR24: save a 24-bit picture held in memory as a JPEG file
// as three-component YCbCr, 4:2:2 (luma sampled 2 x 1, both chroma 1 x 1), quality 75.
//
// The picture: `height` rows, top-down; each row `width` pixels of 3 bytes (red, green, blue
// for RGB24; blue, green, red for BGR24) followed by 0..3 padding bytes, so that a row is a
// multiple of 4 bytes long.
//
// Contract: returns 1 only when the whole file was written, else 0 (null path or pixels, a
// width or height of 0 or less, a path that cannot be written, an encoder error); a failed
// write removes the partial file. An existing file at the path is replaced. Never exits or
// prints; keeps no state, so calls on different threads are independent.
#pragma once

#include "codec/include/codecbase2/export.h"

namespace QMSLib {

CODECBASE2_API int JPEGSave_RGB24(const char* path, unsigned char* pixels, int width, int height);
CODECBASE2_API int JPEGSave_BGR24(const char* path, unsigned char* pixels, int width, int height);

}  // namespace QMSLib
