/*
 * Generates synthetic camera video: each frame is drawn into a planar 4:2:0 picture and encoded
 * with xvidcore. The picture has moving bands, a bouncing square, a coloured bar for the camera
 * and a text overlay giving the camera number and a timestamp. SampleEncoder owns the xvid handle
 * and the buffers and yields one encoded frame per next() call. writeStream writes the raw frames
 * one after another into a staged file and commits it only after every write and the close have
 * succeeded.
 */
#include "tools/samplemaker/include/samplevideo/sample_video.h"

#include <xvid.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "codec/xvid/xvid_global.h"
#include "tools/samplemaker/src/font5x7.h"
#include "tools/samplemaker/src/staged_file.h"

namespace nvr::samplevideo {

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kCellWidth = 6;     // glyph plus one column of space
constexpr int kLineHeight = 9;    // glyph plus two rows of space
constexpr int kLongestLine = 11;  // "HH:MM:SS.FF"

// Integer scale for the 5×7 font. For example, 640×480 gives min(6, 8) = 6; small pictures use 1.
int textScale(const Options& o) { return std::max(1, std::min(o.height / 80, o.width / 80)); }

// With a start time the overlay adds a date line; otherwise it shows the camera line and the
// elapsed time.
int lineCount(const Options& o) { return o.startTime != 0 ? 3 : 2; }

// A triangle wave 0..span..0 with the given step per frame.
int bounce(int64_t index, int step, int span) {
    // Example: step 4, span 100, index 30 gives 120 mod 200 = 120, which is past the span and
    // folds back to 80.
    if (span <= 0) return 0;
    const int64_t period = 2 * int64_t(span);
    const int64_t p = (index * step) % period;
    return int(p <= span ? p : period - p);
}

// Fills a luma rectangle and its chroma, clipped to the picture; x, y, w, h even.
void fillRect(const Options& o, int x, int y, int w, int h, uint8_t luma, uint8_t cb, uint8_t cr,
              uint8_t* py, int yStride, uint8_t* pu, uint8_t* pv, int uvStride) {
    // The edges are clipped to the picture and rounded down to even values, so each chroma sample
    // covers a whole 2×2 luma block. A rectangle lying outside the picture draws nothing.
    const int x0 = std::max(0, x) & ~1;
    const int y0 = std::max(0, y) & ~1;
    const int x1 = std::min(o.width, x + w) & ~1;
    const int y1 = std::min(o.height, y + h) & ~1;
    for (int row = y0; row < y1; ++row)
        std::memset(py + row * yStride + x0, luma, size_t(std::max(0, x1 - x0)));
    for (int row = y0 / 2; row < y1 / 2; ++row) {
        if (x1 <= x0) break;
        std::memset(pu + row * uvStride + x0 / 2, cb, size_t((x1 - x0) / 2));
        std::memset(pv + row * uvStride + x0 / 2, cr, size_t((x1 - x0) / 2));
    }
}

}  // namespace

void validate(const Options& o) {
    // Problems are reported as std::invalid_argument; SampleEncoder calls this first, and
    // writeStream turns the exception into its error string.
    auto fail = [](const char* what) { throw std::invalid_argument(what); };
    if (o.camera < 0 || o.camera > 999) fail("camera must be 0..999");
    if (o.width < 16 || o.width > 4096 || o.width % 2) fail("width must be even, 16..4096");
    if (o.height < 16 || o.height > 4096 || o.height % 2) fail("height must be even, 16..4096");
    if (o.fps < 1 || o.fps > 120) fail("fps must be 1..120");
    if (o.stampFps < 0 || o.stampFps > 65535) fail("stamp fps must be 0..65535");
    if (o.gop < 1) fail("gop must be at least 1");
    if (o.quant < 1 || o.quant > 31) fail("quant must be 1..31");
    if (o.startTime < 0) fail("start time must not be negative");
}

std::vector<std::string> overlayText(const Options& o, int64_t index) {
    std::vector<std::string> lines;
    char text[64];
    std::snprintf(text, sizeof text, "CAM %02d", o.camera);
    lines.emplace_back(text);
    const int64_t fps = std::max(1, o.fps);
    // Example: fps 25, index 3726, no start time gives 149 seconds and frame 1, so the line reads
    // "00:02:29.01". The hours field is not wrapped at 24.
    const int64_t seconds = o.startTime + index / fps;
    const int frame = int(index % fps);
    if (o.startTime != 0) {
        const std::time_t t = std::time_t(seconds);
        std::tm tm{};
        // The date and time are shown in UTC.
        gmtime_r(&t, &tm);
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday);
        lines.emplace_back(text);
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                      frame);
    } else {
        std::snprintf(
            text, sizeof text, "%02lld:%02lld:%02lld.%02d", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60), frame);
    }
    lines.emplace_back(text);
    return lines;
}

Box textBox(const Options& o) {
    const int s = textScale(o);
    Box box;
    box.x = 2 * s;
    box.y = 2 * s;
    // The box fits the longest line at 6 columns per character plus 1. For scale 6 this is 67 × 6
    // = 402 wide, and 3 × 9 × 6 = 162 tall for three lines.
    box.width = (kLongestLine * kCellWidth + 1) * s;
    box.height = (lineCount(o) * kLineHeight) * s;
    box.x &= ~1;
    box.y &= ~1;
    // Rounded up to even so that fillRect, which rounds edges down, does not cut the box short.
    box.width = (box.width + 1) & ~1;
    box.height = (box.height + 1) & ~1;
    return box;
}

void drawTestPicture(const Options& o, int64_t index, uint8_t* py, int yStride, uint8_t* pu,
                     uint8_t* pv, int uvStride) {
    const int w = o.width;
    const int h = o.height;
    // Wrapping the index keeps 3 * t and the other products well inside int for long streams.
    const int t = int(index % 100000);
    // Background: diagonal luma bands drifting right, chroma ramps drifting at other speeds.
    for (int y = 0; y < h; ++y) {
        uint8_t* row = py + y * yStride;
        for (int x = 0; x < w; ++x) row[x] = uint8_t(48 + ((x + y + 3 * t) & 127));
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            pu[y * uvStride + x] = uint8_t(96 + ((x + t) & 63));
            pv[y * uvStride + x] = uint8_t(96 + ((y + 2 * t) & 63));
        }
    }
    // A bright square bouncing across the picture.
    const int size = std::max(4, (h / 5) & ~1);
    // The square bounces horizontally over the free width and vertically within the middle third
    // of the picture, at different speeds.
    const int bx = bounce(index, 4, w - size) & ~1;
    const int by = (h / 3 + bounce(index, 2, h / 3)) & ~1;
    fillRect(o, bx, by, size, size, 210, 90, 190, py, yStride, pu, pv, uvStride);
    // A bar along the bottom in the camera's own colour.
    static const uint8_t kHues[8][2] = {{90, 240},  {54, 34},  {240, 110}, {16, 146},
                                        {200, 200}, {110, 60}, {160, 30},  {30, 200}};
    const int bar = std::max(2, (h / 16) & ~1);
    // The camera number picks one of eight fixed chroma pairs; camera 9 uses the same pair as
    // camera 1.
    const auto& hue = kHues[o.camera % 8];
    fillRect(o, 0, h - bar, w, bar, 120, hue[0], hue[1], py, yStride, pu, pv, uvStride);

    // The text: white on a black box, top left.
    const Box box = textBox(o);
    fillRect(o, box.x, box.y, box.width, box.height, 16, 128, 128, py, yStride, pu, pv, uvStride);
    const int s = textScale(o);
    const auto lines = overlayText(o, index);
    for (size_t line = 0; line < lines.size(); ++line) {
        for (size_t i = 0; i < lines[line].size(); ++i) {
            // Characters without a glyph are left blank but still take up their cell.
            const uint8_t* g = glyph5x7(lines[line][i]);
            if (g == nullptr) continue;
            const int gx0 = box.x + s + int(i) * kCellWidth * s;
            const int gy0 = box.y + s + int(line) * kLineHeight * s;
            for (int gy = 0; gy < kGlyphHeight; ++gy) {
                for (int gx = 0; gx < kGlyphWidth; ++gx) {
                    // Each glyph row holds 5 bits, with 0x10 as the leftmost column. Each set bit
                    // becomes an s × s block of luma 235, clipped to the picture.
                    if (!(g[gy] & (0x10 >> gx))) continue;
                    for (int dy = 0; dy < s; ++dy) {
                        const int y = gy0 + gy * s + dy;
                        if (y < 0 || y >= h) continue;
                        for (int dx = 0; dx < s; ++dx) {
                            const int x = gx0 + gx * s + dx;
                            if (x >= 0 && x < w) py[y * yStride + x] = 235;
                        }
                    }
                }
            }
        }
    }
}

// Checks the options before touching xvidcore, then creates a single-threaded encoder without
// B-frames, so frames come out in the order they go in. The frame rate is taken as 1/fbase, with
// stampFps used in place of fps when it is set. The profile level rises with the picture area.
SampleEncoder::SampleEncoder(const Options& options) : options_(options) {
    validate(options_);
    if (!nvr::xvidGlobalInit()) throw std::runtime_error("xvidcore could not be set up");
    xvid_enc_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    const int area = options_.width * options_.height;
    create.profile = area <= 352 * 288   ? XVID_PROFILE_S_L3
                     : area <= 720 * 576 ? XVID_PROFILE_S_L5
                                         : XVID_PROFILE_S_L6;
    create.width = options_.width;
    create.height = options_.height;
    create.num_threads = 0;
    create.max_bframes = 0;
    create.fincr = 1;
    create.fbase = options_.stampFps > 0 ? options_.stampFps : options_.fps;
    create.max_key_interval = options_.gop;
    for (int i = 0; i < 3; ++i) {
        create.min_quant[i] = 1;
        create.max_quant[i] = 31;
    }
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || create.handle == nullptr) {
        throw std::runtime_error("xvidcore could not create an encoder");
    }
    xvid_ = create.handle;
    // Holds the Y plane followed by the U and V planes at quarter size, as next() lays them out.
    picture_.assign(size_t(area) * 3 / 2, 0);
    bitstream_.assign(size_t(area) * 3 + 65536, 0);
}

SampleEncoder::~SampleEncoder() {
    if (xvid_) xvid_encore(xvid_, XVID_ENC_DESTROY, nullptr, nullptr);
}

// Draws frame index_ and encodes it. Every gop-th frame is requested as an intra frame, but the
// key flag comes from xvidcore's output flags. A failed or empty encode destroys the handle, so
// this call and every later one return false.
bool SampleEncoder::next(EncodedFrame* frame) {
    if (xvid_ == nullptr) return false;
    const int w = options_.width;
    const int h = options_.height;
    uint8_t* y = picture_.data();
    uint8_t* u = y + size_t(w) * h;
    uint8_t* v = u + size_t(w / 2) * (h / 2);
    drawTestPicture(options_, index_, y, w, u, v, w / 2);

    xvid_enc_frame_t f;
    std::memset(&f, 0, sizeof f);
    f.version = XVID_VERSION;
    f.par = XVID_PAR_11_VGA;
    f.vop_flags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V;
    f.motion = XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16 | XVID_ME_ADVANCEDDIAMOND8 |
               XVID_ME_HALFPELREFINE8;
    f.input.csp = XVID_CSP_PLANAR;
    f.input.plane[0] = y;
    f.input.plane[1] = u;
    f.input.plane[2] = v;
    f.input.stride[0] = w;
    f.input.stride[1] = w / 2;
    f.input.stride[2] = w / 2;
    f.type = index_ % options_.gop == 0 ? XVID_TYPE_IVOP : XVID_TYPE_PVOP;
    f.quant = options_.quant;
    f.bitstream = bitstream_.data();
    f.length = int(bitstream_.size());
    xvid_enc_stats_t stats;
    std::memset(&stats, 0, sizeof stats);
    stats.version = XVID_VERSION;
    const int bytes = xvid_encore(xvid_, XVID_ENC_ENCODE, &f, &stats);
    if (bytes <= 0) {
        xvid_encore(xvid_, XVID_ENC_DESTROY, nullptr, nullptr);
        xvid_ = nullptr;
        return false;
    }
    frame->data.assign(bitstream_.begin(), bitstream_.begin() + bytes);
    frame->key = (f.out_flags & XVID_KEYFRAME) != 0;
    frame->index = index_;
    // Uses fps even when stampFps sets the encoder's rate. For example, fps 25, index 3 gives 120
    // ms.
    frame->timeMs = index_ * 1000 / options_.fps;
    ++index_;
    return true;
}

// count frames are encoded and written back to back with no container. Encoder setup errors,
// encoder failures and write or close errors each end the call with a message in error.
bool writeStream(const std::string& path, const Options& options, int64_t count,
                 std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::unique_ptr<SampleEncoder> encoder;
    try {
        encoder = std::make_unique<SampleEncoder>(options);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    StagedFile staged;
    if (!staged.create(path, error)) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(staged.tempPath().c_str(), "wb"), &std::fclose);
    auto writeFailed = [&]() { return fail("cannot write " + path + ": " + std::strerror(errno)); };
    if (!file) return writeFailed();
    EncodedFrame frame;
    for (int64_t i = 0; i < count; ++i) {
        if (!encoder->next(&frame)) return fail("the encoder failed at frame " + std::to_string(i));
        if (std::fwrite(frame.data.data(), 1, frame.data.size(), file.get()) != frame.data.size())
            return writeFailed();
    }
    // Closing the released pointer lets a close error be reported before the staged file is
    // committed.
    if (std::fclose(file.release()) != 0) return writeFailed();
    return staged.commit(error);
}

}  // namespace nvr::samplevideo
