// The snapshot viewer's rules: picture boxes for 1 / 4 / 16 pictures, saved file names, which
// positions a save writes, and the JPEG files (size and quality read back with `identify`), a
// failed write leaving an existing file whole.
#include "forms/playback/snapshot_core.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/tests/run_command.h"

using namespace reeldesk;

namespace {

using nvr::testing::outputOf;

std::string tempDir() {
    // mkdtemp rewrites the XXXXXX in place. A failure gives an empty string, which the caller
    // asserts against.
    char pattern[] = "/tmp/reeldesk-snap-XXXXXX";
    const char* d = mkdtemp(pattern);
    return d ? d : "";
}

// With 16 pictures, boxes of 145 x 120 sit on a 146 x 121 pitch starting at 1, so the last one is
// at (439, 364). With 4 pictures, 291 x 241 boxes sit on a 292 x 242 pitch. A single picture takes
// the whole area with no border.
TEST(SnapshotCore, PictureBoxes) {
    struct Case {
        int count, w, h;
        std::size_t n;
        PaneRect first, last;
    } cases[] = {
        {16, 585, 485, 16, {1, 1, 145, 120, true}, {3 * 146 + 1, 3 * 121 + 1, 145, 120, true}},
        {4, 585, 485, 4, {1, 1, 291, 241, true}, {293, 243, 291, 241, true}},
        {1, 585, 485, 1, {0, 0, 585, 485, true}, {0, 0, 585, 485, true}},
    };
    for (const Case& c : cases) {
        auto r = snapshotRects(c.count, c.w, c.h);
        ASSERT_EQ(r.size(), c.n) << c.count;
        EXPECT_EQ(r.front(), c.first) << c.count;
        EXPECT_EQ(r.back(), c.last) << c.count;
    }
}

// The position is put before the last extension of the file part only; a dot in the directory is
// ignored. A long extension is cut to nine letters, so ".abcdefghijklmnop" becomes ".abcdefghi".
TEST(SnapshotCore, FileNames) {
    struct Case {
        const char* chosen;
        int p;
        const char* file;
    } cases[] = {
        {"/tmp/snap.jpg", 1, "/tmp/snap-1.jpg"},
        {"/tmp/snap.jpg", 16, "/tmp/snap-16.jpg"},
        {"/tmp/a.b/snap", 2, "/tmp/a.b/snap-2"},
        {"/tmp/x.jpeg.jpg", 3, "/tmp/x.jpeg-3.jpg"},
        {"/tmp/y.abcdefghijklmnop", 1, "/tmp/y-1.abcdefghi"},
    };
    for (const Case& c : cases) EXPECT_EQ(snapshotFileName(c.chosen, c.p), c.file) << c.chosen;
}

TEST(SnapshotCore, SavePositions) {
    PaneCameras cams;
    cams.fill(kNoCamera);
    // Pane 1 has camera 3, pane 2 camera 1 and pane 4 camera 2; pane 3 has none.
    cams[0] = 3, cams[1] = 1, cams[3] = 2;
    struct Case {
        int count;
        std::vector<bool> deselected;
        // A deselected list shorter than the count leaves the remaining positions selected. An
        // empty list therefore gives positions 1 and 2 for four panes.
        std::vector<int> positions;
    } cases[] = {
        {4, {}, {1, 2}},  // pane 3 without a camera ends the run
        {4, {true, false}, {2}},
        {4, {true, true}, {}},
        {1, {}, {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snapshotSavePositions(c.count, cams, c.deselected), c.positions) << c.count;
}

TEST(SnapshotCore, JpegSizeAndQuality) {
    ASSERT_FALSE(outputOf("command -v identify").empty()) << "scripts/install-deps.sh installs it";
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    std::vector<std::uint32_t> pixels(640 * 480);
    // The pixels form a gradient, x in the third byte and y in the second, so the JPEG is not a
    // flat picture.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            pixels[y * 640 + x] =
                (static_cast<std::uint32_t>(x & 255) << 16) | ((y & 255) << 8) | 64;
    const std::string path = dir + "/snap-1.jpg";
    ASSERT_TRUE(saveJpeg(path, pixels.data(), 640, 480));
    EXPECT_EQ(outputOf("identify -format '%m %w %h %Q' " + path), "JPEG 640 480 85");
    // Replacing it keeps the quality; a bad picture leaves the old file whole.
    ASSERT_TRUE(saveJpeg(path, pixels.data(), 320, 240));
    EXPECT_EQ(outputOf("identify -format '%w %h %Q' " + path), "320 240 85");
    EXPECT_FALSE(saveJpeg(path, pixels.data(), 0, 240));
    EXPECT_FALSE(saveJpeg(path, nullptr, 320, 240));
    // Both failed saves left the earlier 320 x 240 file untouched.
    EXPECT_EQ(outputOf("identify -format '%w %h' " + path), "320 240");
    EXPECT_FALSE(saveJpeg(dir + "/no/such/folder/x.jpg", pixels.data(), 32, 32));
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
