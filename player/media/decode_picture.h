// Decodes one video payload into a new frame of the media's picture size, the way every video
// media file does: sequence headers in front of the picture are consumed first, then one
// picture is decoded straight into the frame.
//
// Pictures come out in display order, which differs from the order of the packets in a stream
// with B-pictures: the decoder keeps each reference picture back until the next one has been
// read, and gives the last one only when flushed at the end of the stream. DisplayOrder keeps
// the times of the packets whose pictures have not come out yet and gives each picture the
// oldest of them (in packet order), or the earliest one that lies between the time it gave last
// and that (a stream timed in display order, where a B-picture's packet follows its later
// reference's and has the earlier time), so that every picture has a time of its own and the
// times of the pictures shown rise as the packets' do (a stream without B-pictures keeps each
// packet's own time). The reference picture a reference packet hands over takes a time waiting
// from before that packet. Where a recording's times jump back (its clock set back), wherever
// in a group the jump lies, the times shown fall back once, at the jump: the pictures shown
// before it take the times from before it, even the B-pictures of the packets after it that
// are shown before their reference (its packet lies before the jump), and that reference takes
// a time from after it. Two times jumping back in one group fall back twice, once at each.
//
// The times given depend on the time given last, which decoding from a key frame on (a seek, a
// reverse play pass) does not know: where a packet after the key frame is timed below it (a
// stream timed in display order, or the recorder's clock set back right after the key frame),
// the times the B-pictures in front of the key frame's picture take, and so the time that
// picture takes, differ by where decoding started. The caller then gives the time of the last
// video packet before the key frame (needsTimeBefore, timeBefore), and the times given are those
// of decoding from further back: the key frame's picture takes one time however it was reached,
// so reverse play's pass before that group tells it by its time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "player/media/media_file.h"
#include "player/media/mpeg4_decoder.h"

// The time and key flag of the packet a picture came from.
struct PictureTime {
    int64_t pts = 0;
    int sec = 0;
    int usec = 0;
    int key = 0;
    int64_t position = -1;  // the packet's (media_frame::position)
};

enum class PictureOutcome {
    kPicture,     // a frame
    kHeld,        // no frame for this packet yet, and no failure: its picture was kept back for
                  // reordering (it comes out later)
    kPassed,      // no frame for this packet ever, and no failure: a placeholder that is not
                  // coded, or a B-picture passed over (its earlier reference lies before the point
                  // decoding started from, as an open group's leading B-pictures after a seek, or
                  // the caller said it will not show it)
    kDropped,     // no frame: this packet's picture was kept back (it comes out later), and the
                  // picture that came out instead was cut short when its packet was read
    kNotPicture,  // no frame for this packet ever, and no failure: it only looks like a picture
                  // (kMpeg4NotPicture); it takes no time
    kFailed,      // no picture: it failed to decode, or its size differs from the media's (a
                  // B-picture that fails still takes its time, as a passed-over one does)
    kNoMemory,    // no picture: the frame for it could not be allocated (nothing was decoded), or
                  // the decoding library ran out of memory
};

// The coding type of the picture a video payload holds (Mpeg4CodingType), or -1 when it holds none
// (only headers, or a picture start code that ends the payload).
int pictureCodingType(const uint8_t* payload, size_t size);

// The time DisplayOrder gives last when decoding reaches a key frame's packet, from the video
// packets in front of it (from the key frame before on, or from the start of the stream), each
// told by its picture's coding type: a reference picture hands over the one kept back before it,
// a B-picture comes out at once (or is passed over) with a time; a packet that holds no picture
// takes none, and neither does a predicted picture in front of the first intra picture where
// counting starts at no key frame (it has nothing to be predicted from). So a stream timed in
// display order gives its last reference picture's time, not its last B-picture's.
class TimeGivenBefore {
public:
    explicit TimeGivenBefore(bool fromKeyFrame) : referenced_(fromKeyFrame) {}
    void add(int codingType, int64_t pts);
    // None when no picture took a time.
    std::optional<int64_t> atKeyFrame() const;

private:
    std::vector<PictureTime> waiting_;
    int64_t given_ = INT64_MIN;
    bool referenced_;
};

class DisplayOrder {
public:
    // Decodes a payload into a new frame. A frame carries the time waiting that comes next
    // (its own packet's in a stream without B-pictures), and when it came out (a kept-back
    // reference picture, handed over by this packet, a key frame's or another's, or its own).
    // unseenB: the caller will not show this packet's picture if it is a B-picture (one before
    // a seek's target): it is then passed over without being decoded, and takes its time.
    MediaFramePtr decode(mpeg4_decoder* decoder, CFrameAllocator& allocator, const uint8_t* payload,
                         int size, int width, int height, const PictureTime& time,
                         PictureOutcome* outcome = nullptr, bool unseenB = false);
    // At the end of the stream: the picture the decoder still keeps back, or null. *noMemory
    // (when given) says that a picture was waiting and no frame could be had for it.
    MediaFramePtr flush(mpeg4_decoder* decoder, CFrameAllocator& allocator, int width, int height,
                        bool* noMemory = nullptr);

    // The same into the caller's picture of width x height x 3/2 bytes; *shown is the time of
    // the picture written.
    PictureOutcome decodeInto(mpeg4_decoder* decoder, const uint8_t* payload, int size,
                              uint8_t* picture, int width, int height, const PictureTime& time,
                              PictureTime* shown, bool unseenB = false);
    bool flushInto(mpeg4_decoder* decoder, uint8_t* picture, int width, int height,
                   PictureTime* shown);

    // The time a B-picture of packet time pts read next would be shown at: no later than its
    // own, but where the times jump back in front of its packet.
    int64_t shownAt(int64_t pts) const;

    // Before reading from another place: the kept picture and the waiting times are dropped.
    void restart(mpeg4_decoder* decoder);

    // Whether a packet of time pts, read next, would take a time that depends on the time given
    // before the point decoding restarted from, not known yet: nothing has been given since the
    // restart and pts lies below a time waiting. The caller then says timeBefore, once.
    bool needsTimeBefore(int64_t pts) const;
    // The time of the last video packet before the point decoding restarted from (none at the
    // start of the stream, or where the caller could not find it): the time given last, as
    // decoding from there would have given it (its picture comes out when the key frame's packet
    // is read). Without it, a time below the ones waiting is taken as the stream's display order.
    void timeBefore(std::optional<int64_t> pts);

    // The pictures decoded through this order since it was made (a restart keeps the count).
    const DecodedPictures& decoded() const { return decoded_; }

    // After a decoding failure: the time of the picture not shown, this packet's own or, for
    // a B-picture that failed or the picture the wrapper dropped in place of this packet's
    // (kDropped), the time it would have been shown at.
    const PictureTime& dropped() const { return dropped_; }

private:
    static constexpr int64_t kNoneGiven = INT64_MIN;
    // The time the next picture comes out with, taken from the times waiting.
    PictureTime takeNext();
    // A picture that would have come out and is not shown still takes its time, so the pictures
    // after it keep theirs; a key flag it took goes on to the next picture.
    void passOver(const PictureTime& time);

    std::vector<PictureTime> waiting_;  // in packet order
    int64_t given_ = kNoneGiven;        // the time of the picture that came out last
    bool beforeAsked_ = false;          // timeBefore was given since the last restart
    PictureRelease release_ = PictureRelease::kOwnPacket;  // of the picture decodeInto wrote last
    PictureTime dropped_;
    DecodedPictures decoded_;
    MediaFramePtr spare_;  // a frame a packet without a picture did not use
};
