// The rules that decide, before a decoder library sees a unit, what becomes of it: a layer
// header is handed over, only reported, or refused; a picture is decoded, fails or is passed
// over. They keep the work per unit bounded whatever the input holds, and keep every picture
// decoded from references of after the point decoding started from. The rules read only the
// headers and what the library reported before, never the library itself, so each is tested
// with hand-made headers.
//
// Rules for layer headers:
// - A layer whose picture size is cut off, is larger than kMpeg4MaxPictureSide on a side, is 0
//   on a side, is not rectangular, or uses a tool the decoder refuses fails, and so do its
//   pictures (the layer is withheld).
// - A layer of another size than the caller shows, or one that would make the library allocate
//   pictures of a new size before the input since the last allocation holds a byte per
//   kSizingPixels pixels of it, is reported without reaching the library, and its pictures fail.
// Rules for pictures:
// - A unit that only looks like a picture is no picture of the layer (it gives no picture and
//   no time, and nothing is decoded from it), as it is to ffmpeg: a sprite picture in a layer
//   without global motion compensation, a quantiser of 0, a motion vector range code of 0, a
//   time increment of a second or more, a B-picture that is not coded (a placeholder repeats a
//   reference picture), or a B-picture whose time does not lie between those of the two
//   reference pictures it would be decoded from (the coded reference pictures' times counted as
//   ffmpeg counts them: from the group-of-pictures header's time code and the seconds each
//   adds). ffmpeg refuses the same, but the increment of a second or more, which no stream
//   holds, and the B-placeholder.
// - A placeholder that is not coded is passed over (it shows the picture before).
// - A picture whose header is cut off fails.
// - A B-picture fails in a layer that says low delay; it is passed over before the second
//   reference picture since decoding started afresh, and when the caller will not show it (no
//   picture is decoded from a B-picture, so nothing else needs it). Every other B-picture is
//   decoded, however many come in a row: what bounds their cost is that each one is shown.
// - A predicted or sprite picture fails before the first intra picture since decoding started.
// - A coded predicted or sprite picture whose unit holds fewer bits than its macroblocks, or an
//   intra picture whose unit holds fewer than kIntraMacroblockBits per macroblock, fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/stream/m4v_layer.h"
#include "player/media/mpeg4_driver.h"

// The bytes of a picture's unit beyond its header's start, for the rules on units that are no
// picture of the layer.
struct Mpeg4PictureUnit {
    const uint8_t* body = nullptr;  // after the picture's start code, to the unit's end
    size_t bodyLength = 0;
    int groupSeconds = -1;  // a group-of-pictures header's time code in front of it (-1: none)
    // A reference picture a B-picture would be decoded from is damaged: the B-picture is
    // damaged too, and its time is not judged (a unit that is no picture may have given that
    // reference its time).
    bool referencesDamaged = false;
};

class Mpeg4Admission {
public:
    enum class Layer {
        kHandOver,  // handed to the library
        kReport,    // reported with its size, not handed over; its pictures fail
        kRefuse,    // a failed decode; its pictures fail
    };
    enum class Picture {
        kDecode,      // handed to the library
        kFail,        // no picture, and the library never sees it
        kPassB,       // a B-picture passed over (no failure; it takes its time)
        kNotCoded,    // a placeholder that is not coded: passed over
        kNotPicture,  // no picture of the layer: no picture, no time, nothing decoded from it
    };

    // Every byte handed over counts towards the next allocation of a new size.
    void countInput(size_t bytes) { inputSinceSizing_ += bytes; }

    // A layer header read by the wrapper. refusedTool names the tool the decoder does not decode
    // (null when it decodes them all); expectWidth / expectHeight the size the caller shows (0:
    // any). A layer refused for a tool or shape says so in a trace line.
    Layer admitLayer(const nvr::m4v::LayerHeader& layer, const char* refusedTool, int expectWidth,
                     int expectHeight);
    // The library took a layer header and reported its size.
    void layerTaken(const nvr::m4v::LayerHeader& layer, int width, int height);

    // A picture whose header was read; unitBytes are the bytes from its start code to the end
    // of its unit. shown is false when the caller will not show it if it is a B-picture. The
    // rules on units that are no picture of the layer read `unit` (none without its body).
    Picture admitPicture(const nvr::m4v::PictureHeader& header, size_t unitBytes, bool shown = true,
                         const Mpeg4PictureUnit& unit = {});
    // A reference picture the library decoded (or took and keeps back).
    void referenceDecoded();
    // Its time (B-pictures' times are judged by those of the reference pictures decoded).
    void referenceTimed(const nvr::m4v::PictureHeader& header, const Mpeg4PictureUnit& unit);
    // Whether a picture is one others are decoded from: a coded intra, predicted or sprite one.
    static bool isReference(const nvr::m4v::PictureHeader& header);
    // Whether its type bits say intra; and whether they say anything but a B-picture (also when
    // the rest of its header is cut off), so that pictures may be predicted from it.
    static bool isIntra(const nvr::m4v::PictureHeader& header) {
        return header.typeBits == kMpeg4Intra;
    }
    static bool mayBeReference(const nvr::m4v::PictureHeader& header) {
        return mpeg4IsReferenceType(header.typeBits);
    }

    // Decoding starts afresh (a flush): no reference is left to decode from.
    void restart();
    // The library's decoder was replaced by one without a size.
    void forgetSize();

    int width() const { return width_; }
    int height() const { return height_; }
    int timeIncrementBits() const { return timeIncrementBits_; }
    bool lowDelay() const { return lowDelay_; }

    // The fewest bits an intra macroblock takes: its type and chroma pattern (1), the AC
    // prediction flag (1) and a luma pattern without coefficients (4), when its DC values go
    // with the coefficients; with DC codes of their own, 16 bits more.
    static constexpr size_t kIntraMacroblockBits = 6;
    // A header that makes the library allocate pictures of a new size costs time in proportion
    // to the picture; after the first allocation one is let through once the input since the
    // last holds a byte per this many pixels of the new size.
    static constexpr size_t kSizingPixels = 16;

private:
    bool mayResize(int width, int height) const;
    bool tooShort(const nvr::m4v::PictureHeader& header, size_t unitBytes) const;
    // Whether the fields after the coded flag are possible in this layer.
    bool codedFieldsValid(const nvr::m4v::PictureHeader& header,
                          const Mpeg4PictureUnit& unit) const;
    // Whether a B-picture's time lies between those of its two reference pictures (true while
    // fewer than two are timed).
    bool betweenReferences(const nvr::m4v::PictureHeader& header,
                           const Mpeg4PictureUnit& unit) const;

    int width_ = 0;  // the library's picture size: from the last header it took; 0 before
    int height_ = 0;
    // The stream's last header was not handed to the library: its pictures are not the
    // library's size, so they fail without reaching it until a header that is.
    bool withheld_ = false;
    bool sized_ = false;           // the library has allocated pictures once
    size_t inputSinceSizing_ = 0;  // bytes handed over since the library last allocated
    int timeIncrementBits_ = 1;    // of the layer the library decodes
    // The layer the library decodes says low delay: it shows every reference picture at once
    // and keeps none back. A layer without its control parameters reorders.
    bool lowDelay_ = false;
    // Reference pictures decoded since decoding last started afresh, counted from an intra
    // picture and up to two: a predicted picture needs one, a B-picture two.
    int references_ = 0;

    // Of the layer the library decodes, for the rules on units that are no picture of it.
    bool interlaced_ = false;
    bool globalMotion_ = false;
    bool complexityEstimation_ = false;
    int64_t resolution_ = 0;  // time increments per second (0: not known)
    // The reference pictures' times, in increments: the time base (whole seconds) of the
    // newest and of the one before, the newest one's time and its distance from the one before,
    // and how many were timed since decoding started afresh (up to two).
    int64_t timeBase_ = 0;
    int64_t lastTimeBase_ = 0;
    int64_t referenceTime_ = 0;
    int64_t referenceGap_ = 0;
    int timedReferences_ = 0;
};
