// The driver of libavcodec's MPEG-4 decoder: the player's second decoder, for the layers whose
// tools xvidcore decodes wrong or does not decode at all (the decoder wrapper chooses it from the
// layer header). It runs the library with one thread and no frame threading, so every picture
// comes out of the call that hands over its unit, as xvidcore's do.
//
// Contract (beyond the one every driver keeps, player/media/mpeg4_driver.h):
// - A layer header is read by the library together with the next picture (libavcodec takes a
//   layer's size only from a packet that also holds a picture): the driver keeps the header's
//   bytes (at most kMostLayerBytes) and puts them in front of the pictures that follow until the
//   library has taken one. The layer's size is the one the wrapper read (the unit's layer
//   header); a picture of any other size, or of another pixel format, is no picture. The library
//   never allocates pictures larger than kMpeg4MaxPictureSide squared (its own pixel bound is set
//   to that).
// - A reference picture the library conceals parts of (its data cut short or damaged) is said
//   damaged by the call that reads it (unitDamaged: the library says so as it decodes it, a call
//   before it comes out in a layer that reorders), and comes out damaged: it is no picture, as
//   one xvidcore reads past its unit is none, and the wrapper drops what is decoded from it. A
//   B-picture the library conceals parts of is damaged when the library met any error in it
//   other than "marker does not match f_code", or none: the library misreads intact B-pictures
//   of ffmpeg's own streams at their video packets' boundaries with that error alone and
//   conceals the rest of them, and ffmpeg shows those (a B-picture damaged in the file that
//   gives that error alone is shown as ffmpeg shows it). The library reads no further than a unit
//   (and the zero padding behind it), so a damaged picture costs no more than an intact one.
//   A picture followed in its unit by bytes that are not its own ("slice end not reached but
//   screenspace end") is concealed whole by the library, in ffmpeg's decode too, so it is
//   damaged; zero bytes there are stuffing, and the picture is shown.
// - Out of memory inside the library is a failed decode: the driver replaces the library's
//   decoder by a fresh one without a size and says kReplaced.
// - The library reads the whole unit (and nothing past it but zero padding): used is the unit's
//   length.
// - The driver allocates nothing per picture itself: one packet buffer, grown to the largest
//   unit, and one frame are reused. The library's pictures come from its own pools; per picture
//   it allocates only its small reference records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/media/mpeg4_driver.h"

// Whether libavcodec, not xvidcore, decodes a layer: one with data partitioning (with or without
// reversible codes), which xvidcore reads past without decoding, or an interlaced one that may
// hold B-pictures (it does not say low delay), whose B-pictures with field motion xvidcore
// decodes wrong. Every other layer is xvidcore's, the faster of the two.
bool avcodecDecodesLayer(const nvr::m4v::LayerHeader& layer);

class AvcodecDriver final : public Mpeg4Driver {
public:
    // What the library said while it decoded the current unit (its messages reach the driver
    // through its context).
    struct Heard {
        bool concealed = false;      // it concealed parts of the picture
        bool misreadMarker = false;  // "marker does not match f_code"
        bool otherError = false;     // any other error
        bool noMemory = false;       // a picture could not be allocated ("get_buffer() failed")
    };

    // The most bytes of a layer header's unit kept to be read with the next picture: a
    // layer header is a few dozen bytes (a few hundred with its quantiser matrices), and the
    // units around it (user data naming the encoder, which the library reads to work around
    // encoders' known faults) are short too.
    static constexpr size_t kMostLayerBytes = 4096;

    // Null when the library has no MPEG-4 decoder or it cannot be opened.
    static std::unique_ptr<AvcodecDriver> create();
    ~AvcodecDriver() override;
    AvcodecDriver(const AvcodecDriver&) = delete;
    AvcodecDriver& operator=(const AvcodecDriver&) = delete;

    bool ok() const override;
    // The tools libavcodec does not decode either (shape and size are the wrapper's rules).
    const char* refusedTool(const nvr::m4v::LayerHeader& layer) const override;
    Mpeg4DriverResult decode(const Mpeg4DriverUnit& unit,
                             const Mpeg4DriverPicture& picture) override;
    // Without picture data the kept picture is dropped (not drained). Decoding then starts
    // afresh; the layer the library read stays in force.
    Mpeg4DriverResult flush(const Mpeg4DriverPicture& picture) override;
    bool restart() override;
    // Reads the B-picture's header with the library's B-pictures discarded: libavcodec times the
    // field motion of an interlaced layer's later B-pictures from the first B-picture it reads
    // after a layer header, and passes over those it then mistimes.
    void readUnseen(const Mpeg4DriverUnit& unit) override;

private:
    struct Library;
    AvcodecDriver();
    bool open();
    Mpeg4DriverResult failed(int kind = -1) const;
    Mpeg4DriverResult replaced();
    // What a picture that came out of the library becomes: written, or refused for its size.
    Mpeg4DriverResult takePicture(const Mpeg4DriverPicture& picture, size_t used);
    bool stage(const uint8_t* data, size_t length);

    std::unique_ptr<Library> library_;
    int width_ = 0;  // the layer's size as the wrapper read it; 0 before a layer header
    int height_ = 0;
    size_t layerBytes_ = 0;  // kept bytes of the last layer header, not yet read by the library
    int64_t sequence_ = 0;   // numbers the units handed to the library
    Heard heard_;            // what the library said during the current call
};
