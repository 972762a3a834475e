// Streams with the damage a recorder's power cut, a bad disk or a spliced copy leaves, made at
// test time from ffmpeg's and xvidcore's encoders: an intra or predicted picture cut short (the
// first picture too), bytes inverted inside a picture, bytes that hold no start code behind a
// picture, and units that only look like pictures (a picture start code and random bytes).
// Played as a raw stream and as a KV3 recording, against ffmpeg's one-threaded decode of the
// same damaged stream as the yardstick: the player shows no picture that is not the intact
// stream's picture of its time (within 40 dB), and every picture ffmpeg shows bit for bit as the
// intact stream's; reverse play and seeks all over the recording show no damaged picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "codec/stream/m4v_layer.h"
#include "player/media/kv3_media_file.h"
#include "player/media/media_queue.h"
#include "player/media/mpeg4_media_file.h"
#include "player/tests/fixtures.h"

// Named, so that its helpers do not meet those of the other media tests in a unity batch.
namespace damaged_streams {
namespace {

constexpr double kMatch = 40.0;  // dB: the player's pictures against ffmpeg's of intact streams

enum class Damage {
    kCut,            // the `every`-th picture of coding type `type` cut to `fraction` of its unit
    kGarble,         // `bytes` bytes in the middle of that picture's unit inverted
    kTrailingBytes,  // `bytes` bytes without a start code behind every `every`-th picture
    kFakeUnits,      // a unit 00 00 01 B6 and `bytes` random bytes behind every `every`-th picture
};

struct DamageCase {
    const char* name;
    const char* encoder;  // ffmpeg's -c:v
    const char* options;  // the encoder's
    Damage damage;
    double fraction = 0;  // kCut
    int every = 0;        // kTrailingBytes, kFakeUnits; kCut, kGarble: which picture of its type
    size_t bytes = 0;
    int type = 0;       // kCut, kGarble: 0 intra, 1 predicted, 2 B-picture
    unsigned seed = 1;  // of the random bytes
    int width = 176;
    int height = 144;
    int pictures = 50;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Where each picture unit (00 00 01 B6) begins and ends (at the next start code), its type, and
// whether it is coded (xvidcore's encoder writes placeholders that are not).
struct Unit {
    size_t at, end;
    int type;
    bool coded;
};
std::vector<Unit> pictureUnits(const std::vector<uint8_t>& s) {
    std::vector<size_t> codes;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) codes.push_back(i);
    std::vector<Unit> units;
    int timeBits = 1;
    for (size_t n = 0; n < codes.size(); ++n) {
        const size_t at = codes[n], end = n + 1 < codes.size() ? codes[n + 1] : s.size();
        if (nvr::m4v::isLayerCode(s[at + 3]))
            timeBits =
                nvr::m4v::parseLayerHeader(s.data() + at + 4, end - at - 4).timeIncrementBits;
        if (s[at + 3] != 0xB6 || at + 4 >= s.size()) continue;
        const nvr::m4v::PictureHeader h =
            nvr::m4v::parsePictureHeader(s.data() + at + 4, end - at - 4, timeBits);
        units.push_back({at, end, s[at + 4] >> 6, h.coded});
    }
    return units;
}

// Random bytes in which no start code begins.
std::vector<uint8_t> randomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        uint8_t b = uint8_t(random());
        const size_t n = bytes.size();
        if (b <= 1 && n >= 2 && bytes[n - 1] == 0 && bytes[n - 2] == 0) b = 0x80;
        bytes.push_back(b);
    }
    return bytes;
}

// What a picture unit of a damaged stream is: a picture, a placeholder that repeats the picture
// before it (it holds a raw stream's time slot), or a unit that is no picture.
enum class UnitKind { kPicture, kPlaceholder, kFake };

// The damaged stream, and what each of its picture units is: a picture of the intact stream, a
// placeholder that is not coded, or a unit that only looks like a picture.
std::vector<uint8_t> damage(const DamageCase& c, const std::vector<uint8_t>& whole,
                            std::vector<UnitKind>* kinds) {
    const std::vector<Unit> units = pictureUnits(whole);
    // The first layer header's timing.
    nvr::m4v::LayerHeader layer;
    for (size_t i = 0; i + 4 < whole.size(); ++i)
        if (whole[i] == 0 && whole[i + 1] == 0 && whole[i + 2] == 1 &&
            nvr::m4v::isLayerCode(whole[i + 3])) {
            layer = nvr::m4v::parseLayerHeader(whole.data() + i + 4, whole.size() - i - 4);
            break;
        }
    std::vector<uint8_t> out;
    size_t from = 0;
    kinds->clear();
    int ofType = 0;
    std::mt19937 seeds(c.seed);
    for (size_t i = 0; i < units.size(); ++i) {
        kinds->push_back(units[i].coded ? UnitKind::kPicture : UnitKind::kPlaceholder);
        if (c.damage == Damage::kCut || c.damage == Damage::kGarble) {
            // Bytes inverted only inside a coded picture that holds them.
            const bool fits = c.damage == Damage::kCut ||
                              (units[i].coded && units[i].end - units[i].at >= 4 * c.bytes);
            if (units[i].type != c.type || !fits || ++ofType != c.every) continue;
            const size_t length = units[i].end - units[i].at;
            if (c.damage == Damage::kCut) {
                const size_t keep = units[i].at + size_t(double(length) * c.fraction);
                out.insert(out.end(), whole.begin() + long(from), whole.begin() + long(keep));
                from = units[i].end;
                continue;
            }
            out.insert(out.end(), whole.begin() + long(from), whole.begin() + long(units[i].end));
            from = units[i].end;
            const size_t middle = out.size() - length / 2;
            for (size_t b = 0; b < c.bytes && middle + b < out.size(); ++b) out[middle + b] ^= 0xFF;
            continue;
        }
        if ((i + 1) % size_t(c.every) != 0) continue;
        out.insert(out.end(), whole.begin() + long(from), whole.begin() + long(units[i].end));
        from = units[i].end;
        const std::vector<uint8_t> bytes = randomBytes(c.bytes, seeds());
        if (c.damage == Damage::kFakeUnits) {
            out.insert(out.end(), {0, 0, 1, 0xB6});
            // One whose header says it is a reference picture that is not coded, at a time
            // that may be, is a placeholder: it repeats the picture before it.
            const nvr::m4v::PictureHeader h =
                nvr::m4v::parsePictureHeader(bytes.data(), bytes.size(), layer.timeIncrementBits);
            const bool placeholder = h.codingType >= 0 && h.codingType != 2 && !h.coded &&
                                     h.increment < layer.timeIncrementResolution;
            kinds->push_back(placeholder ? UnitKind::kPlaceholder : UnitKind::kFake);
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), whole.begin() + long(from), whole.end());
    return out;
}

// A picture and the time it was shown at.
struct Shown {
    int pts;
    std::vector<uint8_t> picture;
};

std::vector<Shown> play(CMediaFile& media) {
    std::vector<Shown> shown;
    for (int reads = 0; reads < 10000; ++reads) {
        MediaFramePtr f = media.read_frame();
        if (!f) {
            if (media.read_state() == MediaReadState::kSkipping) continue;
            break;
        }
        shown.push_back({static_cast<int>(f->pts),
                         std::vector<uint8_t>(f->data.get(), f->data.get() + f->size)});
    }
    EXPECT_EQ(media.read_state(), MediaReadState::kEnd);
    return shown;
}

class DamagedStreams : public ::testing::TestWithParam<DamageCase> {
protected:
    void SetUp() override {
        const DamageCase& c = GetParam();
        if (!fixtures::hasFfmpeg()) GTEST_SKIP() << "no ffmpeg";
        if (!fixtures::hasEncoder(c.encoder)) GTEST_SKIP() << "ffmpeg has no " << c.encoder;
        picture_ = size_t(c.width) * size_t(c.height) * 3 / 2;
        dir_ = fixtures::scratch(std::string("damaged-") + c.name);
        const std::string encode =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
            std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=25 -frames:v " +
            std::to_string(c.pictures) + " -threads 1 -c:v " + c.encoder + " " + c.options +
            " -f m4v ";
        const std::string made = fixtures::madeOnce(
            "damaged-" + std::string(c.name), encode, [&](const std::string& folder) {
                return fixtures::encodeWithReference(encode, folder + "/stream.m4v",
                                                     folder + "/reference.yuv");
            });
        ASSERT_FALSE(made.empty()) << encode;
        intact_ = fixtures::readBytes(made + "/reference.yuv");
        ASSERT_EQ(intact_.size() % picture_, 0u);
        const std::vector<uint8_t> whole = fixtures::readBytes(made + "/stream.m4v");
        stream_ = dir_ + "/damaged.m4v";
        fixtures::writeBytes(stream_, damage(c, whole, &kinds_));
    }

    size_t count() const { return intact_.size() / picture_; }
    const uint8_t* intact(size_t k) const { return intact_.data() + k * picture_; }

    // The intact pictures ffmpeg shows bit for bit in its decode of the damaged stream, and
    // its worst picture (dB from the closest intact one).
    std::set<size_t> ffmpegWhole(double* worst) const {
        const std::vector<uint8_t> pictures = fixtures::ffmpegPictures(stream_);
        std::set<size_t> whole;
        *worst = 99;
        for (size_t at = 0; at + picture_ <= pictures.size(); at += picture_) {
            double best = 0;
            for (size_t k = 0; k < count(); ++k) {
                const double p = fixtures::psnr(pictures.data() + at, intact(k), picture_);
                if (p >= 99) whole.insert(k);
                best = std::max(best, p);
            }
            *worst = std::min(*worst, best);
        }
        return whole;
    }

    // Each picture shown is one of the intact stream's, within kMatch, in order, at its time:
    // the k-th picture of the intact stream is shown at the k-th time of the picture units that
    // are its pictures (`times` gives each unit's), never at the time of a unit that is none.
    // A unit that only looks like a picture but that the library decodes (as ffmpeg does) may
    // move a picture after it by up to a `slot` each (a stream without such units shows each
    // picture at its own time). Every picture in `mustShow` is shown.
    void expectShownAsIntact(const std::vector<Shown>& shown, const std::vector<int>& times,
                             int slot, const std::set<size_t>& mustShow) const {
        std::vector<int> own, fakesBefore;  // of the intact stream's pictures, in display order
        std::set<int> fakeTimes;
        int fakes = 0;
        for (size_t u = 0; u < times.size(); ++u) {
            fakes += kinds_[u] == UnitKind::kFake;
            if (kinds_[u] == UnitKind::kFake) fakeTimes.insert(times[u]);
            if (kinds_[u] != UnitKind::kPicture) continue;
            own.push_back(times[u]);
            fakesBefore.push_back(fakes);
        }
        std::set<size_t> seen;
        int last = -1;
        for (const Shown& s : shown) {
            const int named = name(s.picture.data());
            EXPECT_GE(named, 0) << "the picture shown at " << s.pts << " is none of the intact";
            if (named < 0) continue;
            const size_t k = size_t(named);
            EXPECT_GT(int(k), last) << "picture " << k << " after " << last;
            last = int(k);
            seen.insert(k);
            ASSERT_LT(k, own.size());
            EXPECT_LE(std::abs(s.pts - own[k]), slot * fakesBefore[k])
                << "picture " << k << " shown at " << s.pts << ", its time " << own[k];
            EXPECT_EQ(fakeTimes.count(s.pts), 0u) << "picture " << k << " at a time of no picture";
        }
        for (size_t k : mustShow) EXPECT_EQ(seen.count(k), 1u) << "picture " << k << " not shown";
    }

    // The intact picture a picture is (within kMatch), or -1.
    // Each distinct picture is compared once: the plays and seeks show the same ones over and
    // over, and the sanitizer build compares slowly.
    int name(const uint8_t* picture) const {
        const auto [known, added] =
            names_.try_emplace(std::string(reinterpret_cast<const char*>(picture), picture_), -1);
        if (added)
            for (size_t k = 0; k < count() && known->second < 0; ++k)
                if (fixtures::psnr(picture, intact(k), picture_) >= kMatch) known->second = int(k);
        return known->second;
    }

    // The damaged stream as a KV3 recording (its layout beside it).
    std::string kv3() const {
        const std::string path = dir_ + "/damaged.kv3";
        EXPECT_TRUE(fixtures::writer({"kv3", "--m4v", stream_, "--out", path, "--layout",
                                      dir_ + "/damaged.layout", "--audio", "none", "--width",
                                      std::to_string(GetParam().width), "--height",
                                      std::to_string(GetParam().height)}));
        return path;
    }

    std::string dir_, stream_;
    std::vector<uint8_t> intact_;
    std::vector<UnitKind> kinds_;                         // of the damaged stream's picture units
    mutable std::unordered_map<std::string, int> names_;  // of the pictures named so far
    size_t picture_ = 0;
};

TEST_P(DamagedStreams, ShowNothingWorseThanFfmpegAndEveryPictureItShowsWhole) {
    double ffmpegWorst = 0;
    const std::set<size_t> whole = ffmpegWhole(&ffmpegWorst);
    EXPECT_LT(ffmpegWorst, kMatch) << "the damage shows in ffmpeg's decode";

    CFrameAllocator allocator(FrameMemory::kGuarded);
    std::vector<int> times(kinds_.size());
    {
        SCOPED_TRACE("raw");
        CMpeg4MediaFile raw(allocator);
        ASSERT_TRUE(raw.open(stream_.c_str()));
        // A raw stream's units are 33 ms apart; a unit that only looks like a picture takes no
        // time slot (unless the library decodes it).
        for (size_t u = 0, k = 0; u < kinds_.size(); ++u)
            times[u] = kinds_[u] == UnitKind::kFake ? -1 : int(k++) * 33;
        expectShownAsIntact(play(raw), times, 33, whole);
    }
    {
        SCOPED_TRACE("kv3");
        const std::string recording = kv3();
        const fixtures::Layout layout = fixtures::readLayout(dir_ + "/damaged.layout");
        ASSERT_EQ(layout.packets.size(), kinds_.size());
        // Each packet's own time: one that is no picture gives none to any picture.
        for (size_t u = 0; u < kinds_.size(); ++u) times[u] = layout.packets[u].pts;
        CKV3MediaFile media(allocator);
        ASSERT_TRUE(media.open(recording.c_str()));
        expectShownAsIntact(play(media), times, 40, whole);
    }
}

// Reverse play from the end, and seeks to times all over the recording: every picture shown is
// an intact one, in order (decoding starts afresh at every seek and every reverse pass, so
// damage never reaches a picture from an earlier point).
TEST_P(DamagedStreams, ReversePlayAndSeeksShowNoDamagedPicture) {
    const std::string recording = kv3();
    CFrameAllocator allocator(FrameMemory::kGuarded);
    {
        SCOPED_TRACE("reverse");
        size_t forward = 0;
        {
            CKV3MediaFile media(allocator);
            ASSERT_TRUE(media.open(recording.c_str()));
            forward = play(media).size();
        }
        CKV3MediaFile media(allocator);
        ASSERT_TRUE(media.open(recording.c_str()));
        // From near the end: 5 pictures before the last one shown forward.
        for (size_t read = 0, reads = 0; read + 5 < forward && reads < 10000; ++reads) {
            if (media.read_frame())
                ++read;
            else if (media.read_state() != MediaReadState::kSkipping)
                break;
        }
        CMediaQueue queue(allocator);
        queue.Attach(&media);
        queue.SetAcceptAudio(false);
        queue.SetDirection(1);
        int last = int(count());
        size_t shown = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            MediaFramePtr f;
            int delay = 0;
            const int r = queue.TakeVideo(&f, &delay, 1000000000);
            if (r == kQueueEnd) break;
            if (r == kQueueUnderrun) {
                queue.Refill();
                continue;
            }
            const int k = name(f->data.get());
            EXPECT_GE(k, 0) << "a damaged picture at " << f->pts;
            if (k < 0) continue;
            EXPECT_LT(k, last) << "picture " << k << " at " << f->pts;
            last = k;
            ++shown;
        }
        EXPECT_GT(shown, count() / 3);
    }
    int startSec = 0, startUsec = 0;
    {
        CKV3MediaFile media(allocator);
        ASSERT_TRUE(media.open(recording.c_str()));
        ASSERT_EQ(media.get_start_time(&startSec, &startUsec), 0);
    }
    const int64_t start = int64_t(startSec) * 1000 + startUsec / 1000;
    for (int64_t at = start; at < start + int64_t(count()) * 40; at += 200) {
        SCOPED_TRACE("seek to " + std::to_string(at - start));
        CKV3MediaFile media(allocator);
        ASSERT_TRUE(media.open(recording.c_str()));
        if (media.seek(int(at / 1000), int(at % 1000) * 1000) != 0) continue;
        int last = -1;
        for (int reads = 0, shown = 0; reads < 64 && shown < 6; ++reads) {
            MediaFramePtr f = media.read_frame();
            if (!f) {
                if (media.read_state() == MediaReadState::kSkipping) continue;
                break;
            }
            const int k = name(f->data.get());
            EXPECT_GE(k, 0) << "a damaged picture at " << f->pts;
            EXPECT_GT(k, last) << "picture " << k << " at " << f->pts;
            last = std::max(last, k);
            ++shown;
        }
    }
}

const char* const kBPictures = "-bf 2 -g 12 -q:v 4";

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStreams,
    ::testing::Values(
        // xvidcore's path: the pictures decoded from the cut one (the B-pictures in front of it
        // and the pictures after it) are not shown.
        DamageCase{"cut_intra_40", "mpeg4", kBPictures, Damage::kCut, 0.4, 2, 0, 0, 1, 352, 288},
        DamageCase{"cut_intra_60", "mpeg4", kBPictures, Damage::kCut, 0.6, 2, 0, 0, 1, 352, 288},
        DamageCase{"xvid_cut_intra_40", "libxvid", kBPictures, Damage::kCut, 0.4, 2},
        // libavcodec's path.
        DamageCase{"interlaced_cut_intra_40", "mpeg4", "-bf 2 -g 12 -q:v 4 -flags +ildct+ilme",
                   Damage::kCut, 0.4, 2},
        // Bytes after a picture in its unit (libavcodec's path): what the library conceals
        // for them is damaged, and so is what is decoded from it.
        DamageCase{"interlaced_trailing_bytes", "mpeg4", "-bf 2 -g 12 -q:v 3 -flags +ildct+ilme",
                   Damage::kTrailingBytes, 0, 10, 100},
        DamageCase{"partitioned_trailing_bytes", "mpeg4",
                   "-bf 2 -g 12 -q:v 3 -data_partitioning 1 -ps 300", Damage::kTrailingBytes, 0, 10,
                   100},
        // A predicted picture cut short, the first picture cut short, on both paths; bytes inverted
        // inside a predicted picture on libavcodec's (xvidcore says nothing of those: it shows what
        // it decodes, 1 to 2 dB from ffmpeg's concealment).
        DamageCase{"cut_predicted_50", "mpeg4", kBPictures, Damage::kCut, 0.5, 6, 0, 1},
        DamageCase{"cut_first_intra_40", "mpeg4", kBPictures, Damage::kCut, 0.4, 1},
        DamageCase{"interlaced_cut_predicted_50", "mpeg4", "-bf 2 -g 12 -q:v 4 -flags +ildct+ilme",
                   Damage::kCut, 0.5, 6, 0, 1},
        DamageCase{"partitioned_garbled_predicted", "mpeg4",
                   "-bf 2 -g 12 -q:v 3 -data_partitioning 1 -ps 300", Damage::kGarble, 0, 6, 24, 1},
        // Units that only look like pictures.
        DamageCase{"fake_units", "mpeg4", kBPictures, Damage::kFakeUnits, 0, 15, 60, 0, 1, 176, 144,
                   100},
        DamageCase{"fake_units_seed_2", "mpeg4", kBPictures, Damage::kFakeUnits, 0, 15, 60, 0, 2,
                   176, 144, 100},
        DamageCase{"xvid_fake_units", "libxvid", kBPictures, Damage::kFakeUnits, 0, 15, 60, 0, 3,
                   176, 144, 100},
        DamageCase{"interlaced_fake_units", "mpeg4", "-bf 2 -g 12 -q:v 3 -flags +ildct+ilme",
                   Damage::kFakeUnits, 0, 15, 60, 0, 4, 176, 144, 100}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace damaged_streams
