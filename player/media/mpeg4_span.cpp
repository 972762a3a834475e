#include "player/media/mpeg4_span.h"

#include "codec/stream/m4v_stream.h"

namespace {

// The position of the first start code (00 00 01 and its code byte) at or after from whose
// code is a layer header or a picture; length when there is none.
size_t nextLayerOrPicture(const uint8_t* data, size_t length, size_t from) {
    for (size_t at = nvr::m4v::findStartCode(data, length, from); at < length;
         at = nvr::m4v::findStartCode(data, length, at + 1)) {
        const uint8_t code = data[at + 3];
        if (nvr::m4v::isLayerCode(code) || code == nvr::m4v::kVopStartCode) return at;
    }
    return length;
}

}  // namespace

Mpeg4Span nextSpan(const uint8_t* data, size_t length, int timeIncrementBits) {
    Mpeg4Span span;
    const size_t first = nextLayerOrPicture(data, length, 0);
    if (first == length) {
        span.length = length;
        return span;
    }
    span.length = nextLayerOrPicture(data, length, first + 4);
    span.layer = nvr::m4v::isLayerCode(data[first + 3]);
    span.picture = !span.layer;
    span.headerAt = first;
    const uint8_t* body = data + first + 4;
    const size_t bodyLength = span.length - first - 4;
    if (span.layer) {
        span.layerHeader = nvr::m4v::parseLayerHeader(body, bodyLength);
        return span;
    }
    span.pictureHeader = nvr::m4v::parsePictureHeader(body, bodyLength, timeIncrementBits);
    span.pictureUnit.body = body;
    span.pictureUnit.bodyLength = bodyLength;
    // The last group-of-pictures header in front of the picture sets the time base.
    for (size_t at = nvr::m4v::findStartCode(data, first, 0); at < first;
         at = nvr::m4v::findStartCode(data, first, at + 4)) {
        int seconds = 0;
        if (data[at + 3] == nvr::m4v::kGovStartCode &&
            nvr::m4v::parseGovTimeCode(data + at + 4, first - at - 4, &seconds))
            span.pictureUnit.groupSeconds = seconds;
    }
    return span;
}
