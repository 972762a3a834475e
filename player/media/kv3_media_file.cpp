#include "player/media/kv3_media_file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/media/decode_picture.h"
#include "player/media/trace.h"

CKV3MediaFile::~CKV3MediaFile() = default;

bool CKV3MediaFile::open(const char* path) {
    return openGuarded([&] { return openFile(path); });
}

bool CKV3MediaFile::openFile(const char* path) {
    std::lock_guard lock(mutex_);
    path_ = path ? path : "";
    reader_ = std::make_unique<CKV3ReadFile>();
    if (!reader_->open(path_.c_str())) return false;
    std::vector<CKV3ReadStream*> streams;
    reader_->list_streams(streams);
    if (streams.empty()) return false;

    for (CKV3ReadStream* s : streams) {
        if (s->kind == 0) {
            streamKinds_[s->number] = 0;
            auto* codec = static_cast<CAudioCodec*>(s->codec.get());
            if (codec->codec_type() == kCodecPcmS16Le) {
                format.audio_format_name = "S16_LE";
            } else if (codec->codec_type() == kCodecImaAdpcm) {
                format.audio_format_name = "IMA_ADPCM";
            } else {
                trace_printf("unknown codec type of audio !\n");
                return false;
            }
            format.audio_format = codec->format();
            format.flags |= kMediaHasAudio;
            audioStream_ = s->number;
        } else if (s->kind == 1) {
            streamKinds_[s->number] = 1;
            auto* codec = static_cast<CVideoCodec*>(s->codec.get());
            if (codec->codec_type() != kCodecMpeg4) {
                trace_printf("unknown codec type of video !\n");
                return false;
            }
            format.width = codec->header().biWidth;
            format.height = codec->header().biHeight;
            format.codec_data = codec->codec_data();
            format.codec_data_size = codec->codec_data_size();
            decoder_.reset(makeDecoder());
            format.flags |= kMediaHasVideo;
            videoStream_ = s->number;
        } else {
            trace_printf("WARNING: unknown type of streams !\n");
        }
    }
    return true;
}

CKV3MediaFile::PacketOutcome CKV3MediaFile::readDataPacket() {
    packetOffset_ = reader_->current_packet_offset();
    packetResult_ = reader_->read_packet(packet_);
    if (packetResult_ != kPacketRead) return PacketOutcome::kFail;
    lastPts_ = packet_.pts;
    ptsRead_ = true;
    const int number = packet_.stream_number();
    auto kind = streamKinds_.find(number);
    if (kind == streamKinds_.end()) {
        trace_printf("unknown data packet. stream id [%d]\n", number);
        return PacketOutcome::kSkip;
    }
    if (kind->second == 0) return PacketOutcome::kRead;
    CKV3ReadStream* stream = reader_->find_stream(number);
    if (!stream) {
        trace_printf("ERROR: no such video stream [%d]\n", number);
        return PacketOutcome::kSkip;
    }
    if (!stream->codec) return PacketOutcome::kSkip;
    if (stream->codec->codec_type() != kCodecMpeg4) {
        trace_printf("Unknown codec ???\n");
        return PacketOutcome::kSkip;
    }
    const uint8_t* p = packet_.payload.get();
    if (packet_.size >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return PacketOutcome::kRead;
    trace_printf("MPEG4 stream but not MPEG4 packet\n");
    return PacketOutcome::kSkip;
}

MediaFramePtr CKV3MediaFile::readOneFrame(FrameOutcome& outcome, int64_t unseenBefore) {
    outcome = FrameOutcome::kFailed;
    PacketOutcome packet = readDataPacket();
    if (packet == PacketOutcome::kFail) {
        if (packetResult_ == kPacketNoMemory) outcome = FrameOutcome::kNoMemory;
        return nullptr;
    }
    outcome = FrameOutcome::kSkipped;
    if (packet == PacketOutcome::kSkip) return nullptr;

    const int number = packet_.stream_number();
    PictureTime time;
    time.key = packet_.key_frame() ? 1 : 0;
    time.pts = packet_.pts;
    time.position = static_cast<int64_t>(packetOffset_);
    const int64_t t = static_cast<int64_t>(reader_->base_time()) + packet_.pts;
    splitMilliseconds(t, &time.sec, &time.usec);
    MediaFramePtr frame;
    if (streamKinds_[number] == 1) {
        if (number != videoStream_) {
            trace_printf("WARNING: mismatch currently processed video stream [%d]\n", videoStream_);
            return nullptr;
        }
        // Decoding from a key frame on, a packet timed below that key frame's is timed as
        // decoding from further back would time it.
        if (order_.needsTimeBefore(time.pts)) order_.timeBefore(videoTimeBefore(restartOffset_));
        PictureOutcome picture;
        // A B-picture comes out with a time no later than its own (where the times jump back
        // in front of it, one from before the jump): one whose packet lies before the target,
        // or that the play clock has passed, is never shown in time.
        const bool unseenB = static_cast<int64_t>(packet_.pts) < unseenBefore ||
                             bPictureLate(time.pts, order_.shownAt(time.pts));
        frame = order_.decode(decoder_.get(), allocator_, packet_.payload.get(),
                              static_cast<int>(packet_.size), format.width, format.height, time,
                              &picture, unseenB);
        // Its picture comes out later (also when the one that came out instead is dropped).
        if (picture == PictureOutcome::kHeld || picture == PictureOutcome::kDropped)
            outcome = FrameOutcome::kHeld;
        if (picture == PictureOutcome::kNoMemory) outcome = FrameOutcome::kNoMemory;
        if (!frame) return nullptr;
    } else {
        if (number != audioStream_) {
            trace_printf("WARNING: mismatch currently processed audio stream [%d]\n", audioStream_);
            return nullptr;
        }
        frame = allocator_.alloc_frame(static_cast<int>(packet_.size));
        if (!frame) {
            outcome = FrameOutcome::kNoMemory;
            return nullptr;
        }
        std::copy_n(packet_.payload.get(), packet_.size, frame->data.get());
        frame->type = kFrameAudio;
        frame->key = time.key;
        frame->pts = time.pts;
        frame->sec = time.sec;
        frame->usec = time.usec;
    }
    outcome = FrameOutcome::kFrame;
    return frame;
}

MediaFramePtr CKV3MediaFile::read_frame() {
    std::lock_guard lock(mutex_);
    if (!reader_) {
        readState_ = MediaReadState::kError;
        return nullptr;
    }
    // What a seek to a time read past its target comes first.
    if (!ahead_.empty()) {
        MediaFramePtr frame = std::move(ahead_.front());
        ahead_.pop_front();
        readState_ = MediaReadState::kFrame;
        return frame;
    }
    // A packet that gives no frame (a picture that fails to decode, a stream not played, a
    // picture kept back for reordering) is passed over, a bounded number per call; the end of
    // the data or a broken packet ends the media.
    for (int skipped = 0; skipped < kMaxSkippedPackets; ++skipped) {
        FrameOutcome outcome;
        MediaFramePtr frame = readOneFrame(outcome);
        const bool videoKey = outcome != FrameOutcome::kFailed &&
                              packet_.stream_number() == videoStream_ && packet_.key_frame();
        if (videoKey) ++keyFramesRead_;
        // Running out of memory is no end of the media: the caller says it as such.
        if (outcome == FrameOutcome::kNoMemory) {
            readState_ = MediaReadState::kNoMemory;
            return nullptr;
        }
        if (outcome == FrameOutcome::kHeld) continue;
        if (outcome == FrameOutcome::kSkipped) {
            // A key frame that gives no picture of its own (one that failed, a placeholder, a
            // packet of another kind) starts a group that shows nothing from it.
            if (videoKey) ++keyFramesPassedOver_;
            continue;
        }
        // At the end of the data the picture the decoder kept back comes out last.
        bool noMemory = false;
        if (!frame && packetResult_ == kPacketEnd && decoder_)
            frame =
                order_.flush(decoder_.get(), allocator_, format.width, format.height, &noMemory);
        if (noMemory)
            readState_ = MediaReadState::kNoMemory;
        else if (frame)
            readState_ = MediaReadState::kFrame;
        else
            readState_ = packetResult_ < 0 ? MediaReadState::kError : MediaReadState::kEnd;
        return frame;
    }
    readState_ = MediaReadState::kSkipping;
    return nullptr;
}

const CKV3SimpleIndex* CKV3MediaFile::videoSimpleIndex() const {
    CKV3ReadStream* s = reader_ ? reader_->find_stream(videoStream_) : nullptr;
    if (!s || !s->simple_index || s->simple_index->entries.empty()) return nullptr;
    return s->simple_index.get();
}

int CKV3MediaFile::get_start_time(int* sec, int* usec) {
    std::lock_guard lock(mutex_);
    if (startTime_ < 0) {
        const CKV3SimpleIndex* index = videoSimpleIndex();
        if (!index) return -1;
        startTime_ = static_cast<int64_t>(reader_->base_time()) +
                     reader_->pts_at(reader_->data_start() + index->entries.front());
    }
    splitMilliseconds(startTime_, sec, usec);
    return 0;
}

int CKV3MediaFile::get_end_time(int* sec, int* usec) {
    std::lock_guard lock(mutex_);
    if (endTime_ < 0) {
        const CKV3SimpleIndex* index = videoSimpleIndex();
        if (!index) return -1;
        const uint64_t noted = reader_->current_packet_offset();
        const uint32_t notedPts = lastPts_;
        const bool notedRead = ptsRead_;
        uint64_t last = reader_->data_start() + index->entries.back();
        if (reader_->seek(static_cast<int64_t>(last), 0) >= 0) {
            for (;;) {
                const uint64_t offset = reader_->current_packet_offset();
                PacketOutcome outcome = readDataPacket();
                if (outcome == PacketOutcome::kFail) break;
                if (outcome == PacketOutcome::kRead && streamKinds_[packet_.stream_number()] == 1)
                    last = offset;
            }
        }
        endTime_ = static_cast<int64_t>(reader_->base_time()) + reader_->pts_at(last);
        reader_->seek(static_cast<int64_t>(noted), 0);
        lastPts_ = notedPts;
        ptsRead_ = notedRead;
    }
    splitMilliseconds(endTime_, sec, usec);
    return 0;
}

int CKV3MediaFile::get_latest_time(int* sec, int* usec) {
    if (get_end_time(nullptr, nullptr) < 0) return -1;
    std::lock_guard lock(mutex_);
    if (latestTime_ < 0) {
        // The key frames the index's entries lead to, in file order: a run of times ends where
        // the next one's time falls below. An earlier run that reaches beyond the last one's
        // end reaches furthest after its last key frame: its pictures up to the next entry's key
        // frame (after the last entry: the end) are read, up to the first fall of the times
        // (bounded: an entry's span of the file for each of the kMaxRunsRead runs whose last key
        // frames lie latest).
        const CKV3SimpleIndex* index = videoSimpleIndex();
        if (!index) return -1;
        std::vector<uint64_t> keys;
        for (const auto entry : index->entries) keys.push_back(reader_->data_start() + entry);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<std::pair<uint32_t, size_t>> runEnds;  // (time, key) of each run's last key
        for (size_t k = 0; k < keys.size(); ++k) {
            const uint32_t pts = reader_->pts_at(keys[k]);
            // The last key frame too: the index may not lead into the runs after it (times
            // below the start time), and get_end_time reads that far already.
            if (k + 1 == keys.size() || reader_->pts_at(keys[k + 1]) < pts)
                runEnds.push_back({pts, k});
            latestTime_ = std::max(latestTime_, int64_t(pts));
        }
        std::sort(runEnds.rbegin(), runEnds.rend());
        if (runEnds.size() > kMaxRunsRead) runEnds.resize(kMaxRunsRead);
        const uint64_t noted = reader_->current_packet_offset();
        const uint32_t notedPts = lastPts_;
        const bool notedRead = ptsRead_;
        for (const auto& [keyPts, k] : runEnds) {
            if (reader_->seek(static_cast<int64_t>(keys[k]), 0) < 0) continue;
            for (uint32_t before = keyPts;;) {
                const uint64_t offset = reader_->current_packet_offset();
                if (k + 1 < keys.size() && offset >= keys[k + 1]) break;
                const PacketOutcome outcome = readDataPacket();
                if (outcome == PacketOutcome::kFail) break;
                if (outcome != PacketOutcome::kRead || streamKinds_[packet_.stream_number()] != 1)
                    continue;
                const uint32_t pts = reader_->pts_at(offset);
                if (pts < before) break;
                before = pts;
                latestTime_ = std::max(latestTime_, int64_t(pts));
            }
        }
        reader_->seek(static_cast<int64_t>(noted), 0);
        lastPts_ = notedPts;
        ptsRead_ = notedRead;
        latestTime_ = std::max(endTime_, static_cast<int64_t>(reader_->base_time()) + latestTime_);
    }
    splitMilliseconds(latestTime_, sec, usec);
    return 0;
}

int CKV3MediaFile::get_current_time(int* sec, int* usec) {
    std::lock_guard lock(mutex_);
    if (is_eof()) return -1;
    // Before the first frame is read the current time is the start time.
    if (!ptsRead_)
        splitMilliseconds(static_cast<int64_t>(reader_->start_time()), sec, usec);
    else
        splitMilliseconds(static_cast<int64_t>(reader_->base_time()) + lastPts_, sec, usec);
    return 0;
}

int CKV3MediaFile::seek(int sec, int usec) {
    std::lock_guard lock(mutex_);
    const CKV3SimpleIndex* index = videoSimpleIndex();
    if (!index) return -1;
    const int64_t target = static_cast<int64_t>(sec) * 1000 + usec / 1000;
    const int64_t relative = target - static_cast<int64_t>(reader_->base_time());
    uint64_t from = 0, targetOffset = 0;
    // Behind the reading position first: after a jump back the time may also lie before the
    // file's start time, where the index has no entry.
    const bool behind =
        findBehind(reader_->current_packet_offset(), relative, &from, &targetOffset);
    if (!behind) {
        const int64_t start = static_cast<int64_t>(reader_->start_time());
        if (target < start || index->time_interval == 0) return -1;
        uint64_t i = static_cast<uint64_t>(target - start) / index->time_interval;
        const uint64_t count = index->entries.size();
        if (i == count) i = count - 1;
        if (i > count) return -1;
        from = reader_->data_start() + index->entries[i];
    }
    if (reader_->seek(static_cast<int64_t>(from), 0) < 0) return -1;
    // The file reads from another place now, also when the search below fails: nothing read or
    // decoded before it may come out after it.
    ahead_.clear();
    restartAt(from);

    // Find the first picture of the played video stream at or after the target.
    for (; !behind;) {
        const uint64_t offset = reader_->current_packet_offset();
        PacketOutcome outcome = readDataPacket();
        if (outcome == PacketOutcome::kFail) {
            if (packetResult_ == kPacketNoMemory) readState_ = MediaReadState::kNoMemory;
            return -1;
        }
        if (outcome == PacketOutcome::kRead && packet_.stream_number() == videoStream_ &&
            static_cast<int64_t>(packet_.pts) >= relative) {
            targetOffset = offset;
            break;
        }
    }
    // Decode from the key frame on, a key frame earlier when needed.
    const bool found = searchFromKeyFrame(
        from, relative,
        [&](uint64_t begin, int64_t* firstShown) {
            return searchFrom(begin, targetOffset, relative, firstShown);
        },
        [&](uint64_t begin) { return keyFrameBefore(begin); });
    return found ? 0 : -1;
}

int CKV3MediaFile::seek_after(int sec, int usec, int64_t position) {
    return seekPicture(sec, usec, position, false);
}

int CKV3MediaFile::seek_at(int sec, int usec, int64_t position) {
    return seekPicture(sec, usec, position, true);
}

int CKV3MediaFile::seekPicture(int sec, int usec, int64_t position, bool keep) {
    std::lock_guard lock(mutex_);
    auto byTime = [&] {
        return keep ? seek(sec, usec) : CMediaFile::seek_after(sec, usec, position);
    };
    const uint64_t dataStart = reader_ ? reader_->data_start() : 0;
    const bool inData = reader_ && videoSimpleIndex() && position >= 0 &&
                        static_cast<uint64_t>(position) >= dataStart &&
                        static_cast<uint64_t>(position) - dataStart < reader_->data_size();
    if (!inData) return byTime();
    const uint64_t picture = static_cast<uint64_t>(position);
    const uint64_t noted = reader_->current_packet_offset();
    const uint64_t key = keyFrameBefore(picture + 1);
    const PastSearch found =
        key > picture ? PastSearch::kNotFound
                      : searchPastFromKeyFrame(
                            key, [&](uint64_t begin) { return searchPast(begin, picture, keep); },
                            [&](uint64_t begin) { return keyFrameBefore(begin); });
    if (found == PastSearch::kFound) return 0;
    if (found == PastSearch::kFailed) return -1;
    // By its time, from where the file was read (a seek by time searches behind it).
    reader_->seek(static_cast<int64_t>(noted), 0);
    return byTime();
}

CMediaFile::PastSearch CKV3MediaFile::searchPast(uint64_t begin, uint64_t picture, bool keep) {
    if (reader_->seek(static_cast<int64_t>(begin), 0) < 0) return PastSearch::kNotFound;
    ahead_.clear();
    if (decoder_) order_.restart(decoder_.get());
    // Pictures come out in display order: the picture comes out once its packet has been read,
    // or a later one (a reference picture is kept back until the next reference's packet).
    // Sound read after its packet is kept for read_frame; pictures that come out before it are
    // shown before it. The decoder keeps one picture back, so it comes out by the next
    // reference's packet: the search reads at most kMaxSkippedPackets video packets past it.
    for (int pastPicture = 0; pastPicture <= kMaxSkippedPackets;) {
        const bool past = reader_->current_packet_offset() > picture;
        FrameOutcome outcome;
        MediaFramePtr frame = readOneFrame(outcome);
        if (past && outcome != FrameOutcome::kFailed && packet_.stream_number() == videoStream_)
            ++pastPicture;
        if (outcome == FrameOutcome::kNoMemory) {
            readState_ = MediaReadState::kNoMemory;
            return PastSearch::kFailed;
        }
        if (outcome == FrameOutcome::kFailed) {
            // At the end of the data the picture the decoder kept back comes out last.
            if (packetResult_ == kPacketEnd && decoder_)
                frame = order_.flush(decoder_.get(), allocator_, format.width, format.height);
            if (!frame || frame->position != static_cast<int64_t>(picture))
                return PastSearch::kNotFound;
            if (keep) ahead_.push_front(std::move(frame));
            return PastSearch::kFound;
        }
        if (!frame) continue;
        if (frame->type != kFrameVideo) {
            if (past) ahead_.push_back(std::move(frame));
        } else if (frame->position == static_cast<int64_t>(picture)) {
            if (keep) ahead_.push_front(std::move(frame));
            return PastSearch::kFound;
        }
    }
    return PastSearch::kNotFound;
}

bool CKV3MediaFile::findBehind(uint64_t here, int64_t relative, uint64_t* keyFrame,
                               uint64_t* target) {
    uint64_t key = here;
    int64_t later = INT64_MAX;  // the time of the key frame visited before (later in the file)
    for (int n = 0; n < kNearGroups; ++n) {
        const uint64_t before = keyFrameBefore(key);
        if (before == key) return false;
        key = before;
        const int64_t at = reader_->pts_at(key);
        const bool reaches = at <= relative;
        // Walking back, times fall; one that lies well above the later key frame's is the
        // other side of a jump back: the group here holds the start of the later run.
        const bool runStart = later != INT64_MAX && at > later + kJumpBackMs;
        later = at;
        if (!reaches && !runStart) {
            // Far above the target: it lies further back than a replay's read-ahead.
            if (at > relative + kNearMs) return false;
            continue;
        }
        if (reader_->seek(static_cast<int64_t>(key), 0) < 0) return false;
        // The first packet at or after the target in each run; the latest run that has one.
        uint64_t found = 0, latest = 0;
        bool hasFound = false, hasLatest = false;
        int64_t highest = INT64_MIN;
        while (reader_->current_packet_offset() < here) {
            const uint64_t offset = reader_->current_packet_offset();
            const PacketOutcome outcome = readDataPacket();
            if (outcome == PacketOutcome::kFail) break;
            if (outcome != PacketOutcome::kRead || packet_.stream_number() != videoStream_)
                continue;
            const int64_t pts = packet_.pts;
            if (highest != INT64_MIN && pts + kJumpBackMs < highest) {
                if (hasFound) {
                    latest = found;
                    hasLatest = true;
                }
                hasFound = false;
                highest = pts;
            }
            highest = std::max(highest, pts);
            if (!hasFound && pts >= relative) {
                found = offset;
                hasFound = true;
            }
        }
        if (hasFound || hasLatest) {
            *target = hasFound ? found : latest;
            *keyFrame = keyFrameBefore(*target + 1);
            return true;
        }
        if (reaches) return false;  // the target lies ahead of the reading position
    }
    return false;
}

void CKV3MediaFile::restartAt(uint64_t offset) {
    if (decoder_) order_.restart(decoder_.get());
    restartOffset_ = offset;
}

std::optional<int64_t> CKV3MediaFile::videoTimeBefore(uint64_t offset) {
    if (offset <= reader_->data_start()) return std::nullopt;
    uint64_t from = keyFrameBefore(offset);
    TimeGivenBefore given(from != offset);
    if (from == offset) from = reader_->data_start();
    if (from >= offset) return std::nullopt;
    // The packet after the one being decoded is read next.
    const uint64_t resume = reader_->current_packet_offset();
    bool reached = false;
    if (reader_->seek(static_cast<int64_t>(from), 0) >= 0) {
        Kv3Packet packet;
        for (int n = 0; n < kMaxPacketsBefore; ++n) {
            if (reader_->current_packet_offset() >= offset) {
                reached = true;
                break;
            }
            if (reader_->read_packet(packet) != kPacketRead) break;
            const uint8_t* p = packet.payload.get();
            if (packet.stream_number() != videoStream_ || packet.size < 3 || p[0] != 0 ||
                p[1] != 0 || p[2] != 1)
                continue;
            given.add(pictureCodingType(p, packet.size), packet.pts);
        }
    }
    reader_->seek(static_cast<int64_t>(resume), 0);
    return reached ? given.atKeyFrame() : std::nullopt;
}

uint64_t CKV3MediaFile::keyFrameBefore(uint64_t offset) const {
    CKV3ReadStream* s = reader_->find_stream(videoStream_);
    if (!s || !s->key_frame_index) return offset;
    const auto& entries = s->key_frame_index->entries;
    const uint64_t p = offset - reader_->data_start();
    auto below = std::lower_bound(entries.begin(), entries.end(), p,
                                  [](uint32_t e, uint64_t v) { return e < v; });
    if (below == entries.begin()) return offset;
    return reader_->data_start() + *(below - 1);
}

bool CKV3MediaFile::searchFrom(uint64_t begin, uint64_t targetOffset, int64_t relative,
                               int64_t* firstShown) {
    if (reader_->seek(static_cast<int64_t>(begin), 0) < 0) return false;
    ahead_.clear();
    restartAt(begin);

    // Decode every packet before the target's, so that the next read_frame gives the first
    // picture shown at or after the target. Pictures come out in display order: with
    // B-pictures that picture comes out only once a later packet has been read, and pictures
    // shown before the target may come out after its packet. What the search reads from the
    // target's packet on is kept for read_frame, in the order it came out; a picture shown
    // before the target is not.
    uint32_t ptsBeforeTarget = lastPts_;
    bool readBeforeTarget = ptsRead_;
    int pastTarget = 0;
    auto shown = [&](const MediaFramePtr& frame) {
        if (frame && frame->type == kFrameVideo)
            *firstShown = std::min<int64_t>(*firstShown, frame->pts);
    };
    while (pastTarget <= kMaxSkippedPackets) {
        const bool atTarget = reader_->current_packet_offset() >= targetOffset;
        if (!atTarget) {
            ptsBeforeTarget = lastPts_;
            readBeforeTarget = ptsRead_;
        }
        FrameOutcome outcome;
        // B-pictures shown before the target are not decoded: nothing is decoded from them.
        MediaFramePtr frame = readOneFrame(outcome, relative);
        // A search that ran out of memory finds nothing: the seek fails, and says why.
        if (outcome == FrameOutcome::kNoMemory) {
            readState_ = MediaReadState::kNoMemory;
            return false;
        }
        if (outcome == FrameOutcome::kFailed) {
            if (!atTarget) return false;
            // The end of the data: the picture the decoder kept back is the last one.
            if (packetResult_ == kPacketEnd && decoder_)
                frame = order_.flush(decoder_.get(), allocator_, format.width, format.height);
            shown(frame);
            if (frame && frame->pts >= relative) ahead_.push_back(std::move(frame));
            break;
        }
        shown(frame);
        if (!atTarget || !frame) {
            pastTarget += atTarget ? 1 : 0;
            continue;
        }
        ++pastTarget;
        if (frame->type != kFrameVideo) {
            ahead_.push_back(std::move(frame));
        } else if (frame->pts >= relative) {
            ahead_.push_back(std::move(frame));
            break;
        }
    }
    // The current time stays that of the last packet before the target, as if the search had
    // stopped there.
    lastPts_ = ptsBeforeTarget;
    ptsRead_ = readBeforeTarget;
    return true;
}

int CKV3MediaFile::seek_key_frame(int direction) {
    std::lock_guard lock(mutex_);
    if (direction < -2 || direction > 1) {
        trace_printf("unknown seek direction !!\n");
        return -1;
    }
    if (!reader_) return -1;
    CKV3ReadStream* s = reader_->find_stream(videoStream_);
    if (!s || !s->key_frame_index || s->key_frame_index->entries.empty()) return -1;
    const auto& entries = s->key_frame_index->entries;
    const uint64_t p = reader_->current_packet_offset() - reader_->data_start();

    uint64_t chosen;
    if (direction < 0) {
        // Entries strictly below p; at the start of the data there are none, and going back
        // from the start of the media finds nothing (it never wraps to the end).
        auto below = std::lower_bound(entries.begin(), entries.end(), p,
                                      [](uint32_t e, uint64_t v) { return e < v; });
        if (below == entries.begin()) return -1;
        auto last = below - 1;
        if (direction == -1) {
            if (last == entries.begin()) return -1;
            --last;
        }
        chosen = *last;
    } else {
        auto above = std::upper_bound(entries.begin(), entries.end(), p,
                                      [](uint64_t v, uint32_t e) { return v < e; });
        if (above == entries.end()) return -1;
        chosen = *above;
    }
    if (reader_->seek(static_cast<int64_t>(reader_->data_start() + chosen), 0) < 0) return -1;
    ahead_.clear();
    restartAt(reader_->data_start() + chosen);
    return 0;
}

bool CKV3MediaFile::is_eof() {
    std::lock_guard lock(mutex_);
    if (!reader_) return true;
    if (!ahead_.empty()) return false;
    return static_cast<uint64_t>(reader_->stream_offset()) ==
           reader_->data_start() + reader_->data_size();
}

bool CKV3MediaFile::is_seekable() {
    std::lock_guard lock(mutex_);
    return reader_ && reader_->is_indexed();
}

int CKV3MediaFile::get_error() {
    std::lock_guard lock(mutex_);
    return reader_ ? reader_->error_code() : -1;
}
