// The KV3 media file: plays a KV3 recording through its own container reader, decoding the
// video stream's MPEG-4 packets into pictures and handing audio packets on as they are.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "player/media/decode_picture.h"
#include "player/media/kv3_read_file.h"
#include "player/media/media_file.h"
#include "player/media/mpeg4_decoder.h"

class CKV3MediaFile : public CMediaFile {
public:
    // The runs of times (between two jumps back) whose pictures after their last indexed key
    // frame get_latest_time reads: a recording has a few; a hostile file of many runs is not
    // read whole.
    static constexpr size_t kMaxRunsRead = 8;

    explicit CKV3MediaFile(CFrameAllocator& allocator) : CMediaFile(allocator) {}
    ~CKV3MediaFile() override;

    bool open(const char* path) override;
    MediaFramePtr read_frame() override;
    int get_start_time(int* sec, int* usec) override;
    int get_end_time(int* sec, int* usec) override;
    int get_latest_time(int* sec, int* usec) override;
    int get_current_time(int* sec, int* usec) override;
    int seek(int sec, int usec) override;
    // Past the picture whose packet lies at `position` (a data offset).
    int seek_after(int sec, int usec, int64_t position) override;
    int seek_at(int sec, int usec, int64_t position) override;
    int seek_key_frame(int direction) override;
    bool is_eof() override;
    bool is_seekable() override;
    int get_error() override;
    DecodedPictures decoded_pictures() override {
        std::lock_guard lock(mutex_);
        return order_.decoded();
    }

private:
    bool openFile(const char* path);
    enum class PacketOutcome { kRead, kSkip, kFail };
    enum class FrameOutcome { kFrame, kSkipped, kHeld, kFailed, kNoMemory };

    PacketOutcome readDataPacket();
    // Turns exactly one packet into a frame (kSkipped: nothing for that packet; kHeld: its
    // picture comes out later). A B-picture of a packet timed before unseenBefore (a seek's
    // target) is passed over undecoded: it would be shown before the target, so never; so is
    // one the play clock has passed (it would be shown late).
    MediaFramePtr readOneFrame(FrameOutcome& outcome, int64_t unseenBefore = INT64_MIN);
    const CKV3SimpleIndex* videoSimpleIndex() const;
    // Decodes from the packet at `begin` up to the first picture shown at or after `relative`
    // (the target's packet is at targetOffset), keeping what it read from the target's packet
    // on for read_frame; lowers *firstShown to the time of each picture that came out. False
    // when the data ends or breaks before the target's packet.
    bool searchFrom(uint64_t begin, uint64_t targetOffset, int64_t relative, int64_t* firstShown);
    // A seek past the picture whose packet lies at `position`, or (keep) to it.
    int seekPicture(int sec, int usec, int64_t position, bool keep);
    // Decodes from the key frame at `begin` until the picture of the packet at `picture` comes
    // out (at most kMaxSkippedPackets packets past it), keeping the sound read after that
    // packet for read_frame, and (keep) the picture in front of it.
    PastSearch searchPast(uint64_t begin, uint64_t picture, bool keep);
    // The key frame before the one at `offset` (data offsets), or offset when there is none.
    uint64_t keyFrameBefore(uint64_t offset) const;
    // Decoding starts afresh at the packet at `offset`.
    void restartAt(uint64_t offset);
    // The time given last when decoding reaches the packet at `offset` (a key frame's), from the
    // video packets read from the key frame before it (the start of the data before the first;
    // TimeGivenBefore), leaving the reading position where it was; none when no picture before
    // it takes a time, or more than kMaxPacketsBefore packets lie between (a group of over 20
    // minutes with sound: its key frame's picture is then timed as though the stream were timed
    // in display order). The packets are read one at a time, and only where the times fall
    // right after a key frame; a pass of reverse play decodes a whole group anyway.
    std::optional<int64_t> videoTimeBefore(uint64_t offset);
    static constexpr int kMaxPacketsBefore = 65536;
    // A time the file holds more than once (the recorder's clock was set back while it
    // recorded): the first video packet at or after `relative` in the latest run of times that
    // reaches it, behind the reading position `here` (at most kNearGroups key frames back, and
    // only as far as a key frame at or before the target or the start of a later run), so that
    // a seek to the picture on screen (a replay after a change of rate or direction) lands on
    // it. True with that packet's offset and the key frame to decode from; false when the
    // target does not lie behind the reading position there (the index decides then). It
    // walks back no further than a key frame kNearMs above the target (further than any
    // read-ahead), so a seek far back costs one packet time read.
    bool findBehind(uint64_t here, int64_t relative, uint64_t* keyFrame, uint64_t* target);
    static constexpr int kNearGroups = 64;
    static constexpr int64_t kNearMs = 30000;
    // Video packet times that fall further back than this are a jump of the recording's times,
    // not the reordering of B-pictures.
    static constexpr int64_t kJumpBackMs = 1000;

    std::string path_;
    std::unique_ptr<CKV3ReadFile> reader_;
    Kv3Packet packet_;
    std::map<int, int> streamKinds_;
    int videoStream_ = -1;
    int audioStream_ = -1;
    Mpeg4DecoderPtr decoder_;
    DisplayOrder order_;
    // Frames a seek to a time read from its target on, handed out first.
    std::deque<MediaFramePtr> ahead_;
    int64_t startTime_ = -1;
    int64_t endTime_ = -1;
    int64_t latestTime_ = -1;
    uint32_t lastPts_ = 0;
    bool ptsRead_ = false;
    uint64_t restartOffset_ = 0;     // where decoding last started afresh (0: the data's start)
    int packetResult_ = kPacketEnd;  // the reader's result for the last packet
    uint64_t packetOffset_ = 0;      // where the last packet read lies
};
