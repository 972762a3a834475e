#include "player/media/kv2_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "player/media/decode_picture.h"

namespace {

constexpr off_t kHeaderSize = 24;
constexpr off_t kRecordSize = 20;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads exactly n bytes unless the file ends or fails; returns the count read.
ssize_t readFully(int fd, void* buffer, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, static_cast<uint8_t*>(buffer) + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

CKV2File::~CKV2File() = default;

bool CKV2File::readRecord(Record& r) {
    uint8_t raw[kRecordSize];
    if (readFully(index_.get(), raw, sizeof raw) != kRecordSize) return false;
    r.sec = le32(raw);
    r.usec = le32(raw + 4);
    r.offset = le32(raw + 8);
    r.size = le32(raw + 12);
    return true;
}

bool CKV2File::open(const char* path) {
    return openGuarded([&] { return openFile(path); });
}

bool CKV2File::openFile(const char* path) {
    std::lock_guard lock(mutex_);
    index_.reset(::open(path, O_RDONLY | O_CLOEXEC));
    if (!index_.valid()) return false;
    uint8_t header[kHeaderSize];
    if (readFully(index_.get(), header, sizeof header) != kHeaderSize) return false;
    if (std::memcmp(header, "QLMK", 4) != 0) return false;

    std::string videoPath = path;
    const size_t dot = videoPath.rfind('.');
    if (dot == std::string::npos) return false;
    videoPath.replace(dot + 1, std::string::npos, "mp4");
    video_.reset(::open(videoPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!video_.valid()) return false;
    // 16 zero bytes after the largest frame let the decoder read a little past its end.
    frameBuffer_ = std::make_unique<uint8_t[]>(kMaxFrameSize + 16);

    Record first{};
    if (!readRecord(first) || first.size > kMaxFrameSize) return false;
    firstSec_ = first.sec;
    firstUsec_ = first.usec;

    struct stat st {};
    if (::fstat(index_.get(), &st) != 0) return false;
    const off_t end = st.st_size;
    uint8_t trailer[8];
    if (end < 8 || ::pread(index_.get(), trailer, 8, end - 8) != 8) return false;
    const uint64_t n = le32(trailer);
    // The table must lie inside the file, after the header.
    if (n > static_cast<uint64_t>(end - 8 - kHeaderSize) / 8) return false;
    std::vector<uint8_t> table(n * 8);
    if (n > 0 && ::pread(index_.get(), table.data(), table.size(), end - 8 - off_t(n) * 8) !=
                     static_cast<ssize_t>(table.size()))
        return false;
    keyTable_.resize(n);
    keyRecords_.resize(n);
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        keyTable_[i] = {le32(&table[i * 8]), le32(&table[i * 8 + 4])};
        keyRecords_[i] = static_cast<int>(std::min<int64_t>(sum, INT32_MAX));
        sum += keyTable_[i].frames;
    }
    totalFrames_ = static_cast<int>(std::min<int64_t>(sum, INT32_MAX));
    currentFrame_ = 0;

    uint8_t endRecord[kRecordSize];
    const off_t endAt = end - 48 - off_t(n) * 8;
    if (endAt >= 0 && ::pread(index_.get(), endRecord, sizeof endRecord, endAt) == kRecordSize) {
        endSec_ = le32(endRecord);
        endUsec_ = le32(endRecord + 4);
    }
    ::lseek(index_.get(), kHeaderSize, SEEK_SET);

    uint8_t head[1024 + 16] = {};
    const ssize_t got = readFully(video_.get(), head, 1024);
    if (got < 4 || head[0] != 0 || head[1] != 0 || head[2] != 1 || head[3] > 1) return false;
    int headerLength = -1;
    for (ssize_t i = 0; i + 3 < got; ++i) {
        if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1 && head[i + 3] == 0xB6) {
            headerLength = static_cast<int>(i);
            break;
        }
    }
    if (headerLength < 0) return false;

    decoder_.reset(makeDecoder());
    Mpeg4DecodeInput in;
    in.data = head;
    in.length = headerLength;
    Mpeg4DecodeResult out;
    if (!decoder_ || !mpeg4_decoder_decode(decoder_.get(), &in, &out)) return false;
    format.width = out.width;
    format.height = out.height;
    ::lseek(video_.get(), 0, SEEK_SET);
    format.flags = kMediaHasVideo;
    return true;
}

bool CKV2File::isKeyRecord(int k) const {
    return std::binary_search(keyRecords_.begin(), keyRecords_.end(), k);
}

MediaFramePtr CKV2File::read_frame() {
    std::lock_guard lock(mutex_);
    auto stop = [&](MediaReadState state) -> MediaFramePtr {
        readState_ = state;
        failed_ = state == MediaReadState::kError;
        return nullptr;
    };
    if (!index_.valid() || !video_.valid()) return stop(MediaReadState::kError);
    // A read that failed stays failed until a seek: the two files no longer agree on the frame.
    if (failed_) return stop(MediaReadState::kError);
    if (reached_) return shown(std::move(reached_));
    // A frame that fails to decode is passed over, a bounded number per call; the end of the
    // files ends the media.
    for (int skipped = 0; skipped < kMaxSkippedPackets; ++skipped) {
        if (is_eof()) {
            // The picture the decoder kept back for reordering comes out last.
            bool noMemory = false;
            MediaFramePtr last =
                order_.flush(decoder_.get(), allocator_, format.width, format.height, &noMemory);
            if (noMemory) return stop(MediaReadState::kNoMemory);
            if (!last) return stop(MediaReadState::kEnd);
            return shown(std::move(last));
        }
        lastValid_ = false;
        Record r{};
        if (!readRecord(r) || r.size > kMaxFrameSize) return stop(MediaReadState::kError);
        const ssize_t got = readFully(video_.get(), frameBuffer_.get(), r.size);
        // A frame the video file holds only in part is a failed read, never a frame.
        if (got != static_cast<ssize_t>(r.size)) return stop(MediaReadState::kError);
        std::memset(frameBuffer_.get() + got, 0, 16);
        const int record = currentFrame_;
        currentFrame_ += 1;
        PictureTime time;
        time.pts = recordPts(r);
        time.sec = static_cast<int>(r.sec);
        time.usec = static_cast<int>(r.usec);
        time.key = isKeyRecord(record) ? 1 : 0;
        time.position = record;
        keyFramesRead_ += time.key;
        // A B-picture comes out with a time no later than its own record's (where the times
        // jump back in front of it, one from before the jump): one of a record before a seek's
        // target second, or that the play clock has passed, is never shown in time, so it is
        // passed over undecoded (it takes its time).
        // Decoding from a key frame on, a record timed below that key frame's is timed as
        // decoding from further back would time it.
        if (order_.needsTimeBefore(time.pts)) order_.timeBefore(timeBefore(restartRecord_));
        const bool unseenB = (unseenBeforeSec_ != 0 && r.sec < unseenBeforeSec_) ||
                             bPictureLate(time.pts, order_.shownAt(time.pts));
        PictureOutcome outcome;
        MediaFramePtr frame =
            order_.decode(decoder_.get(), allocator_, frameBuffer_.get(), static_cast<int>(got),
                          format.width, format.height, time, &outcome, unseenB);
        if (outcome == PictureOutcome::kNoMemory) return stop(MediaReadState::kNoMemory);
        if (!frame) {
            // A key frame that gives no picture of its own (one that failed, a placeholder)
            // starts a group that shows nothing from it.
            const bool comesLater =
                outcome == PictureOutcome::kHeld || outcome == PictureOutcome::kDropped;
            if (!comesLater && time.key) ++keyFramesPassedOver_;
            continue;
        }
        return shown(std::move(frame));
    }
    readState_ = MediaReadState::kSkipping;
    return nullptr;
}

MediaFramePtr CKV2File::shown(MediaFramePtr frame) {
    lastSec_ = static_cast<uint32_t>(frame->sec);
    lastUsec_ = static_cast<uint32_t>(frame->usec);
    lastValid_ = true;
    readState_ = MediaReadState::kFrame;
    return frame;
}

bool CKV2File::goToRecord(int k) {
    if (k < 0) return false;
    ::lseek(index_.get(), kHeaderSize + off_t(k) * kRecordSize, SEEK_SET);
    Record r{};
    if (!readRecord(r)) return false;
    ::lseek(index_.get(), -kRecordSize, SEEK_CUR);
    ::lseek(video_.get(), r.offset, SEEK_SET);
    lastSec_ = r.sec;
    lastUsec_ = r.usec;
    lastValid_ = true;
    currentFrame_ = k;
    failed_ = false;
    reached_.reset();
    order_.restart(decoder_.get());
    restartRecord_ = k;
    return true;
}

int64_t CKV2File::recordPts(const Record& r) const {
    return (int64_t(r.sec) - firstSec_) * 1000 + (int64_t(r.usec) - firstUsec_) / 1000;
}

std::optional<int64_t> CKV2File::timeBefore(int k) const {
    if (k <= 0) return std::nullopt;
    // From the key record before record k (the first record where none is).
    const auto key = std::upper_bound(keyRecords_.begin(), keyRecords_.end(), k - 1);
    const int from = key == keyRecords_.begin() ? 0 : *(key - 1);
    if (k - from > kMaxRecordsBefore) return std::nullopt;
    TimeGivenBefore given(key != keyRecords_.begin());
    for (int i = from; i < k; ++i) {
        uint8_t raw[kRecordSize];
        if (::pread(index_.get(), raw, sizeof raw, kHeaderSize + off_t(i) * kRecordSize) !=
            kRecordSize)
            return std::nullopt;
        Record r{};
        r.sec = le32(raw);
        r.usec = le32(raw + 4);
        r.offset = le32(raw + 8);
        r.size = le32(raw + 12);
        // The picture's coding type, after the headers in front of it.
        uint8_t head[kPictureHeadBytes];
        const size_t want = std::min<size_t>(r.size, sizeof head);
        if (::pread(video_.get(), head, want, off_t(r.offset)) != ssize_t(want))
            return std::nullopt;
        given.add(pictureCodingType(head, want), recordPts(r));
    }
    return given.atKeyFrame();
}

int CKV2File::get_start_time(int* sec, int* usec) {
    std::lock_guard lock(mutex_);
    if (sec) *sec = static_cast<int>(firstSec_);
    if (usec) *usec = static_cast<int>(firstUsec_);
    return 0;
}

int CKV2File::get_end_time(int* sec, int* usec) {
    std::lock_guard lock(mutex_);
    if (sec) *sec = static_cast<int>(endSec_);
    if (usec) *usec = static_cast<int>(endUsec_);
    return 0;
}

int CKV2File::get_latest_time(int* sec, int* usec) {
    std::lock_guard lock(mutex_);
    // The key frames' seconds: a run of times ends where the next key frame's second falls
    // below. An earlier run that reaches beyond the end record's reaches furthest after its
    // last key frame: the records from there to the next key frame are read (they are read
    // apart from the reading position), up to the first fall of the times (bounded: a group's
    // records for each of the kMaxRunsRead runs whose last key frames lie latest).
    int64_t latest = int64_t(endSec_) * 1000000 + endUsec_;
    std::vector<std::pair<uint32_t, size_t>> runEnds;  // (second, key) of each run's last key
    for (size_t i = 0; i < keyTable_.size(); ++i) {
        latest = std::max(latest, int64_t(keyTable_[i].sec) * 1000000);
        if (i + 1 == keyTable_.size() || keyTable_[i + 1].sec < keyTable_[i].sec)
            runEnds.push_back({keyTable_[i].sec, i});
    }
    std::sort(runEnds.rbegin(), runEnds.rend());
    if (runEnds.size() > kMaxRunsRead) runEnds.resize(kMaxRunsRead);
    for (const auto& [keySec, i] : runEnds) {
        const int end = i + 1 < keyRecords_.size() ? keyRecords_[i + 1] : totalFrames_;
        int64_t before = INT64_MIN;
        for (int k = keyRecords_[i]; k < end; ++k) {
            uint8_t raw[kRecordSize];
            if (::pread(index_.get(), raw, sizeof raw, kHeaderSize + off_t(k) * kRecordSize) !=
                kRecordSize)
                break;
            const int64_t time = int64_t(le32(raw)) * 1000000 + le32(raw + 4);
            if (time < before) break;
            before = time;
            latest = std::max(latest, time);
        }
    }
    if (sec) *sec = static_cast<int>(latest / 1000000);
    if (usec) *usec = static_cast<int>(latest % 1000000);
    return 0;
}

int CKV2File::get_current_time(int* sec, int* usec) {
    std::lock_guard lock(mutex_);
    if (!lastValid_) {
        // Before the first frame is read the current time is the start time.
        if (currentFrame_ != 0 || failed_) return -1;
        if (sec) *sec = static_cast<int>(firstSec_);
        if (usec) *usec = static_cast<int>(firstUsec_);
        return 0;
    }
    if (sec) *sec = static_cast<int>(lastSec_);
    if (usec) *usec = static_cast<int>(lastUsec_);
    return currentFrame_ < totalFrames_ && lastSec_ != 0 ? 0 : -1;
}

int CKV2File::seek(int sec, int usec) {
    std::lock_guard lock(mutex_);
    if (keyTable_.empty()) return -1;
    const uint32_t target = static_cast<uint32_t>(sec);
    size_t key = 0;  // the key frame before the first group at or after the target
    if (!keyGroupBehind(target, &key)) {
        for (size_t i = 0; i < keyTable_.size(); ++i) {
            if (keyTable_[i].sec >= target || i + 1 == keyTable_.size()) {
                key = i == 0 ? 0 : i - 1;
                break;
            }
        }
    }
    // Decode from that key frame up to the target time (its microseconds too: a replay from
    // the picture on screen lands there, not at the start of its second), a key frame earlier
    // when needed.
    const int64_t targetMs = int64_t(target) * 1000 + std::clamp(usec, 0, 999999) / 1000;
    const bool found = searchFromKeyFrame(
        key, targetMs,
        [&](size_t from, int64_t* firstShown) {
            if (!goToRecord(keyRecord(from)) || sec == 0) return false;
            // The pictures read here are not shown: B-pictures of before the target second
            // are not decoded.
            unseenBeforeSec_ = target;
            while (int64_t(lastSec_) * 1000 + lastUsec_ / 1000 < targetMs && lastSec_ != 0) {
                MediaFramePtr frame = read_frame();
                if (!frame) break;
                const int64_t shownMs = int64_t(frame->sec) * 1000 + frame->usec / 1000;
                *firstShown = std::min(*firstShown, shownMs);
                // The picture at or after the target is the seek's first: kept for the next read.
                if (shownMs >= targetMs) reached_ = std::move(frame);
            }
            unseenBeforeSec_ = 0;
            // A search that ran out of memory finds nothing: the seek fails, and says why.
            return readState_ != MediaReadState::kNoMemory;
        },
        // Never back across a jump of the times: the group before holds the other run.
        [&](size_t from) {
            return from == 0 || keyTable_[from - 1].sec > keyTable_[from].sec ? from : from - 1;
        });
    if (!found) return -1;
    const int64_t gap = int64_t(lastSec_) - int64_t(target);
    return lastSec_ > 0 && gap >= -1 && gap <= 1 ? 0 : -1;
}

int CKV2File::seek_after(int sec, int usec, int64_t position) {
    return seekPicture(sec, usec, position, false);
}

int CKV2File::seek_at(int sec, int usec, int64_t position) {
    return seekPicture(sec, usec, position, true);
}

int CKV2File::seekPicture(int sec, int usec, int64_t position, bool keep) {
    std::lock_guard lock(mutex_);
    auto byTime = [&] {
        return keep ? seek(sec, usec) : CMediaFile::seek_after(sec, usec, position);
    };
    if (position < 0 || position >= totalFrames_ || keyRecords_.empty() ||
        keyRecords_.front() > position)
        return byTime();
    const int record = static_cast<int>(position);
    const int noted = currentFrame_;
    // The key frame at or before the record.
    const size_t key = static_cast<size_t>(
        std::upper_bound(keyRecords_.begin(), keyRecords_.end(), record) - keyRecords_.begin() - 1);
    const PastSearch found = searchPastFromKeyFrame(
        key,
        [&](size_t from) {
            if (!goToRecord(keyRecord(from))) return PastSearch::kNotFound;
            // The decoder keeps one picture back: it comes out by the next reference's record.
            while (currentFrame_ <= record + kMaxSkippedPackets) {
                MediaFramePtr frame = read_frame();
                if (frame && frame->position == record) {
                    if (keep) reached_ = std::move(frame);
                    return PastSearch::kFound;
                }
                if (frame || readState_ == MediaReadState::kSkipping) continue;
                return readState_ == MediaReadState::kNoMemory ? PastSearch::kFailed
                                                               : PastSearch::kNotFound;
            }
            return PastSearch::kNotFound;
        },
        [&](size_t from) { return from == 0 ? from : from - 1; });
    if (found == PastSearch::kFound) return 0;
    if (found == PastSearch::kFailed) return -1;
    // By its time, from where the file was read (a seek by time searches behind it).
    goToRecord(noted);
    return byTime();
}

bool CKV2File::keyGroupBehind(uint32_t target, size_t* key) const {
    // The key frames up to the group being read, newest first.
    const auto reading =
        std::upper_bound(keyRecords_.begin(), keyRecords_.end(), std::max(currentFrame_ - 1, 0));
    size_t i = static_cast<size_t>(reading - keyRecords_.begin());
    if (i == 0) return false;
    bool found = false;
    size_t first = 0;  // the first group at or after the target in the run walked through
    while (i-- > 0) {
        if (keyTable_[i].sec < target) return found && (*key = first - 1, true);
        found = true;
        first = i;
        // The key frames' seconds never fall where times rise (they are reference pictures,
        // in display order among themselves): a key frame before this one above it lies before
        // a jump back, and this group holds the start of the later run. When that run reaches
        // down to the target, the search starts here (the group before is the other run's).
        if (i > 0 && keyTable_[i - 1].sec > keyTable_[i].sec) {
            if (keyTable_[i].sec <= target) {
                *key = i;
                return true;
            }
            found = false;  // the target lies in an earlier run
        }
    }
    return false;
}

int CKV2File::seek_key_frame(int direction) {
    std::lock_guard lock(mutex_);
    if (direction >= 0) {
        auto it = std::lower_bound(keyRecords_.begin(), keyRecords_.end(), currentFrame_);
        if (it == keyRecords_.end()) return -1;
        return goToRecord(*it) ? 0 : -1;
    }
    // Nothing lies before the first frame: going back from the start never wraps to the end.
    if (currentFrame_ == 0) return -1;
    const int last = currentFrame_ - 1;
    // Without a key-frame table the only group starts at record 0.
    if (keyRecords_.empty()) return goToRecord(0) ? 0 : -1;
    if (direction == -2) {
        // Start of the group holding the last frame read.
        auto it = std::upper_bound(keyRecords_.begin(), keyRecords_.end(), last);
        if (it == keyRecords_.begin()) return -1;
        return goToRecord(*(it - 1)) ? 0 : -1;
    }
    auto it = std::lower_bound(keyRecords_.begin(), keyRecords_.end(), last);
    if (it == keyRecords_.end()) return goToRecord(keyRecords_.back()) ? 0 : -1;
    if (it == keyRecords_.begin()) return -1;
    return goToRecord(*(it - 1)) ? 0 : -1;
}

bool CKV2File::is_eof() {
    std::lock_guard lock(mutex_);
    if (!video_.valid()) return true;
    if (reached_) return false;
    struct stat st {};
    if (::fstat(video_.get(), &st) != 0) return true;
    return ::lseek(video_.get(), 0, SEEK_CUR) == st.st_size;
}
