// The KV2 media file: the recorder's older format. An index file ("QLMK" header, one 20-byte
// record per frame, a key-frame table at its end) beside a raw MPEG-4 stream of the same name
// with the extension "mp4". Video only.
//
// Frames carry the key flag of the key-frame table; direction -2 goes to the start of the group of
// the last frame read (as KV3's does), so reverse play steps back group by group, and a file
// without a key-frame table goes back to record 0. A file whose stream failed to read stays
// failed until a seek. A video whose first layer header the decoder refuses does not open. A
// seek reads up to its time, seconds and microseconds (the key-frame table holds seconds, the
// records each picture's own time) and gives first the picture shown at that time or the first
// after it, as the media file contract says. A seek to a second the file holds more than once:
// keyGroupBehind, below.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/unique_fd.h"
#include "player/media/decode_picture.h"
#include "player/media/media_file.h"
#include "player/media/mpeg4_decoder.h"

class CKV2File : public CMediaFile {
public:
    static constexpr uint32_t kMaxFrameSize = 262144;

    explicit CKV2File(CFrameAllocator& allocator) : CMediaFile(allocator) {}
    ~CKV2File() override;

    bool open(const char* path) override;
    MediaFramePtr read_frame() override;
    int get_start_time(int* sec, int* usec) override;
    int get_end_time(int* sec, int* usec) override;
    int get_latest_time(int* sec, int* usec) override;
    // The runs of times (between two jumps back) whose records after their last key frame
    // get_latest_time reads: a recording has a few; a hostile file of many runs is not read
    // whole.
    static constexpr size_t kMaxRunsRead = 8;
    int get_current_time(int* sec, int* usec) override;
    int seek(int sec, int usec) override;
    // Past the picture of record `position`.
    int seek_after(int sec, int usec, int64_t position) override;
    int seek_at(int sec, int usec, int64_t position) override;
    int seek_key_frame(int direction) override;
    bool is_eof() override;
    bool is_seekable() override { return true; }
    int get_error() override { return -1; }
    DecodedPictures decoded_pictures() override {
        std::lock_guard lock(mutex_);
        return order_.decoded();
    }

    int total_frames() const { return totalFrames_; }

private:
    bool openFile(const char* path);
    struct Record {
        uint32_t sec, usec, offset, size;
    };
    struct KeyEntry {
        uint32_t frames;
        uint32_t sec;
    };

    bool readRecord(Record& r);
    // A seek past the picture of record `position`, or (keep) to it.
    int seekPicture(int sec, int usec, int64_t position, bool keep);
    bool goToRecord(int k);
    // A record's time: milliseconds from the first record's.
    int64_t recordPts(const Record& r) const;
    // The time given last when decoding reaches record k (a key record's), from the records
    // from the key record before it on (TimeGivenBefore): none before the first, where no
    // picture before it takes a time, where a record or a picture's head cannot be read whole,
    // or where more than kMaxRecordsBefore records lie between. For the times of the pictures
    // decoded from record k on.
    std::optional<int64_t> timeBefore(int k) const;
    static constexpr int kMaxRecordsBefore = 65536;    // a group of 43 minutes
    static constexpr size_t kPictureHeadBytes = 1024;  // read for a picture's coding type
    // Notes a frame read as the last one (its time is the current time) and hands it out.
    MediaFramePtr shown(MediaFramePtr frame);
    // Record index of key frame i: the frame counts of the entries before it.
    int keyRecord(size_t i) const { return keyRecords_[i]; }
    bool isKeyRecord(int k) const;
    // A second the file holds more than once (the recorder's clock was set back while it
    // recorded): the key frame to search from for the first group at or after `target` in the
    // latest run of times behind the reading position that reaches it, so that a seek to the
    // picture on screen (a replay after a change of rate or direction) stays in its run. False
    // when no such group lies behind (the first in the file is taken then); in a recording
    // whose times rise it is the same group. Runs are told apart by their key frames' seconds,
    // which fall only at a jump back.
    bool keyGroupBehind(uint32_t target, size_t* key) const;

    UniqueFd index_;
    UniqueFd video_;
    std::unique_ptr<uint8_t[]> frameBuffer_;
    std::vector<KeyEntry> keyTable_;
    std::vector<int> keyRecords_;
    int totalFrames_ = 0;
    int currentFrame_ = 0;
    int restartRecord_ = 0;  // where decoding last started afresh
    uint32_t firstSec_ = 0, firstUsec_ = 0;
    uint32_t endSec_ = 0, endUsec_ = 0;
    uint32_t lastSec_ = 0, lastUsec_ = 0;
    bool lastValid_ = false;
    // While a seek reads up to its target second: B-pictures of records before it are not
    // decoded (0 otherwise).
    uint32_t unseenBeforeSec_ = 0;
    bool failed_ = false;  // a read failed; later reads fail too until a seek
    // The picture a seek reached (the one shown at its time or the first after it): the next
    // read gives it. A seek that dropped it would pass over a picture and, at the last one,
    // give none.
    MediaFramePtr reached_;
    Mpeg4DecoderPtr decoder_;
    DisplayOrder order_;
};
