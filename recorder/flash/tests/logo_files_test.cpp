// The logo run's own file handling, without a display: the workspace emptied without reaching
// through links, and pictures converted to JPEG without writing through a link in the copy.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "recorder/flash/tests/fake_host.h"
#include "recorder/flash/upgrade_logo.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Saves a filled RGB picture with no alpha channel as a PNG, so the conversion cases below have a
// real, decodable source of a known width and height.
void makePicture(const fs::path& path, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x804020ff);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
}

// emptyWorkspace must remove the folder's contents, a directory link among them, without deleting
// what the link points at; the same call also refuses a linked workspace and creates a missing
// one.
TEST(WorkspaceTest, EmptiedWithoutFollowingLinks) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    const fs::path workspace = dir / "workspace";
    fs::create_directories(workspace / "part3/etc");
    fs::create_directories(dir / "outside");
    writeAll(dir / "outside/keep", "keep");
    writeAll(workspace / "logo.img", "old image");
    // The link sits two levels down, so a removal that followed links would reach outside/keep;
    // the readAll check below shows it did not.
    fs::create_directory_symlink(dir / "outside", workspace / "part3/etc/link");
    std::string error;
    ASSERT_TRUE(emptyWorkspace(workspace.string(), error)) << error;
    // The workspace folder itself stays and is only emptied.
    EXPECT_TRUE(fs::is_empty(workspace));
    EXPECT_EQ(readAll(dir / "outside/keep"), "keep");

    // A workspace that is itself a link is refused, its target left alone.
    fs::remove(workspace);
    // fs::remove succeeds here only because the workspace was just emptied; it is then replaced by
    // a link to the folder outside.
    fs::create_directory_symlink(dir / "outside", workspace);
    EXPECT_FALSE(emptyWorkspace(workspace.string(), error));
    EXPECT_EQ(readAll(dir / "outside/keep"), "keep");

    // A missing workspace is made.
    EXPECT_TRUE(emptyWorkspace((dir / "new/workspace").string(), error)) << error;
    // Both "new" and "workspace" were missing, so the whole path is created, not just the last
    // folder.
    EXPECT_TRUE(fs::is_directory(dir / "new/workspace"));
}

// Each case converts one source into the copy at a relative path and reports success or failure;
// links planted in the copy must be replaced or refused, never written through.
TEST(ConvertToJpegTest, WritesInsideTheCopyOnly) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    makePicture(dir / "L1-1.png", 64, 48);
    // Only 2 pixels high, yet one side is kMaxPictureSide + 1, so the size limit is per side
    // rather than by area.
    makePicture(dir / "huge.png", kMaxPictureSide + 1, 2);
    writeAll(dir / "broken.png", "not a picture");
    const fs::path copy = dir / "part3";
    fs::create_directories(copy / "etc/splash");
    fs::create_directories(dir / "outside");
    writeAll(dir / "outside/secret", "host file");
    fs::create_symlink(dir / "outside/secret", copy / "etc/splash/linked.jpg");
    // A directory link inside the copy: a write to etc/linkdir/dvr-off.jpg would land in outside/,
    // which the case expects to fail.
    fs::create_directory_symlink(dir / "outside", copy / "etc/linkdir");
    const struct {
        const char* source;
        const char* relative;
        bool ok;
    } cases[] = {
        {"L1-1.png", "etc/splash/dvr-off.jpg", true},
        {"L1-1.png", "etc/splash/linked.jpg", true},  // the link is replaced, not followed
        {"L1-1.png", "etc/linkdir/dvr-off.jpg", false},
        {"L1-1.png", "etc/missing/dvr-off.jpg", false},
        {"huge.png", "etc/splash/huge.jpg", false},
        {"broken.png", "etc/splash/broken.jpg", false},
        {"missing.png", "etc/splash/missing.jpg", false},
    };
    for (const auto& c : cases) {
        std::string error;
        // On a mismatch the message shows the relative path and whatever error text convertToJpeg
        // left.
        EXPECT_EQ(convertToJpeg((dir / c.source).string(), copy.string(), c.relative, error), c.ok)
            << c.relative << ": " << error;
        // Failed cases have no output to inspect, so the format and size checks are made only for
        // successes.
        if (!c.ok) continue;
        gint width = 0, height = 0;
        const GdkPixbufFormat* format =
            gdk_pixbuf_get_file_info((copy / c.relative).c_str(), &width, &height);
        ASSERT_NE(format, nullptr) << c.relative;
        // gdk_pixbuf_format_get_name takes a non-const format, hence the cast; the returned name
        // is owned by the caller and freed just below.
        gchar* name = gdk_pixbuf_format_get_name(const_cast<GdkPixbufFormat*>(format));
        EXPECT_STREQ(name, "jpeg");
        g_free(name);
        // 64 by 48 is the source size, so a successful conversion keeps the picture unscaled.
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
    }
    // After all cases: the link target still holds its text, nothing was written through the
    // directory link, and linked.jpg is now a regular file.
    EXPECT_EQ(readAll(dir / "outside/secret"), "host file");
    EXPECT_FALSE(fs::exists(dir / "outside/dvr-off.jpg"));
    EXPECT_FALSE(fs::is_symlink(copy / "etc/splash/linked.jpg"));
}

}  // namespace
}  // namespace flash
