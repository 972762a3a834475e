// Cuts the input of one decode into what one call of a decoding library is given: at most one
// layer header or picture (with the other units around it, which change nothing), so that the
// library reads no header the wrapper has not read first. After a picture it passes over (one
// before the first intra picture) a library reads on; a span ends before the next layer header
// or picture, so it finds none there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/stream/m4v_layer.h"
#include "player/media/mpeg4_admission.h"

struct Mpeg4Span {
    size_t length = 0;
    bool layer = false;
    bool picture = false;
    size_t headerAt = 0;  // where the layer header's (or the picture's) start code is
    // The layer header, read only as far as the span goes: a size whose bits run on into the
    // next unit is cut, as the library would read it from bytes beyond its input.
    nvr::m4v::LayerHeader layerHeader;
    // The picture header (read with the time increment bits given).
    nvr::m4v::PictureHeader pictureHeader;
    // The picture's bytes after its start code, and the time code of a group-of-pictures
    // header in front of it (-1: none).
    Mpeg4PictureUnit pictureUnit;

    // The bytes from the picture's start code to the end of the span.
    size_t unitBytes() const { return length - headerAt; }
};

// The span at the start of data; a picture's header is read with timeIncrementBits.
Mpeg4Span nextSpan(const uint8_t* data, size_t length, int timeIncrementBits);
