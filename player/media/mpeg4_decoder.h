// MPEG-4 Part 2 decoder wrapper over xvidcore and libavcodec, used by every video media file.
// Each layer header decides which library decodes the layer (avcodecDecodesLayer in
// avcodec_driver: data partitioning, and interlaced layers that may hold B-pictures, go to
// libavcodec; every other layer to xvidcore); mpeg4_decoder_create_with uses the one driver it
// is given for every layer. One call decodes one unit: a sequence header (kind 0, with the
// picture size it announces) or one picture (kinds 1 I, 2 P, 3 B, 4 sprite) into the caller's
// planar 4:2:0 buffer. A layer header of the other library's kind drops the picture the first
// keeps back and starts decoding afresh; each library keeps its pictures of the size it last took.
//
// Pictures come out in display order. In a stream with B-pictures the library keeps each
// reference picture back until the next one arrives: the call that hands it over gives no
// picture (kMpeg4Held, a success), a later call gives it, and mpeg4_decoder_flush gives the
// last one at the end of the stream (or drops it before a seek).
//
// Decoding starts afresh when the decoder is created and after every flush: no picture that
// depends on a reference from before that point is shown. Predicted pictures before the first
// intra picture fail, and B-pictures before the second reference picture are passed over
// (kMpeg4SkippedB); neither reaches the library. A picture cut short, or one the library says
// is damaged, gives no picture when it comes out, which for a reference picture in a reordering
// layer is a later call (that call gives kMpeg4Dropped) or the flush; so does every picture
// decoded from it, and from a reference picture that never reached the library, until the next
// intact intra picture. (xvidcore says nothing of bytes changed inside a picture whose length
// they keep: such a picture, and what is decoded from it, comes out as xvidcore decodes it, as
// far from the intact one as ffmpeg's concealment of it, 1 to 2 dB either side in the tests.)
// A unit that only looks like a picture (mpeg4_admission.h) gives kMpeg4NotPicture. B-pictures
// in a layer that says low delay are refused: the library would show them out of order.
//
// The wrapper's jobs sit in files of their own: it cuts the input into spans of at most one
// layer header or picture and reads their headers (mpeg4_span, on the shared header reader of
// codec/stream), applies the rules that decide what reaches a library (mpeg4_admission, where
// the bounds on hostile input are), and hands the rest to a driver of a decoding library
// (mpeg4_driver; xvid_driver, avcodec_driver). It keeps the library's picture size itself: each
// call of the library is given at most one layer header or picture, the header is read by the
// wrapper first, and the library must report the same size for it. A picture is handed the buffer
// only when that size fits it; a picture decoded while it does not fit is reported as a failed
// decode. A header the library reads without reporting the size the wrapper read (it refused
// part of it, or read another size) fails the decode and replaces the library's decoder by a
// fresh one without a size, so pictures fail until the next good header. A failed allocation
// inside the library is a failed decode that says so (kNoMemory); a fresh decoder without a size
// takes its place.
//
// One call takes the input span by span, each by the step for its kind: a layer header (which
// library decodes the layer, whether it reaches it, the last picture carried across a switch of
// library), a picture (whether it reaches the library, then the books of reordering and damage),
// or units that are neither. A span the library reads without giving anything (units in front of
// a header it stopped at, a picture it passes over, bytes behind the last picture) hands the call
// on to the next; every other span ends it. A call takes at most six spans: one that reaches no
// span that ends it fails.
//
// A call that fails says why in its result's failure (Mpeg4Failure), and its kind says nothing:
// kBPicture when the unit the call stopped in is a B-picture (so that its time can be handed
// on), kNoMemory when memory could not be had, kUnit for any other failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/media/mpeg4_driver.h"

struct Mpeg4DecodeInput {
    const uint8_t* data = nullptr;
    int length = 0;
    uint8_t* output = nullptr;  // planar 4:2:0 (U before V), or null for no picture
    int stride = 0;             // luma row stride; chroma rows take stride / 2
    size_t output_size = 0;     // bytes available at output
    // The picture size the caller shows (0: any). A layer header of another size is reported
    // (kind 0 with its size) without reaching the library, and pictures fail until a header of
    // this size: the library never allocates for pictures nobody shows.
    int expect_width = 0;
    int expect_height = 0;
    // The caller will not show this unit's picture if it is a B-picture (it lies before a seek's
    // target): a B-picture is then passed over (kMpeg4SkippedB) without reaching the library.
    // Nothing is decoded from a B-picture, so no other picture changes.
    bool unseen_b = false;
};

// Why a decode or a flush gave nothing (kNone: it succeeded).
enum class Mpeg4Failure {
    kNone,
    // The unit the call stopped in failed: refused, cut short, damaged or decoded from a damaged
    // picture, of a size the buffer does not hold, or missing (input ran out, no picture kept).
    kUnit,
    // The same for a B-picture: it would have come out at once, so its time is handed on as a
    // passed-over one's is.
    kBPicture,
    // Memory could not be had: the library ran out inside (its decoder was replaced), or its
    // decoder could not be made again. No damage of the stream.
    kNoMemory,
};

struct Mpeg4DecodeResult {
    Mpeg4Failure failure = Mpeg4Failure::kNone;
    int kind = -1;  // what a call that succeeded gave (Mpeg4FrameKind); -1 when it failed
    int consumed = 0;
    int width = 0;  // picture size of the last sequence header
    int height = 0;
};

struct mpeg4_decoder;

// Null when the library fails. The library's global set-up is done once per process (shared
// with every other user of xvidcore in it), with the processor features it detects: flags are
// not looked at.
mpeg4_decoder* mpeg4_decoder_create(int flags);
// The same over a driver of the caller's choice (null when it is null).
mpeg4_decoder* mpeg4_decoder_create_with(std::unique_ptr<Mpeg4Driver> driver);
// True when the call succeeded (result->failure is kNone).
bool mpeg4_decoder_decode(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                          Mpeg4DecodeResult* result);
// Takes the picture the library keeps back for reordering, if any: written to input->output
// when it fits and was not cut short (true, with its kind), dropped when input->output is null
// (false; failure kUnit, as when none was kept). input->data and length are not used. Decoding
// then starts afresh: the next picture shown is an intra picture or one decoded from it.
bool mpeg4_decoder_flush(mpeg4_decoder* decoder, const Mpeg4DecodeInput* input,
                         Mpeg4DecodeResult* result);
void mpeg4_decoder_destroy(mpeg4_decoder* decoder);

// RAII holder for the media files.
struct Mpeg4DecoderDeleter {
    void operator()(mpeg4_decoder* d) const { mpeg4_decoder_destroy(d); }
};
using Mpeg4DecoderPtr = std::unique_ptr<mpeg4_decoder, Mpeg4DecoderDeleter>;
