// Recordings whose streams carry B-pictures in open groups (ffmpeg's encoder with -bf 2 -g 12,
// also interlaced and with data partitioning, which the player decodes with libavcodec, and
// xvidcore's encoder, whose placeholders that are not coded the fixture writer keys as it
// keys intra pictures), decoded from anywhere but their first picture: after a seek to a key
// frame and to a time, in reverse play, from a recording cut at an intra picture, past a
// predicted picture cut short, and from a layer that wrongly says low delay. Every picture shown
// is named by comparing it with ffmpeg's decode of the whole stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/media/avcodec_driver.h"
#include "player/media/kv2_file.h"
#include "player/media/kv3_media_file.h"
#include "player/media/media_queue.h"
#include "player/media/mpeg4_decoder.h"
#include "player/media/mpeg4_media_file.h"
#include "player/media/play_clock.h"
#include "player/media/xvid_driver.h"
#include "player/tests/counting_driver.h"
#include "player/tests/fixtures.h"

namespace {

constexpr int kFirstPts = 40;  // the fixture writer's first packet time; 25 pictures a second

struct StreamCase {
    const char* name;
    const char* encoder;                         // ffmpeg's -c:v
    const char* options = "-bf 2 -g 12 -q:v 3";  // the encoder's
    // The scene: ffmpeg's test pattern, or a still black scene with a white box moving
    // `boxStep` pixels a picture (a fixed camera, one thing moving).
    bool stillBox = false;
    int width = 176;
    int height = 144;
    int pictures = 50;
    int boxStep = 2;
    // Each picture shown is at least this close to ffmpeg's (dB); 0: named at 35 dB.
    double psnrFloor = 0;
    // The fewest pictures ffmpeg's encoder keeps (0: three quarters); xvidcore's leaves out
    // a long run of B-pictures it still held at the end.
    int leastKept = 0;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

using fixtures::ffmpegPictures;
using fixtures::hasEncoder;
using fixtures::quote;

// Where each picture unit (start code 00 00 01 B6) of a stream begins, and its coding type.
struct Unit {
    size_t at;
    int type;  // 0 intra, 1 predicted, 2 bidirectional, 3 sprite
};
std::vector<Unit> pictureUnits(const std::vector<uint8_t>& s) {
    std::vector<Unit> units;
    for (size_t i = 0; i + 4 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB6)
            units.push_back({i, s[i + 4] >> 6});
    return units;
}

// The position of the n-th (from 0) occurrence of 00 00 01 `code`.
size_t startCode(const std::vector<uint8_t>& s, uint8_t code, int n) {
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == code && n-- == 0) return i;
    return s.size();
}

struct TimeJump;

class BPictureRecordings : public ::testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override {
        const StreamCase& c = GetParam();
        if (!fixtures::hasFfmpeg()) GTEST_SKIP() << "no ffmpeg";
        if (!hasEncoder(c.encoder)) GTEST_SKIP() << "ffmpeg has no " << c.encoder << " encoder";
        picture_ = size_t(c.width) * size_t(c.height) * 3 / 2;
        dir_ = fixtures::scratch(std::string("b-pictures-") + c.name);
        stream_ = dir_ + "/stream.m4v";
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string scene =
            c.stillBox ? "-filter_complex \"color=black:s=" + size +
                             ":r=25[bg];color=white:s=16x16:r=25[box];[bg][box]overlay="
                             "x='" +
                             std::to_string(c.boxStep) +
                             "*n':y=" + std::to_string(c.height / 2 - 8) + ":shortest=1\""
                       : "-f lavfi -i testsrc2=size=" + size + ":rate=25";
        // The stream and ffmpeg's decode of it are made once for every test of the case.
        const std::string encode = "ffmpeg -nostdin -hide_banner -loglevel error -y " + scene +
                                   " -frames:v " + std::to_string(c.pictures) + " -c:v " +
                                   c.encoder + " " + c.options + " -f m4v ";
        const std::string made = fixtures::madeOnce(
            std::string("b-pictures-") + c.name, encode, [&](const std::string& folder) {
                return fixtures::encodeWithReference(encode, folder + "/stream.m4v",
                                                     folder + "/reference.yuv");
            });
        ASSERT_FALSE(made.empty()) << encode;
        std::filesystem::copy_file(made + "/stream.m4v", stream_,
                                   std::filesystem::copy_options::overwrite_existing);
        reference_ = fixtures::readBytes(made + "/reference.yuv");
        ASSERT_EQ(reference_.size() % picture_, 0u);
        // xvidcore's encoder, through ffmpeg, leaves out the pictures it still held back at the
        // end (one, or a long run of B-pictures).
        count_ = int(reference_.size() / picture_);
        ASSERT_GE(count_, c.leastKept ? c.leastKept : c.pictures * 3 / 4);
    }

    // The index of ffmpeg's picture this one is, or -1. A test names the same pictures over and
    // over (every seek reads on to the end): each distinct picture is compared once.
    int name(const media_frame& f) const { return name(f.data.get()); }
    int name(const uint8_t* picture) const {
        std::string bytes(reinterpret_cast<const char*>(picture), picture_);
        const auto [known, added] = names_.try_emplace(std::move(bytes), -1);
        if (added) {
            known->second = GetParam().stillBox ? nameStill(picture) : nameMoving(picture);
            if (known->second >= 0) {
                EXPECT_GE(psnrTo(picture, known->second), GetParam().psnrFloor)
                    << "picture " << known->second;
            }
        }
        return known->second;
    }
    // A moving scene's picture: ffmpeg's closest one, when it is 35 dB or more from this one.
    int nameMoving(const uint8_t* f) const {
        int best = -1;
        double bestPsnr = 35.0;
        for (int i = 0; i < count_; ++i) {
            const double p = psnrTo(f, i);
            if (p >= bestPsnr) {
                best = i;
                bestPsnr = p;
            }
        }
        return best;
    }
    double psnrTo(const uint8_t* f, int i) const {
        return fixtures::psnr(f, reference_.data() + size_t(i) * picture_, picture_);
    }

    // The luma column sums of a picture: where the box stands.
    std::vector<int> columns(const uint8_t* picture) const {
        std::vector<int> sums(size_t(GetParam().width), 0);
        for (int y = 0; y < GetParam().height; ++y)
            for (int x = 0; x < GetParam().width; ++x)
                sums[size_t(x)] += picture[size_t(y) * size_t(GetParam().width) + size_t(x)];
        return sums;
    }
    // A still scene's pictures differ only where the box moved: the candidate is ffmpeg's
    // picture whose columns are closest, and it is the one when it is 35 dB or more from this
    // one and closer than the pictures before and after it.
    int nameStill(const uint8_t* f) const {
        if (columns_.empty())
            for (int i = 0; i < count_; ++i)
                columns_.push_back(columns(reference_.data() + size_t(i) * picture_));
        const std::vector<int> mine = columns(f);
        int best = 0;
        long bestDistance = LONG_MAX;
        for (int i = 0; i < count_; ++i) {
            long distance = 0;
            for (size_t x = 0; x < mine.size(); ++x)
                distance += std::labs(long(mine[x]) - long(columns_[size_t(i)][x]));
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        const double p = psnrTo(f, best);
        if (p < 35.0) return -1;
        for (int neighbour : {best - 1, best + 1})
            if (neighbour >= 0 && neighbour < count_ && psnrTo(f, neighbour) >= p) return -1;
        return best;
    }

    // Reverse play through the media queue from where `media` stands: the names of the
    // pictures it shows (and their times, when asked).
    // With ranDry, refills after every take as the engine's reader does after a tick
    // (reading the group before while one is shown), and counts the takes that left the lists
    // empty before the start was read.
    std::vector<int> reverseNames(CFrameAllocator& allocator, CMediaFile& media,
                                  std::vector<int>* times = nullptr, int* ranDry = nullptr,
                                  std::vector<int64_t>* positions = nullptr) const {
        CMediaQueue queue(allocator);
        queue.Attach(&media);
        queue.SetAcceptAudio(false);
        queue.SetDirection(1);
        std::vector<int> names;
        for (int guard = 0; guard < 10000; ++guard) {
            MediaFramePtr f;
            int delay = 0;
            // Backward, a target far ahead makes nothing due: each take hands out the head.
            const int r = queue.TakeVideo(&f, &delay, 1000000000);
            if (ranDry) {
                if (r == kQueueOk && queue.VideoCount() == 0 && !queue.end_of_media()) ++*ranDry;
                queue.Refill();
            }
            if (r == kQueueEnd) break;
            if (r == kQueueUnderrun) {
                queue.Refill();
                continue;
            }
            names.push_back(name(*f));
            if (times) times->push_back(f->pts);
            if (positions) positions->push_back(f->position);
        }
        return names;
    }

    // A time of each picture (seconds, pts) of a play from the start, which shows them in
    // order; it stops at a picture out of order (the caller checks that it gave them all).
    template <typename Time>
    std::vector<int> playTimes(CMediaFile& media, Time time) const {
        std::vector<int> times;
        while (MediaFramePtr f = media.read_frame()) {
            EXPECT_EQ(name(*f), int(times.size()));
            if (name(*f) != int(times.size())) break;
            times.push_back(time(*f));
        }
        return times;
    }

    // The names of the pictures read from here to the end (at most `most`).
    std::vector<int> readNames(CMediaFile& media, size_t most = SIZE_MAX) const {
        std::vector<int> names;
        for (int reads = 0; reads < 10000 && names.size() < most; ++reads) {
            MediaFramePtr f = media.read_frame();
            if (!f) {
                if (media.read_state() == MediaReadState::kSkipping) continue;
                break;
            }
            if (f->type == kFrameVideo) names.push_back(name(*f));
        }
        return names;
    }

    // A KV3 recording `withSound` also carries sound packets, interleaved by time. `variant`
    // names a recording written with the writer's `extra` options.
    std::string recording(const std::string& m4v, const std::string& kind, bool withSound = false,
                          const std::string& variant = "",
                          const std::vector<std::string>& extra = {}) const {
        const std::string out =
            m4v.substr(0, m4v.rfind('.')) + variant + (withSound ? "-sound." : ".") + kind;
        std::vector<std::string> options;
        if (kind == "kv3")
            options = {"--audio",  withSound ? "pcm16" : "none",
                       "--width",  std::to_string(GetParam().width),
                       "--height", std::to_string(GetParam().height)};
        options.insert(options.end(), extra.begin(), extra.end());
        EXPECT_TRUE(fixtures::recording(kind, m4v, out, options));
        return out;
    }

    // A recording of the stream whose times jump (the table below).
    std::string jumpRecording(const std::string& kind, const TimeJump& jump) const;

    // A variant of the stream written beside it.
    std::string variant(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = dir_ + "/" + name + ".m4v";
        fixtures::writeBytes(path, bytes);
        return path;
    }

    // What reached the decoding library while a file was played against a clock.
    struct Played {
        std::vector<int> names;      // of the pictures shown, in order
        std::vector<int> times;      // theirs
        std::vector<int64_t> plays;  // the times the queue hands them out by
        int pictures = 0;            // pictures the library decoded
        int bPictures = 0;           // B-pictures among them
        int references() const { return pictures - bPictures; }
    };
    // A decoder whose library (libavcodec for the layers it decodes, else xvidcore) tells
    // `decoded` of every picture handed to it.
    mpeg4_decoder* countedDecoder(std::function<void(int codingType)> decoded) const;

    // How a file is played against a clock: the direction, and a machine that decodes a
    // picture in costMs of media time while the clock has not reached slowUntil (in the play's
    // direction), which falls behind when that is more than a picture's interval. Reverse play
    // starts after the first readFirst pictures were read.
    struct Machine {
        int direction = 0;
        int costMs = 0;
        int64_t slowUntil = 0;
        size_t readFirst = 0;
    };
    // Plays a file through the media queue as the engine does, against a play clock that
    // stands at the play position: after each take it moves on to the next picture's due
    // time, and while the machine is slow each picture the library decodes moves it on by the
    // machine's cost.
    Played playAgainstClock(
        const std::function<std::unique_ptr<CMediaFile>(CFrameAllocator&)>& make,
        const std::string& path, const Machine& machine) const;

    // Reverse play from the fifth picture before the end: every picture before it is shown once,
    // in reverse file order (checked). What it played.
    Played playBackwardWhole(
        const std::function<std::unique_ptr<CMediaFile>(CFrameAllocator&)>& make,
        const std::string& path) const;

    // The checks both kinds of stream share (below).
    void seeksToKeyFrames();
    void seeksToTimes();
    void kv2SeeksToSeconds();
    void playsBackward();
    void readsAheadBackward();
    void expectEveryOtherTimeKept(const std::string& cutShort, int missing,
                                  const std::map<int, int>& timeOf);

    std::string dir_, stream_;
    std::vector<uint8_t> reference_;
    size_t picture_ = 0;                                  // bytes
    int count_ = 0;                                       // ffmpeg's pictures
    mutable std::vector<std::vector<int>> columns_;       // of ffmpeg's pictures
    mutable std::unordered_map<std::string, int> names_;  // of the pictures named so far
};

// A fixed camera's still scene with one thing moving, in one long group: the B-pictures hold
// almost no bits (a macroblock is skipped where the later reference skipped it, the box's are
// direct ones), and every one of them shows the box where ffmpeg shows it, however playback
// got there.
class StillSceneRecordings : public BPictureRecordings {};

// Tests that tell pictures apart by their units' headers, which xvidcore's placeholders would
// need their time fields read for: they run on ffmpeg's streams only (xvidcore decodes the first,
// libavcodec the interlaced and the partitioned one), and skip the others before the stream is
// made.
class FfmpegStreamRecordings : public BPictureRecordings {
protected:
    void SetUp() override {
        if (std::string(GetParam().name).rfind("ffmpeg", 0) != 0)
            GTEST_SKIP() << "ffmpeg's streams only";
        BPictureRecordings::SetUp();
    }
};

// Tests of runs of 16 B-pictures: the other still scenes are skipped before their stream is made.
class SixteenBPictureRecordings : public StillSceneRecordings {
protected:
    void SetUp() override {
        if (std::string(GetParam().options).find("-bf 16") == std::string::npos)
            GTEST_SKIP() << "runs of 16 only";
        StillSceneRecordings::SetUp();
    }
};

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

using MediaFactory = std::function<std::unique_ptr<CMediaFile>(CFrameAllocator&)>;
struct Container {
    const char* kind;
    MediaFactory make;
};
const Container kContainers[] = {
    {"kv3", [](CFrameAllocator& a) { return std::make_unique<CKV3MediaFile>(a); }},
    {"kv2", [](CFrameAllocator& a) { return std::make_unique<CKV2File>(a); }},
};

// After a seek to a key frame, back or forward, from anywhere in the file: nothing decoded
// before the seek shows, no B-picture is decoded from a reference before the key frame, and
// every picture from the first one shown to the end comes once, in order.
void BPictureRecordings::seeksToKeyFrames() {
    for (const Container& c : kContainers) {
        const std::string path = recording(stream_, c.kind);
        for (int direction : {-2, -1, 1}) {
            for (size_t readFirst : {5u, 17u, 30u}) {
                SCOPED_TRACE(std::string(c.kind) + " direction " + std::to_string(direction) +
                             " after " + std::to_string(readFirst));
                CFrameAllocator allocator(FrameMemory::kGuarded);
                std::unique_ptr<CMediaFile> media = c.make(allocator);
                ASSERT_TRUE(media->open(path.c_str()));
                ASSERT_EQ(readNames(*media, readFirst).size(), readFirst);
                if (media->seek_key_frame(direction) != 0) continue;  // none that way
                const std::vector<int> names = readNames(*media);
                ASSERT_FALSE(names.empty());
                EXPECT_EQ(names, range(names.front(), count_ - 1));
            }
        }
    }
}
TEST_P(BPictureRecordings, AfterASeekToAKeyFrameEveryPictureIsRight) { seeksToKeyFrames(); }
TEST_P(StillSceneRecordings, AfterASeekToAKeyFrameEveryPictureIsRight) { seeksToKeyFrames(); }

// A seek to a time gives first the picture shown at that time, or the first after it, as in a
// recording without B-pictures; reading on from it gives the pictures after it.
void BPictureRecordings::seeksToTimes() {
    const std::string path = recording(stream_, "kv3");
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(path.c_str()));
    // When each picture is shown, from a play from the start.
    const std::vector<int> shownAt = playTimes(media, [](const media_frame& f) { return f.pts; });
    ASSERT_EQ(int(shownAt.size()), count_);
    int startSec = 0, startUsec = 0;
    ASSERT_EQ(media.get_start_time(&startSec, &startUsec), 0);
    const int64_t base = int64_t(startSec) * 1000 + startUsec / 1000 - kFirstPts;
    for (int target : {40, 120, 130, 440, 480, 500, 520, 1000, 1210, shownAt.back()}) {
        SCOPED_TRACE("target pts " + std::to_string(target));
        const int64_t t = base + target;
        ASSERT_EQ(media.seek(static_cast<int>(t / 1000), static_cast<int>(t % 1000) * 1000), 0);
        const int first =
            int(std::lower_bound(shownAt.begin(), shownAt.end(), target) - shownAt.begin());
        MediaFramePtr f = media.read_frame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->pts, shownAt[first]);
        EXPECT_EQ(name(*f), first);
        const std::vector<int> next = readNames(media, 3);
        EXPECT_EQ(next, range(first + 1, std::min(first + 3, count_ - 1)));
    }
}
TEST_P(BPictureRecordings, ASeekToATimeGivesThePictureShownAtIt) { seeksToTimes(); }
TEST_P(StillSceneRecordings, ASeekToATimeGivesThePictureShownAtIt) { seeksToTimes(); }

// A KV2 recording seeks to whole seconds: the first picture shown in that second comes next, as
// in a recording without B-pictures, whatever key frame it starts from (a seek that freed the
// picture it reached gave the one after it, and at the last picture none).
// The B-pictures of the records before the target second are never decoded (the seek reads
// them only to reach it): of those the seek reads, at most the first one or two of the target
// second reach the library.
void BPictureRecordings::kv2SeeksToSeconds() {
    const std::string path = recording(stream_, "kv2");
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File media(allocator);
    int bDecoded = 0;
    media.set_decoder_maker(
        [&] { return countedDecoder([&](int codingType) { bDecoded += codingType == 2; }); });
    ASSERT_TRUE(media.open(path.c_str()));
    const std::vector<int> second = playTimes(media, [](const media_frame& f) { return f.sec; });
    ASSERT_EQ(int(second.size()), count_);
    const int target = second.front() + 1;
    const int first = int(std::lower_bound(second.begin(), second.end(), target) - second.begin());
    ASSERT_LT(first + 1, count_);
    bDecoded = 0;
    ASSERT_EQ(media.seek(target, 0), 0);
    EXPECT_LE(bDecoded, 2);
    EXPECT_EQ(readNames(media, 3), range(first, first + 2));
}
TEST_P(BPictureRecordings, AKv2SeekToASecondGivesTheFirstPictureOfIt) { kv2SeeksToSeconds(); }
TEST_P(StillSceneRecordings, AKv2SeekToASecondGivesTheFirstPictureOfIt) { kv2SeeksToSeconds(); }

// xvidcore's encoder at its coarsest (-q:v 31, a key frame every 50) writes a placeholder that
// is not coded, with intra type bits, behind the B-pictures that follow an intra picture, and the
// fixture writer keys it. A KV2 seek to a second behind such a key frame starts a key frame
// earlier, as the KV3 seek does: it gives the first picture shown in that second, as from
// anywhere else, and lands on the picture the KV3 seek of the same stream to the same time from
// its start lands on. (A seek that freed the picture it reached gave the one after it, and at
// the last picture none.)
class KeyedPlaceholderRecordings : public BPictureRecordings {};
TEST_P(KeyedPlaceholderRecordings, AKv2SeekLandsWhereTheKv3SeekOfTheStreamLands) {
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV2File kv2(allocator);
    CKV3MediaFile kv3(allocator);
    ASSERT_TRUE(kv2.open(recording(stream_, "kv2").c_str()));
    ASSERT_TRUE(kv3.open(recording(stream_, "kv3").c_str()));
    const std::vector<int> second = playTimes(kv2, [](const media_frame& f) { return f.sec; });
    ASSERT_EQ(int(second.size()), count_);
    int kv3Start = 0, kv3StartUsec = 0;
    ASSERT_EQ(kv3.get_start_time(&kv3Start, &kv3StartUsec), 0);
    for (int target = second.front() + 1; target <= second.front() + 5; ++target) {
        SCOPED_TRACE("second " + std::to_string(target - second.front()));
        const int first =
            int(std::lower_bound(second.begin(), second.end(), target) - second.begin());
        ASSERT_EQ(kv2.seek(target, 0), 0);
        MediaFramePtr landed = kv2.read_frame();
        ASSERT_TRUE(landed);
        EXPECT_EQ(name(*landed), first);
        // The same time from the start of each file, as the player seeks.
        ASSERT_EQ(kv3.seek(kv3Start + (target - second.front()), kv3StartUsec), 0);
        MediaFramePtr expected = kv3.read_frame();
        ASSERT_TRUE(expected);
        // The same picture (the fixture's KV3 file gives each picture a time one interval later
        // than the KV2 file does, so their pts differ).
        EXPECT_EQ(name(*landed), name(*expected));
    }
}

mpeg4_decoder* BPictureRecordings::countedDecoder(std::function<void(int)> decoded) const {
    const std::string options = GetParam().options;
    std::unique_ptr<Mpeg4Driver> library;
    if (options.find("+ilme") != std::string::npos ||
        options.find("data_partitioning") != std::string::npos)
        library = AvcodecDriver::create();
    else
        library = makeXvidDriver();
    return mpeg4_decoder_create_with(
        std::make_unique<CountingDriver>(std::move(library), std::move(decoded)));
}

BPictureRecordings::Played BPictureRecordings::playAgainstClock(const MediaFactory& make,
                                                                const std::string& path,
                                                                const Machine& machine) const {
    Played played;
    CFrameAllocator allocator(FrameMemory::kGuarded);
    PlayClock clock;
    const bool forward = machine.direction == 0;
    int64_t position = 0;
    bool counting = false;  // the pictures read before reverse play starts are not counted
    const auto stand = [&] {
        clock.run(position, PlayClock::Clock::now(), 0.0, machine.direction);
    };
    std::unique_ptr<CMediaFile> media = make(allocator);
    media->set_decoder_maker([&] {
        return countedDecoder([&](int codingType) {
            if (!counting) return;
            ++played.pictures;
            played.bPictures += codingType == 2;
            if (forward ? position < machine.slowUntil : position > machine.slowUntil) {
                position += forward ? machine.costMs : -machine.costMs;
                stand();
            }
        });
    });
    EXPECT_TRUE(media->open(path.c_str()));
    // Reverse play starts from the last picture read, as the engine's from the one on screen.
    for (size_t read = 0; read < machine.readFirst;) {
        MediaFramePtr f = media->read_frame();
        if (!f && media->read_state() == MediaReadState::kSkipping) continue;
        EXPECT_TRUE(f);
        if (!f) break;
        position = f->pts;
        ++read;
    }
    stand();
    counting = true;
    CMediaQueue queue(allocator);
    queue.SetPlayClock(&clock);
    queue.Attach(media.get());
    queue.SetAcceptAudio(false);
    queue.SetDirection(machine.direction);
    for (int guard = 0; guard < 100000; ++guard) {
        MediaFramePtr f;
        int delay = 0;
        const int r = queue.TakeVideo(&f, &delay, position);
        if (r == kQueueEnd) break;
        // The engine's tick: it shows the frame, arms its timer for the next one's time (an
        // under-run tries again at once) and refills; a refill that takes longer than that
        // delays the next tick.
        int step = 1;
        if (r == kQueueOk) {
            played.names.push_back(name(*f));
            played.times.push_back(f->pts);
            played.plays.push_back(f->play);
            step = std::max(delay, 1);
        }
        // Backward the clock runs on below 0, as the engine's does: the play times of the run
        // before a jump back of the recording's times lie below those of the run after it.
        const int64_t next = forward ? position + step : position - step;
        queue.Refill();
        position = forward ? std::max(position, next) : std::min(position, next);
        stand();
    }
    return played;
}

BPictureRecordings::Played BPictureRecordings::playBackwardWhole(const MediaFactory& make,
                                                                 const std::string& path) const {
    const size_t readFirst = size_t(count_) - 5;
    Played backward = playAgainstClock(make, path, {.direction = 1, .readFirst = readFirst});
    std::vector<int> expected = range(0, int(readFirst) - 1);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(backward.names, expected) << "backward";
    return backward;
}

// Reverse play from the last pictures reaches the start, showing every picture once, newest
// first: each group's own pictures and the B-pictures in front of it that need the group
// before, whatever packets carry the key flag (xvidcore's placeholders are keyed).
void BPictureRecordings::playsBackward() {
    for (const Container& c : kContainers) {
        SCOPED_TRACE(c.kind);
        const std::string path = recording(stream_, c.kind);
        CFrameAllocator allocator(FrameMemory::kGuarded);
        std::unique_ptr<CMediaFile> media = c.make(allocator);
        ASSERT_TRUE(media->open(path.c_str()));
        const size_t readFirst = size_t(count_) - 5;
        ASSERT_EQ(readNames(*media, readFirst).size(), readFirst);
        const std::vector<int> names = reverseNames(allocator, *media);
        ASSERT_FALSE(names.empty());
        std::vector<int> expected = range(0, names.front());
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_GE(names.front(), int(readFirst) - 2);
    }
}
TEST_P(BPictureRecordings, ReversePlayShowsEveryPictureDownToTheFirst) { playsBackward(); }

// Refilled after every take, as the engine's reader refills, the queue reads the group before
// while one is shown, also past groups that show nothing (behind xvidcore's keyed
// placeholders): no take leaves the lists empty on the way to the first picture.
void BPictureRecordings::readsAheadBackward() {
    const std::string path = recording(stream_, "kv3");
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(path.c_str()));
    const size_t readFirst = size_t(count_) - 5;
    ASSERT_EQ(readNames(media, readFirst).size(), readFirst);
    int ranDry = 0;
    const std::vector<int> names = reverseNames(allocator, media, nullptr, &ranDry);
    ASSERT_FALSE(names.empty());
    std::vector<int> expected = range(0, names.front());
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ranDry, 0);
}
TEST_P(BPictureRecordings, ReversePlayReadingAheadNeverRunsDry) { readsAheadBackward(); }

// The same with sound in the recording (reverse play plays none): a sound packet read before
// the first picture a pass shows is no picture of it, so the pass before still shows the
// B-pictures in front of that group's intra picture (with sound's time as the stop point,
// every such pair was lost).
TEST_P(BPictureRecordings, ReversePlayOfARecordingWithSoundShowsEveryPicture) {
    const std::string path = recording(stream_, "kv3", true);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(path.c_str()));
    ASSERT_TRUE(media.format.flags & kMediaHasAudio);
    const size_t readFirst = size_t(count_) - 5;
    ASSERT_EQ(readNames(media, readFirst).size(), readFirst);
    const std::vector<int> names = reverseNames(allocator, media);
    ASSERT_FALSE(names.empty());
    std::vector<int> expected = range(0, names.front());
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_GE(names.front(), int(readFirst) - 2);
}
TEST_P(StillSceneRecordings, ReversePlayShowsEveryPictureDownToTheFirst) { playsBackward(); }

// A recording cut at an intra picture whose group is open (as one cut from a live stream
// starts): the B-pictures in front of it, whose earlier reference is not in the file, are
// passed over, and every picture from the intra picture on is shown, as ffmpeg shows them.
TEST_P(BPictureRecordings, ARecordingCutAtAnOpenGroupStartsAtItsIntraPicture) {
    const std::vector<uint8_t> whole = fixtures::readBytes(stream_);
    const size_t second = startCode(whole, 0xB0, 1);  // the second sequence header
    ASSERT_LT(second, whole.size());
    const std::string cut =
        variant("cut", std::vector<uint8_t>(whole.begin() + long(second), whole.end()));
    const std::vector<uint8_t> cutReference = ffmpegPictures(cut);
    ASSERT_GT(cutReference.size() / picture_, 20u);
    // ffmpeg's first picture of the cut recording is its intra picture. (In an interlaced layer
    // libavcodec, fed the B-pictures in front of it, then passes over the other B-pictures of
    // that group too; the player never hands those leading ones over, and shows them all.)
    const int firstShown = name(cutReference.data());
    ASSERT_GE(firstShown, 0);

    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile raw(allocator);
    ASSERT_TRUE(raw.open(cut.c_str()));
    EXPECT_EQ(readNames(raw), range(firstShown, count_ - 1)) << "raw";
    for (const Container& c : kContainers) {
        std::unique_ptr<CMediaFile> media = c.make(allocator);
        ASSERT_TRUE(media->open(recording(cut, c.kind).c_str()));
        EXPECT_EQ(readNames(*media), range(firstShown, count_ - 1)) << c.kind;
    }
}

// The display index of each picture unit: a reference picture is shown after the B-pictures
// that follow it in the stream.
std::vector<int> displayIndices(const std::vector<Unit>& units) {
    std::vector<int> shown(units.size(), -1);
    int next = 0;
    int waiting = -1;  // the reference picture not shown yet
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i].type == 2) {
            shown[i] = next++;
            continue;
        }
        if (waiting >= 0) shown[size_t(waiting)] = next++;
        waiting = int(i);
    }
    if (waiting >= 0) shown[size_t(waiting)] = next++;
    return shown;
}

// A predicted picture cut short (its unit ends half-way): that picture is not shown, and the
// reference picture before it, which the call that read the damaged one hands back, is shown
// intact. The pictures decoded from the damaged one come as they come (a B-picture whose bits
// are read by the damaged picture's macroblock modes may be cut short itself); from the next
// intra picture on every picture is right again.
TEST_P(FfmpegStreamRecordings, APictureCutShortIsTheOneNotShown) {
    const std::vector<uint8_t> whole = fixtures::readBytes(stream_);
    const std::vector<Unit> units = pictureUnits(whole);
    const std::vector<int> display = displayIndices(units);
    // The second predicted picture of the second group.
    size_t damaged = 0;
    int predicted = 0, intra = 0;
    for (size_t i = 0; i < units.size() && !damaged; ++i) {
        intra += units[i].type == 0;
        if (intra == 2 && units[i].type == 1 && ++predicted == 2) damaged = i;
    }
    ASSERT_GT(damaged, 0u);
    ASSERT_LT(damaged + 1, units.size());
    size_t before = damaged;  // the reference picture before it
    while (units[--before].type == 2) {
    }
    size_t next = damaged;  // the intra picture after it
    while (units[++next].type != 0) {
    }
    const size_t end = units[damaged + 1].at;
    const size_t half = units[damaged].at + (end - units[damaged].at) / 2;
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(half));
    bytes.insert(bytes.end(), whole.begin() + long(end), whole.end());
    const std::string cutShort = variant("cut-short", bytes);

    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile raw(allocator);
    ASSERT_TRUE(raw.open(cutShort.c_str()));
    CKV3MediaFile kv3(allocator);
    ASSERT_TRUE(kv3.open(recording(cutShort, "kv3").c_str()));
    for (CMediaFile* media : {static_cast<CMediaFile*>(&raw), static_cast<CMediaFile*>(&kv3)}) {
        const std::vector<int> names = readNames(*media);
        SCOPED_TRACE(::testing::PrintToString(names));
        EXPECT_EQ(std::count(names.begin(), names.end(), display[damaged]), 0);
        // Up to the intact reference picture, every picture in order.
        const auto intact = std::find(names.begin(), names.end(), display[before]);
        ASSERT_NE(intact, names.end());
        EXPECT_EQ(std::vector<int>(names.begin(), intact + 1), range(0, display[before]));
        // From the next intra picture on, every picture in order again.
        const auto healed = std::find(intact, names.end(), display[next]);
        ASSERT_NE(healed, names.end());
        EXPECT_EQ(std::vector<int>(healed, names.end()), range(display[next], count_ - 1));
        // In between, a picture fewer than the intact stream shows there, at most.
        EXPECT_LE(healed - intact - 1, display[next] - display[before] - 2);
    }
}

// A layer whose header says low delay while the stream carries B-pictures (a malformed
// stream): its B-pictures are refused, and every other picture is shown once, in order.
TEST_P(FfmpegStreamRecordings, BPicturesOfALowDelayLayerAreRefused) {
    std::vector<uint8_t> bytes = fixtures::readBytes(stream_);
    // Set the low-delay bit of every layer header: after the random-access bit, the type (8),
    // the identifier flag (1, then 7 bits when set), the aspect ratio (4) and the control
    // parameters flag come the chroma format (2) and the low-delay bit.
    int layers = 0;
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 ||
            (bytes[i + 3] & 0xF0) != 0x20)
            continue;
        auto bit = [&](size_t n) { return (bytes[i + 4 + n / 8] >> (7 - n % 8)) & 1; };
        size_t n = 1 + 8;
        n += bit(n) ? 1 + 7 : 1;
        ASSERT_NE((bytes[i + 4 + n / 8] >> (7 - n % 8)) & 1, 15) << "extended aspect ratio";
        n += 4;
        ASSERT_EQ(bit(n), 1) << "the layer has its control parameters";
        n += 1 + 2;
        bytes[i + 4 + n / 8] |= uint8_t(0x80 >> (n % 8));
        ++layers;
    }
    ASSERT_GT(layers, 0);
    const std::string lowDelay = variant("low-delay", bytes);

    // The display index of every intra and predicted picture.
    const std::vector<Unit> units = pictureUnits(bytes);
    const std::vector<int> display = displayIndices(units);
    std::vector<int> references;
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i].type != 2) references.push_back(display[i]);
    std::sort(references.begin(), references.end());
    ASSERT_EQ(units.size(), size_t(GetParam().pictures));
    ASSERT_LT(references.size(), size_t(GetParam().pictures));

    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile raw(allocator);
    ASSERT_TRUE(raw.open(lowDelay.c_str()));
    EXPECT_EQ(readNames(raw), references) << "raw";
    CKV3MediaFile kv3(allocator);
    ASSERT_TRUE(kv3.open(recording(lowDelay, "kv3").c_str()));
    EXPECT_EQ(readNames(kv3), references) << "kv3";
}

// A B-picture cut short (the second of the B-pictures in front of the second group's intra
// picture, whose group is open) is not shown and takes its time with it: every other picture
// comes with the time it has in the intact recording, forward and in reverse play, and none
// comes twice. It is cut half-way through its data, and one byte into its header (the bits that
// say it is a B-picture are there, its time fields are cut off). In the layers libavcodec
// decodes, the one cut half-way is concealed by the library, and dropped as xvidcore's path
// drops it, while the intact B-pictures libavcodec conceals parts of (player/media/
// avcodec_driver.h) are shown.
TEST_P(FfmpegStreamRecordings, ALeadingBPictureCutShortKeepsEveryOtherTime) {
    const std::vector<uint8_t> whole = fixtures::readBytes(stream_);
    const std::vector<Unit> units = pictureUnits(whole);
    const std::vector<int> display = displayIndices(units);
    size_t damaged = 0;  // the second B-picture after the second intra picture
    for (size_t i = 0, intra = 0, b = 0; i < units.size() && !damaged; ++i) {
        intra += units[i].type == 0;
        if (intra == 2 && units[i].type == 2 && ++b == 2) damaged = i;
    }
    ASSERT_GT(damaged, 0u);
    ASSERT_EQ(units[damaged - 2].type, 0) << "an open group's leading B-pictures";
    const size_t end = units[damaged + 1].at;

    // Each picture's time in the intact recording.
    CFrameAllocator allocator(FrameMemory::kGuarded);
    std::map<int, int> timeOf;
    {
        CKV3MediaFile intact(allocator);
        ASSERT_TRUE(intact.open(recording(stream_, "kv3").c_str()));
        while (MediaFramePtr f = intact.read_frame()) timeOf[name(*f)] = f->pts;
        ASSERT_EQ(int(timeOf.size()), count_);
    }
    // Bytes kept from its start code on: half its unit, its start code and one header byte.
    std::vector<size_t> keeps = {(end - units[damaged].at) / 2, size_t(5)};
    if (std::string(GetParam().name).rfind("ffmpeg", 0) != 0) keeps.erase(keeps.begin());
    for (const size_t keep : keeps) {
        SCOPED_TRACE("kept " + std::to_string(keep) + " bytes");
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(units[damaged].at + keep));
        bytes.insert(bytes.end(), whole.begin() + long(end), whole.end());
        expectEveryOtherTimeKept(variant("leading-b-cut-short-" + std::to_string(keep), bytes),
                                 display[damaged], timeOf);
    }
}

// Forward and in reverse play, every picture but `missing` comes once, in order, with the
// time it has in the intact recording (`timeOf`).
void BPictureRecordings::expectEveryOtherTimeKept(const std::string& cutShort, int missing,
                                                  const std::map<int, int>& timeOf) {
    // -1 for a picture the intact recording does not show.
    auto timeOfName = [&](int name) {
        const auto it = timeOf.find(name);
        return it == timeOf.end() ? -1 : it->second;
    };
    CFrameAllocator allocator(FrameMemory::kGuarded);
    const std::string path = recording(cutShort, "kv3");
    std::vector<int> expected = range(0, count_ - 1);
    expected.erase(expected.begin() + missing);
    CKV3MediaFile media(allocator);
    ASSERT_TRUE(media.open(path.c_str()));
    std::vector<int> forward;
    while (MediaFramePtr f = media.read_frame()) {
        forward.push_back(name(*f));
        EXPECT_EQ(f->pts, timeOfName(forward.back())) << "picture " << forward.back() << " forward";
    }
    EXPECT_EQ(forward, expected);
    // Backward from near the end down to the first picture.
    CKV3MediaFile again(allocator);
    ASSERT_TRUE(again.open(path.c_str()));
    ASSERT_EQ(readNames(again, expected.size() - 5).size(), expected.size() - 5);
    std::vector<int> times;
    std::vector<int> backward = reverseNames(allocator, again, &times);
    for (size_t i = 0; i < backward.size(); ++i)
        EXPECT_EQ(times[i], timeOfName(backward[i])) << "picture " << backward[i] << " backward";
    std::reverse(backward.begin(), backward.end());
    ASSERT_GE(backward.size(), expected.size() - 7);
    EXPECT_EQ(backward,
              std::vector<int>(expected.begin(), expected.begin() + long(backward.size())));
}

// Long runs of B-pictures (a run of 16 lengthened by copies of its last B-picture to 100 in a
// row): every one is shown (the copies as the picture they copy), and the pictures after them
// come as ffmpeg shows the stream without the copies.
// The stream with its first run of 16 B-pictures lengthened by `copies` copies of its last one.
std::vector<uint8_t> lengthenedRun(const std::vector<uint8_t>& whole, int copies) {
    const std::vector<Unit> units = pictureUnits(whole);
    size_t last = 0;  // the last B-picture of the first run
    while (last + 1 < units.size() && (units[last].type != 2 || units[last + 1].type == 2)) ++last;
    EXPECT_EQ(units[last].type, 2);
    EXPECT_EQ(units[last - 15].type, 2);
    const std::vector<uint8_t> copy(whole.begin() + long(units[last].at),
                                    whole.begin() + long(units[last + 1].at));
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(units[last + 1].at));
    for (int i = 0; i < copies; ++i) bytes.insert(bytes.end(), copy.begin(), copy.end());
    bytes.insert(bytes.end(), whole.begin() + long(units[last + 1].at), whole.end());
    return bytes;
}

TEST_P(SixteenBPictureRecordings, EveryBPictureOfALongRunIsShown) {
    const int copies = 100 - 16;
    const std::vector<uint8_t> bytes = lengthenedRun(fixtures::readBytes(stream_), copies);
    CFrameAllocator allocator(FrameMemory::kGuarded);
    CMpeg4MediaFile raw(allocator);
    ASSERT_TRUE(raw.open(variant("long-run", bytes).c_str()));
    const std::vector<int> names = readNames(raw);
    // Every picture once, in order, but the copied one, which comes once more for each copy:
    // the box moves in every picture, so only the copies repeat the picture before.
    std::vector<int> collapsed;
    for (const int n : names)
        if (collapsed.empty() || collapsed.back() != n) collapsed.push_back(n);
    const std::vector<int> expected = range(0, count_ - 1);
    EXPECT_EQ(collapsed, expected);
    EXPECT_EQ(names.size(), expected.size() + size_t(copies));
}

// A run of thousands of B-pictures that cost next to nothing to send (copies of a still
// scene's B-picture, a few bytes each, 33 ms apart) played by a machine that decodes a picture
// in 100 ms, or 45 ms, of media time, behind the clock throughout: about one picture is decoded
// per picture shown, and the B-pictures the clock has passed never reach the library. (Played
// as it is read, every one of them would be decoded, and the refills behind the clock would
// decode a window of them for each one shown.)
TEST_P(SixteenBPictureRecordings, AHostileRunPlayedBehindTheClockCostsAPicturePerPictureShown) {
    const int copies = 3000;
    const std::string path =
        variant("hostile-run", lengthenedRun(fixtures::readBytes(stream_), copies));
    // 100 ms: three pictures' time; 45 ms: a little over one (each picture decoded is due
    // already, and not late yet).
    for (const int costMs : {100, 45}) {
        SCOPED_TRACE(std::to_string(costMs) + " ms a picture");
        const Played played = playAgainstClock(
            [](CFrameAllocator& a) { return std::make_unique<CMpeg4MediaFile>(a); }, path,
            {.costMs = costMs, .slowUntil = INT64_MAX});
        ASSERT_FALSE(played.names.empty());
        EXPECT_TRUE(std::is_sorted(played.names.begin(), played.names.end()));
        EXPECT_EQ(std::count(played.names.begin(), played.names.end(), -1), 0);
        EXPECT_TRUE(std::is_sorted(played.times.begin(), played.times.end(), std::less_equal<>()));
        EXPECT_LE(played.pictures, int(played.names.size()) + 2);
        // The clock moves costMs a picture decoded: at most one picture per costMs of the
        // stream's span (33 ms a picture) reaches the library.
        EXPECT_LE(played.pictures, ((copies + count_) * 33 + int(PlayClock::kLateMs)) / costMs + 2);
    }
}

const Container kPlayedContainers[] = {
    kContainers[0],
    kContainers[1],
    {"raw", [](CFrameAllocator& a) { return std::make_unique<CMpeg4MediaFile>(a); }},
};

// Playback that keeps up shows every picture and passes over none. Playback held back (a
// machine that decodes a picture in 100 ms of media time, until the clock reaches 1 s) passes
// over the B-pictures the clock has passed before they reach the library, and decodes every
// reference picture: what it shows comes in order, each picture as ffmpeg shows it (nothing is
// decoded from a picture that was passed over), about one picture decoded per picture shown;
// once decoding keeps up again every picture is shown on time.
TEST_P(BPictureRecordings, PlaybackHeldBackPassesOverLateBPicturesOnly) {
    constexpr int kCostMs = 100;
    constexpr int64_t kSlowUntil = 1000;
    for (const Container& c : kPlayedContainers) {
        SCOPED_TRACE(c.kind);
        const std::string path =
            std::string(c.kind) == "raw" ? stream_ : recording(stream_, c.kind);
        const Played keepsUp = playAgainstClock(c.make, path, {});
        EXPECT_EQ(keepsUp.names, range(0, count_ - 1));
        std::map<int, int> timeOf;
        for (size_t i = 0; i < keepsUp.names.size(); ++i)
            timeOf[keepsUp.names[i]] = keepsUp.times[i];

        const Played behind =
            playAgainstClock(c.make, path, {.costMs = kCostMs, .slowUntil = kSlowUntil});
        ASSERT_FALSE(behind.names.empty());
        EXPECT_TRUE(std::is_sorted(behind.names.begin(), behind.names.end(), std::less_equal<>()))
            << "pictures out of order or twice";
        EXPECT_TRUE(std::is_sorted(behind.times.begin(), behind.times.end(), std::less_equal<>()))
            << "times out of order";
        for (size_t i = 0; i < behind.names.size(); ++i) {
            EXPECT_GE(behind.names[i], 0) << "shown picture " << i << " is none of ffmpeg's";
            if (behind.names[i] >= 0) {
                EXPECT_EQ(behind.times[i], timeOf[behind.names[i]]);
            }
        }
        EXPECT_EQ(behind.references(), keepsUp.references());
        EXPECT_LT(behind.bPictures, keepsUp.bPictures);
        EXPECT_LE(behind.pictures, int(behind.names.size()) + 2);
        // Caught up: every picture due once the machine keeps up again is shown.
        for (const auto& [picture, time] : timeOf) {
            if (time >= kSlowUntil + kCostMs + PlayClock::kLateMs) {
                EXPECT_NE(std::find(behind.names.begin(), behind.names.end(), picture),
                          behind.names.end())
                    << "picture " << picture << " at " << time << " not shown";
            }
        }
    }
}

// A recorder whose clock was set back or forward while it recorded: the times of the pictures
// after picture `after` (inside a group of pictures; of ffmpeg's streams, in file order, I10
// B11 B12 P13 B14 B15 P16 B17 B18 P19 B20 B21 I22 B23 B24 P25) jump by `jumpMs`. Playback that
// keeps up shows every picture once, in file order, across the jump, in both containers, at
// the stream's pace: the times shown fall back once at a jump back of more than a picture's
// interval (also where the B-pictures shown before a reference picture lie after the jump and
// its packet before it), and the times the queue hands the pictures out by step on by the
// stream's pace but at a jump forward, which stays a gap. Reverse play from the last pictures
// shows every picture once, in reverse file order. A jump back is no picture that is late,
// either way (backward, the B-pictures of the run before the jump, read while the clock stands
// at the run after it, are not passed over).
struct TimeJump {
    const char* name;
    int after;
    int jumpMs;
    int firstPts = kFirstPts;
    // How often the times shown fall back (-1: once at a jump back of more than a picture's
    // interval, else never).
    int falls = -1;
};
const TimeJump kTimeJumps[] = {
    {"back_600ms", 17, -600},
    {"back_one_picture", 17, -40},
    {"back_one_picture_at_an_intra_picture", 21, -40},
    {"back_in_front_of_a_group", 23, -2000, 4000},
    {"back_three_hours", 30, -3 * 3600 * 1000, 4 * 3600 * 1000},
    {"back_behind_a_predicted_picture", 16, -600},
    {"back_behind_an_intra_picture", 22, -1000, 4000},
    {"back_one_picture_behind_an_intra_picture", 22, -40, 4000},
    // The first B-picture shown in front of the intra picture takes the time of the picture
    // before it, as in a stream timed in display order: two times come twice, none falls back.
    {"back_two_pictures_behind_an_intra_picture", 22, -80, 4000, 0},
    {"back_three_pictures_behind_an_intra_picture", 22, -120, 4000},
    {"back_four_pictures_behind_an_intra_picture", 22, -160, 4000},
    {"forward_five_seconds", 17, 5000},
};

// The recording of the stream whose times jump as `jump` says (a KV2 file's times start at 0).
std::string BPictureRecordings::jumpRecording(const std::string& kind, const TimeJump& jump) const {
    std::vector<std::string> options = {"--gap-after", std::to_string(jump.after),
                                        "--gap-ms=" + std::to_string(jump.jumpMs)};
    if (kind == "kv3")
        options.insert(options.end(), {"--first-pts", std::to_string(jump.firstPts)});
    return recording(stream_, kind, false, std::string("-") + jump.name, options);
}

TEST_P(BPictureRecordings, PlaybackAcrossAJumpOfTheTimesShowsEveryPicture) {
    for (const TimeJump& jump : kTimeJumps) {
        for (const Container& c : kContainers) {
            SCOPED_TRACE(std::string(c.kind) + " " + jump.name);
            const std::string path = jumpRecording(c.kind, jump);
            const Played played = playAgainstClock(c.make, path, {});
            EXPECT_EQ(played.names, range(0, count_ - 1));
            int falls = 0, gaps = 0, flashes = 0;
            for (size_t i = 1; i < played.times.size(); ++i) {
                falls += played.times[i] < played.times[i - 1];
                // Past the stream's pace (xvidcore's placeholders take a picture's time too).
                gaps += played.plays[i] - played.plays[i - 1] > 200;
                // A picture that stands less than half the stream's pace is never seen (two
                // pictures of one time, the second placed a millisecond after the first).
                flashes += played.plays[i] - played.plays[i - 1] < 20;
            }
            EXPECT_EQ(falls, jump.falls >= 0     ? jump.falls
                             : jump.jumpMs < -40 ? 1
                                                 : 0)
                << "the times shown fall back";
            EXPECT_EQ(gaps, jump.jumpMs > 0 ? 1 : 0) << "steps past the stream's pace";
            EXPECT_EQ(flashes, 0) << "a picture that stands no picture's interval";
            const Played backward = playBackwardWhole(c.make, path);
            int backGaps = 0;
            for (size_t i = 1; i < backward.plays.size(); ++i)
                backGaps += backward.plays[i - 1] - backward.plays[i] > 200;
            EXPECT_EQ(backGaps, jump.jumpMs > 0 ? 1 : 0) << "backward steps past the stream's pace";
        }
    }
}

// Reverse play begun on a picture just after the jump (one or two pictures after it, as a user
// turns back right where the recorder's clock was set) shows every picture before it once, in
// reverse file order. The pictures before the jump, whose times lie above the clock, were placed
// on the reverse timeline at their own times, not below the picture on screen: their B-pictures
// were passed over as late (a jump back of a second after picture 10 showed 11 10 9 6 3 0).
TEST_P(BPictureRecordings, ReversePlayBegunJustAfterAJumpShowsEveryPictureBeforeIt) {
    for (const TimeJump& jump : kTimeJumps) {
        for (const Container& c : kContainers) {
            const std::string path = jumpRecording(c.kind, jump);
            for (const size_t readFirst : {size_t(jump.after) + 2, size_t(jump.after) + 3}) {
                SCOPED_TRACE(std::string(c.kind) + " " + jump.name + ", from picture " +
                             std::to_string(readFirst - 1));
                const Played backward =
                    playAgainstClock(c.make, path, {.direction = 1, .readFirst = readFirst});
                std::vector<int> expected = range(0, int(readFirst) - 1);
                std::reverse(expected.begin(), expected.end());
                EXPECT_EQ(backward.names, expected);
            }
        }
    }
}

// Decoded from a key frame on (a seek to it, a reverse play pass), every picture takes the time
// decoding from the start gives it, also where the times jump back right after the key frame, in
// front of the B-pictures shown before its picture: those B-pictures are passed over, and the
// key frame's picture took the time one of them takes from the start (1000 ms later), so the
// pass before that group in reverse play stopped at that B-picture and two pictures were lost.
TEST_P(BPictureRecordings, APictureDecodedFromItsKeyFrameTakesItsTimeFromTheStart) {
    for (const TimeJump& jump : kTimeJumps) {
        for (const Container& c : kContainers) {
            SCOPED_TRACE(std::string(c.kind) + " " + jump.name);
            const std::string path = jumpRecording(c.kind, jump);
            CFrameAllocator allocator(FrameMemory::kGuarded);
            std::map<int, int64_t> timeOf;
            {
                std::unique_ptr<CMediaFile> media = c.make(allocator);
                ASSERT_TRUE(media->open(path.c_str()));
                while (MediaFramePtr f = media->read_frame())
                    if (f->type == kFrameVideo) timeOf[name(*f)] = f->pts;
            }
            ASSERT_EQ(int(timeOf.size()), count_);
            std::unique_ptr<CMediaFile> media = c.make(allocator);
            ASSERT_TRUE(media->open(path.c_str()));
            int seeks = 0;
            for (; seeks < count_ && media->seek_key_frame(1) == 0; ++seeks) {
                for (int read = 0; read < 4;) {
                    MediaFramePtr f = media->read_frame();
                    if (!f) break;
                    if (f->type != kFrameVideo) continue;
                    ++read;
                    EXPECT_EQ(f->pts, timeOf[name(*f)]) << "picture " << name(*f);
                }
            }
            EXPECT_GE(seeks, 3);
        }
    }
}

// The same for a KV3 recording that starts inside a group (the predicted pictures in front of its
// first intra picture have nothing to be predicted from), whose times jump back right after that
// intra picture: decoding from the start gives those predicted pictures no time, so the key
// frame's picture takes its time as though nothing came before it, and so it must after a seek to
// that key frame. In xvidcore's stream a predicted picture lies right before the intra picture,
// and its packet's time was taken for the time given last (picture 12 after a seek: 4440 for 4480
// at a jump of 120 ms, 3120 for 4040 where the recording starts with that predicted picture).
TEST_P(BPictureRecordings, ARecordingThatStartsInsideAGroupKeepsItsTimesAfterASeek) {
    const std::vector<uint8_t> whole = fixtures::readBytes(stream_);
    const std::vector<Unit> units = pictureUnits(whole);
    size_t secondIntra = 1;
    while (secondIntra < units.size() && units[secondIntra].type != 0) ++secondIntra;
    ASSERT_LT(secondIntra, units.size());
    // Cut at the first predicted picture of the first group, and at its last one.
    size_t lastPredicted = secondIntra - 1;
    while (lastPredicted > 1 && units[lastPredicted].type != 1) --lastPredicted;
    for (const size_t cutAt : {size_t(1), lastPredicted}) {
        ASSERT_EQ(units[cutAt].type, 1);
        // The headers in front of the first picture, then the pictures from the cut on.
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(units[0].at));
        bytes.insert(bytes.end(), whole.begin() + long(units[cutAt].at), whole.end());
        const std::string cut = variant("from-unit-" + std::to_string(cutAt), bytes);
        const int intraPacket = int(secondIntra - cutAt);
        for (const int jumpMs : {-1000, -120}) {
            SCOPED_TRACE("from picture unit " + std::to_string(cutAt) + ", a jump of " +
                         std::to_string(jumpMs) + " ms");
            const std::string path =
                recording(cut, "kv3", false, "-jump" + std::to_string(-jumpMs),
                          {"--jump", std::to_string(intraPacket) + ":" + std::to_string(jumpMs),
                           "--first-pts", "4000"});
            CFrameAllocator allocator(FrameMemory::kGuarded);
            std::map<int, int64_t> timeOf;
            {
                CKV3MediaFile media(allocator);
                ASSERT_TRUE(media.open(path.c_str()));
                while (MediaFramePtr f = media.read_frame()) timeOf[name(*f)] = f->pts;
            }
            CKV3MediaFile media(allocator);
            ASSERT_TRUE(media.open(path.c_str()));
            int seeks = 0;
            for (; seeks < count_ && media.seek_key_frame(1) == 0; ++seeks) {
                for (int read = 0; read < 4; ++read) {
                    MediaFramePtr f = media.read_frame();
                    if (!f) break;
                    ASSERT_EQ(timeOf.count(name(*f)), 1u) << "picture " << name(*f);
                    EXPECT_EQ(f->pts, timeOf[name(*f)]) << "picture " << name(*f);
                }
            }
            EXPECT_GE(seeks, 3);
        }
    }
}

// A recording timed in display order (each packet stamped with its picture's time: a B-picture's
// packet, after its later reference's, has the earlier time) whose times jump back by two
// pictures' intervals or less right after an intra picture: decoding from the start gives the
// last reference picture in front of the intra picture the time given last when the intra
// picture's packet is read, not the last B-picture's (the packet before it), and so must decoding
// from that key frame on. With the B-picture's time, the key frame's picture took the time of a
// B-picture in front of it after a seek (picture 12: 4480 for 4380 at a jump of 60 ms) and
// reverse play lost pictures there (KV3 and KV2).
TEST_P(FfmpegStreamRecordings,
       ARecordingTimedInDisplayOrderKeepsItsTimesAcrossAJumpAtAnIntraPicture) {
    const std::vector<uint8_t> whole = fixtures::readBytes(stream_);
    const std::vector<Unit> units = pictureUnits(whole);
    const std::vector<int> display = displayIndices(units);
    size_t intra = 1;  // the second intra picture
    while (intra < units.size() && units[intra].type != 0) ++intra;
    ASSERT_LT(intra, units.size());
    for (const int jumpMs : {-60, -80}) {
        // Each packet's shift from the writer's times (40 ms a packet) as jumps after the packet
        // before it.
        std::vector<std::string> jumps;
        int64_t before = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            const int64_t shift =
                40 * (int64_t(display[i]) - int64_t(i)) + (i > intra ? jumpMs : 0);
            if (i > 0 && shift != before)
                jumps.insert(jumps.end(), {"--jump", std::to_string(i - 1) + ":" +
                                                         std::to_string(shift - before)});
            before = shift;
        }
        for (const Container& c : kContainers) {
            SCOPED_TRACE(std::string(c.kind) + ", a jump of " + std::to_string(jumpMs) + " ms");
            std::vector<std::string> options = jumps;
            if (std::string(c.kind) == "kv3")
                options.insert(options.end(), {"--first-pts", "4000"});
            const std::string path = recording(stream_, c.kind, false,
                                               "-display-timed" + std::to_string(-jumpMs), options);
            CFrameAllocator allocator(FrameMemory::kGuarded);
            std::map<int, int64_t> timeOf;
            {
                std::unique_ptr<CMediaFile> media = c.make(allocator);
                ASSERT_TRUE(media->open(path.c_str()));
                while (MediaFramePtr f = media->read_frame()) timeOf[name(*f)] = f->pts;
            }
            ASSERT_EQ(int(timeOf.size()), count_);
            std::unique_ptr<CMediaFile> media = c.make(allocator);
            ASSERT_TRUE(media->open(path.c_str()));
            int seeks = 0;
            for (; seeks < count_ && media->seek_key_frame(1) == 0; ++seeks) {
                for (int read = 0; read < 4; ++read) {
                    MediaFramePtr f = media->read_frame();
                    if (!f) break;
                    EXPECT_EQ(f->pts, timeOf[name(*f)]) << "picture " << name(*f);
                }
            }
            EXPECT_GE(seeks, 3);
            playBackwardWhole(c.make, path);
        }
    }
}

// A seek to the time of a picture after a jump back, made while the reading position lies a
// little further on (a replay from the picture on screen after a change of rate or direction),
// stays in its run: the KV3 file gives that picture, the KV2 file the first picture of its
// second in that run, or of its group where that group starts after the jump (a KV2 file's seeks
// go to whole seconds, and tell runs apart by the seconds of their key frames, so by jumps that
// change them), and every picture after it follows in order.
TEST_P(BPictureRecordings, ASeekBehindTheReadingPositionAfterAJumpBackStaysInItsRun) {
    for (const TimeJump& jump : kTimeJumps) {
        for (const Container& c : kContainers) {
            const bool kv2 = std::string(c.kind) == "kv2";
            if (jump.jumpMs >= 0 || (kv2 && jump.jumpMs > -2000)) continue;
            SCOPED_TRACE(std::string(c.kind) + " " + jump.name);
            const std::string path = jumpRecording(c.kind, jump);
            CFrameAllocator allocator(FrameMemory::kGuarded);
            std::unique_ptr<CMediaFile> media = c.make(allocator);
            ASSERT_TRUE(media->open(path.c_str()));
            const int onScreen = jump.after + 12;
            int sec = 0, usec = 0;
            for (int read = 0; read < std::min(onScreen + 12, count_);) {
                MediaFramePtr f = media->read_frame();
                ASSERT_TRUE(f);
                if (name(*f) == onScreen) {
                    sec = f->sec;
                    usec = f->usec;
                }
                ++read;
            }
            ASSERT_EQ(media->seek(sec, usec), 0);
            const std::vector<int> names = readNames(*media);
            ASSERT_FALSE(names.empty());
            if (kv2) {
                // The leading B-pictures of a group whose group before is the other run's are
                // not shown from it.
                EXPECT_GT(names.front(), jump.after - 2);
                EXPECT_LE(names.front(), onScreen + 2);
            } else {
                EXPECT_EQ(names.front(), onScreen);
            }
            EXPECT_EQ(names, range(names.front(), count_ - 1));
        }
    }
}

// A seek past a picture gives the picture shown after it and every one after that in order,
// wherever the picture lies in its group (a B-picture, a reference picture kept back, an intra
// picture) and also where the recording holds its time twice (its clock set back by a
// picture's interval), whichever of the two it is: a seek by time gives the first of them. A
// seek to the picture gives that picture, and reverse play from there the ones before it. The
// pictures are named as a play from the start reads them and as reverse play hands them out
// (the engine turns forward from a picture reverse play showed), which name each alike. In a
// KV3 recording with sound, the sound read after the picture's packet comes too.
TEST_P(BPictureRecordings, ASeekToOrPastAPictureFindsThatPicture) {
    const struct {
        const char* name;
        std::vector<std::string> options;  // the writer's
    } recordings[] = {
        {"", {}},
        {"-twice", {"--gap-after", "17", "--gap-ms=-40"}},
        {"-twice-at-an-intra-picture", {"--gap-after", "21", "--gap-ms=-40"}},
    };
    struct Kind {
        const Container& container;
        bool sound;
    };
    const Kind kinds[] = {{kContainers[0], false}, {kContainers[0], true}, {kContainers[1], false}};
    for (const auto& r : recordings) {
        for (const Kind& k : kinds) {
            const std::string kind = k.container.kind;
            SCOPED_TRACE(kind + (k.sound ? " with sound " : " ") + r.name);
            const std::string path = recording(stream_, kind, k.sound, r.name, r.options);
            CFrameAllocator allocator(FrameMemory::kGuarded);
            std::unique_ptr<CMediaFile> media = k.container.make(allocator);
            ASSERT_TRUE(media->open(path.c_str()));
            struct Picture {
                int sec, usec;
                int64_t position;
            };
            std::vector<Picture> pictures;  // by name
            for (MediaFramePtr f;
                 (f = media->read_frame()) || media->read_state() == MediaReadState::kSkipping;) {
                if (!f || f->type != kFrameVideo) continue;
                ASSERT_EQ(name(*f), int(pictures.size()));
                pictures.push_back({f->sec, f->usec, f->position});
            }
            ASSERT_EQ(int(pictures.size()), count_);
            // Reverse play (from the fifth picture from the end) names each picture as the play
            // from the start does.
            std::unique_ptr<CMediaFile> backward = k.container.make(allocator);
            ASSERT_TRUE(backward->open(path.c_str()));
            ASSERT_EQ(readNames(*backward, size_t(count_) - 5).size(), size_t(count_) - 5);
            std::vector<int64_t> positions;
            const std::vector<int> reversed =
                reverseNames(allocator, *backward, nullptr, nullptr, &positions);
            EXPECT_GE(reversed.size(), size_t(count_) - 7);
            for (size_t i = 0; i < reversed.size(); ++i) {
                ASSERT_GE(reversed[i], 0);
                EXPECT_EQ(positions[i], pictures[size_t(reversed[i])].position)
                    << "picture " << reversed[i];
            }
            for (int n = 0; n + 1 < count_; ++n) {
                SCOPED_TRACE("past picture " + std::to_string(n));
                const Picture& p = pictures[size_t(n)];
                ASSERT_EQ(media->seek_after(p.sec, p.usec, p.position), 0);
                bool sound = false;
                std::vector<int> next;
                for (int reads = 0; reads < 100 && next.size() < 2; ++reads) {
                    MediaFramePtr f = media->read_frame();
                    if (!f && media->read_state() == MediaReadState::kSkipping) continue;
                    if (!f) break;
                    if (f->type == kFrameVideo)
                        next.push_back(name(*f));
                    else
                        sound = true;
                }
                EXPECT_EQ(next, range(n + 1, std::min(n + 2, count_ - 1)));
                if (k.sound && n + 2 < count_) {
                    EXPECT_TRUE(sound);
                }
                // To the picture itself: it comes next, and reverse play from there shows the
                // pictures before it, down to the first.
                ASSERT_EQ(media->seek_at(p.sec, p.usec, p.position), 0);
                EXPECT_EQ(readNames(*media, 2), range(n, n + 1));
                if (n < 14 || n > 24) continue;
                ASSERT_EQ(media->seek_at(p.sec, p.usec, p.position), 0);
                std::vector<int> before = reverseNames(allocator, *media);
                std::reverse(before.begin(), before.end());
                EXPECT_EQ(before, range(0, n - 1));
            }
        }
    }
}

// A machine that keeps up but takes time to decode (a picture in a quarter, a half, or most of a
// picture's interval of media time: a large picture, a fast rate, a busy machine) shows every
// picture in order at its time. The engine refills on its own ticking thread, so a refill that
// decoded a whole read-ahead window while the clock runs would hold back the ticks, and the
// pictures that fell due meanwhile would be dropped unseen.
TEST_P(BPictureRecordings, PlaybackThatKeepsUpShowsEveryPictureWhateverItsCost) {
    for (const Container& c : kPlayedContainers) {
        const std::string path =
            std::string(c.kind) == "raw" ? stream_ : recording(stream_, c.kind);
        // The raw stream's pictures are 33 ms apart, the recordings' 40 ms.
        for (const int costMs : {8, 16, 30}) {
            SCOPED_TRACE(std::string(c.kind) + " at " + std::to_string(costMs) + " ms a picture");
            const Played played =
                playAgainstClock(c.make, path, {.costMs = costMs, .slowUntil = INT64_MAX});
            EXPECT_EQ(played.names, range(0, count_ - 1));
            EXPECT_EQ(played.pictures, count_);
        }
    }
}

// Which B-pictures a standing clock passes over, read as a play pass reads (forward from a key
// frame): only those shown more than the tolerance behind the clock, in its direction. The
// recordings time their packets in stream order, so a B-picture is shown a picture's interval
// before its packet's time: backward, judged by its packet's time, one the engine still shows
// (passed by less than the tolerance, or not due yet) would be passed over. The same where the
// times lie past 2^31 ms (KV3 from 2^31 ms less 500 ms after the base) and past 2^32 ms (KV2,
// all but the first picture 4.4e9 ms after it): the time a B-picture is shown at keeps its value
// there.
TEST_P(BPictureRecordings, AStandingClockPassesOverOnlyBPicturesShownBeyondTheTolerance) {
    struct Case {
        const char* name;
        std::string path;
        MediaFactory make;
    };
    const Case recordings[] = {
        {"kv3", recording(stream_, "kv3"), kContainers[0].make},
        {"kv2", recording(stream_, "kv2"), kContainers[1].make},
        {"kv3 past 2^31 ms",
         recording(stream_, "kv3", false, "-late", {"--first-pts", "2147483148"}),
         kContainers[0].make},
        {"kv2 past 2^32 ms",
         recording(stream_, "kv2", false, "-late", {"--gap-after", "0", "--gap-ms", "4400000000"}),
         kContainers[1].make},
    };
    for (const Case& c : recordings) {
        CFrameAllocator allocator(FrameMemory::kGuarded);
        std::map<int, int64_t> timeOf;  // of every picture, read without a clock
        {
            std::unique_ptr<CMediaFile> media = c.make(allocator);
            ASSERT_TRUE(media->open(c.path.c_str()));
            while (MediaFramePtr f = media->read_frame())
                if (f->type == kFrameVideo) timeOf[name(*f)] = f->pts;
        }
        ASSERT_EQ(int(timeOf.size()), count_) << c.name;
        const int64_t middle = timeOf[count_ / 2];
        for (const int direction : {0, 1}) {
            for (const int64_t at : {middle - 30, middle, middle + 50}) {
                SCOPED_TRACE(std::string(c.name) + (direction ? " backward" : " forward") +
                             " clock at " + std::to_string(at));
                PlayClock clock;
                clock.run(at, PlayClock::Clock::now(), 0.0, direction);
                std::unique_ptr<CMediaFile> media = c.make(allocator);
                ASSERT_TRUE(media->open(c.path.c_str()));
                media->set_play_clock(&clock);
                std::set<int> shown;
                while (MediaFramePtr f = media->read_frame())
                    if (f->type == kFrameVideo) shown.insert(name(*f));
                int passedOver = 0;
                for (const auto& [picture, time] : timeOf) {
                    if (shown.count(picture)) continue;
                    ++passedOver;
                    EXPECT_TRUE(direction == 0 ? time < at - PlayClock::kLateMs
                                               : time > at + PlayClock::kLateMs)
                        << "picture " << picture << " at " << time << " passed over";
                }
                EXPECT_GT(passedOver, 0);
            }
        }
    }
}

// Reverse play held back the same way (a picture decoded in 100 ms of media time throughout):
// each group is decoded from its intra picture on, and the B-pictures the clock has passed by the
// time their turn comes are passed over; every reference picture is decoded, and what is shown
// comes newest first, each picture as ffmpeg shows it.
TEST_P(BPictureRecordings, ReversePlayHeldBackPassesOverLateBPicturesOnly) {
    for (const Container& c : kPlayedContainers) {
        if (std::string(c.kind) == "raw") continue;  // not seekable
        SCOPED_TRACE(c.kind);
        const std::string path = recording(stream_, c.kind);
        const size_t readFirst = size_t(count_) - 5;
        const Played keepsUp =
            playAgainstClock(c.make, path, {.direction = 1, .readFirst = readFirst});
        std::vector<int> expected = range(0, int(readFirst) - 1);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(keepsUp.names, expected);

        const Played behind = playAgainstClock(
            c.make, path,
            {.direction = 1, .costMs = 100, .slowUntil = INT64_MIN, .readFirst = readFirst});
        ASSERT_FALSE(behind.names.empty());
        EXPECT_TRUE(std::is_sorted(behind.names.rbegin(), behind.names.rend(), std::less_equal<>()))
            << "pictures out of order or twice";
        EXPECT_EQ(std::count(behind.names.begin(), behind.names.end(), -1), 0);
        // Every reference picture is decoded; held back, the read that finds where reverse
        // play starts may pass over the B-picture at the play position and decode the
        // reference after it too.
        EXPECT_GE(behind.references(), keepsUp.references());
        EXPECT_LE(behind.references(), keepsUp.references() + 1);
        EXPECT_LT(behind.bPictures, keepsUp.bPictures);
    }
}

// A group longer than a reader would read through for nothing (xvidcore's stream with a key frame
// 5597 packets after the first, 96 x 64, no sound) whose times jump back by a second right after
// its intra picture: after a seek to that key frame, its picture takes the time it takes from the
// start, in KV3 and KV2. Over 4096 packets were not read, and the picture took the time of a
// B-picture in front of it (227880 for 226960).
TEST(LongGroupRecordings, APictureDecodedFromItsKeyFrameTakesItsTimeFromTheStart) {
    if (!fixtures::hasFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    if (!hasEncoder("libxvid")) GTEST_SKIP() << "ffmpeg has no libxvid encoder";
    const std::string encode =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=96x64:rate=25 "
        "-frames:v 4300 -c:v libxvid -bf 2 -g 4200 -q:v 5 -f m4v ";
    const std::string made =
        fixtures::madeOnce("long-group", encode, [&](const std::string& folder) {
            return fixtures::run(encode + quote(folder + "/stream.m4v"));
        });
    ASSERT_FALSE(made.empty()) << encode;
    const std::vector<uint8_t> whole = fixtures::readBytes(made + "/stream.m4v");
    const std::vector<Unit> units = pictureUnits(whole);
    size_t intra = 1;  // the second intra picture
    while (intra < units.size() && units[intra].type != 0) ++intra;
    ASSERT_LT(intra, units.size());
    ASSERT_GT(intra, 4096u);
    const std::string dir = fixtures::scratch("long-group");
    for (const char* kind : {"kv3", "kv2"}) {
        SCOPED_TRACE(kind);
        const std::string path = dir + "/jump." + kind;
        std::vector<std::string> options = {"--jump", std::to_string(intra) + ":-1000"};
        if (std::string(kind) == "kv3")
            options.insert(options.end(), {"--audio", "none", "--width", "96", "--height", "64",
                                           "--first-pts", "4000"});
        ASSERT_TRUE(fixtures::recording(kind, made + "/stream.m4v", path, options));
        const auto make = [&](CFrameAllocator& allocator) -> std::unique_ptr<CMediaFile> {
            if (std::string(kind) == "kv3") return std::make_unique<CKV3MediaFile>(allocator);
            return std::make_unique<CKV2File>(allocator);
        };
        // Each picture by its bytes: the time it takes from the start.
        CFrameAllocator allocator(FrameMemory::kGuarded);
        std::map<std::string, int64_t> timeOf;
        {
            std::unique_ptr<CMediaFile> media = make(allocator);
            ASSERT_TRUE(media->open(path.c_str()));
            while (MediaFramePtr f = media->read_frame())
                timeOf[std::string(reinterpret_cast<const char*>(f->data.get()), size_t(f->size))] =
                    f->pts;
        }
        std::unique_ptr<CMediaFile> media = make(allocator);
        ASSERT_TRUE(media->open(path.c_str()));
        int seeks = 0;
        for (; seeks < 4 && media->seek_key_frame(1) == 0; ++seeks) {
            for (int read = 0; read < 6; ++read) {
                MediaFramePtr f = media->read_frame();
                while (!f && media->read_state() == MediaReadState::kSkipping)
                    f = media->read_frame();
                if (!f) break;
                const auto known = timeOf.find(
                    std::string(reinterpret_cast<const char*>(f->data.get()), size_t(f->size)));
                ASSERT_NE(known, timeOf.end()) << "seek " << seeks << ", read " << read;
                EXPECT_EQ(f->pts, known->second) << "seek " << seeks << ", read " << read;
            }
        }
        EXPECT_GE(seeks, 1);
    }
}

const StreamCase kMovingScenes[] = {
    {"ffmpeg", "mpeg4"},
    {"xvid", "libxvid"},
    // Layers the player decodes with libavcodec: interlaced with B-pictures (xvidcore decodes
    // them wrong) and data partitioning (xvidcore does not decode it).
    {"ffmpeg_interlaced", "mpeg4", "-bf 2 -g 12 -q:v 3 -flags +ildct+ilme", false, 176, 144, 50, 2,
     40.0},
    {"ffmpeg_partitioned", "mpeg4", "-bf 2 -g 12 -q:v 3 -data_partitioning 1 -ps 300", false, 176,
     144, 50, 2, 40.0},
};
const StreamCase kStillScenes[] = {
    {"ffmpeg_bf3", "mpeg4", "-bf 3 -g 250 -b:v 100k", true, 352, 288, 100},
    {"ffmpeg_bf16_qpel_mv4", "mpeg4", "-bf 16 -g 250 -q:v 31 -flags +qpel+mv4", true, 352, 288,
     100},
    {"xvid_bf20", "libxvid", "-bf 20 -g 250", true, 528, 384, 100},
    // A run of 70 B-pictures (xvidcore's encoder writes runs as long as it is set to), each
    // within 40 dB of ffmpeg's picture.
    {"xvid_bf70", "libxvid", "-bf 70 -g 600", true, 528, 384, 160, 2, 40.0, 90},
};
std::string caseName(const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Encoders, BPictureRecordings, ::testing::ValuesIn(kMovingScenes),
                         caseName);
const StreamCase kKeyedPlaceholders[] = {
    {"xvid_q31_g50", "libxvid", "-bf 2 -q:v 31 -g 50", false, 176, 144, 150}};
TEST_P(KeyedPlaceholderRecordings, ReversePlayReadingAheadNeverRunsDry) { readsAheadBackward(); }
INSTANTIATE_TEST_SUITE_P(Encoders, KeyedPlaceholderRecordings,
                         ::testing::ValuesIn(kKeyedPlaceholders), caseName);
INSTANTIATE_TEST_SUITE_P(Encoders, FfmpegStreamRecordings, ::testing::ValuesIn(kMovingScenes),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Encoders, StillSceneRecordings, ::testing::ValuesIn(kStillScenes),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Encoders, SixteenBPictureRecordings, ::testing::ValuesIn(kStillScenes),
                         caseName);

}  // namespace
