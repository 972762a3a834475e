// The style file "vendor.rc": its text, and its failures.
#include "recorder/skin/vendor_rc.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "recorder/skin/tests/skin_test_util.h"

using namespace skintest;
namespace fs = std::filesystem;

namespace {

// Every colour byte appears as byte / 255 with seven decimals: 255 gives 1.0000000, 128 gives
// 0.5019608, 1 gives 0.0039216 and 254 gives 0.9960784. The window style takes its NORMAL
// background from the insensitive colour and the dialog style from the normal one, and both share
// the over and down colours.
TEST(VendorRcText, IsTheStyleFileByteForByte) {
    skin::VendorColours colours;
    colours.insensitive = {255, 128, 0};
    colours.over = {0, 1, 254};
    colours.down = {10, 20, 30};
    colours.normal = {255, 255, 255};
    EXPECT_EQ(skin::vendorRcText(colours),
              "style \"styleWindow\"\n"
              "{\n"
              "  bg[NORMAL] = {1.0000000, 0.5019608, 0.0000000}\n"
              "  bg[PRELIGHT] = {0.0000000, 0.0039216, 0.9960784}\n"
              "  bg[ACTIVE] = {0.0392157, 0.0784314, 0.1176471}\n"
              "}\n"
              "\n"
              "style \"styleDialog\"\n"
              "{\n"
              "  bg[NORMAL] = {1.0000000, 1.0000000, 1.0000000}\n"
              "  bg[PRELIGHT] = {0.0000000, 0.0039216, 0.9960784}\n"
              "  bg[ACTIVE] = {0.0392157, 0.0784314, 0.1176471}\n"
              "}\n"
              "\n"
              "style \"styleWidget\"\n"
              "{\n"
              "  bg_pixmap[NORMAL] = \"widget_normal.png\"\n"
              "  bg_pixmap[PRELIGHT] = \"widget_over.png\"\n"
              "  bg_pixmap[ACTIVE] = \"widget_down.png\"\n"
              "  bg_pixmap[SELECTED] = \"widget_down.png\"\n"
              "  bg_pixmap[INSENSITIVE] = \"widget_insensitive.png\"\n"
              "}\n");
}

// Writes a 2 x 2 widget image whose top-left pixel is `rgb` (with alpha when asked).
void writeWidget(const std::string& path, skin::Rgb rgb, bool alpha) {
    // The whole image is filled with another value first, so reading any pixel but the top-left
    // one would give a colour other than `rgb`; with alpha each pixel takes four bytes, but the
    // first three are still the top-left pixel's red, green and blue.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 2, 2);
    gdk_pixbuf_fill(pixbuf, 0x11223344);
    guint8* p = gdk_pixbuf_get_pixels(pixbuf);
    p[0] = rgb.r;
    p[1] = rgb.g;
    p[2] = rgb.b;
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, NULL));
    g_object_unref(pixbuf);
}

class VendorRcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh folder named after it, and the four images carry the same colours
        // as the text test above, two of them with alpha so that four-channel images are read too.
        dir_ = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
        writeWidget(dir_ + "widget_insensitive.png", {255, 128, 0}, false);
        writeWidget(dir_ + "widget_over.png", {0, 1, 254}, true);
        writeWidget(dir_ + "widget_down.png", {10, 20, 30}, true);
        writeWidget(dir_ + "widget_normal.png", {255, 255, 255}, false);
    }
    // writeVendorRc prints the images' paths and colours to standard output, so that output is
    // captured and returned with the result.
    std::pair<bool, std::string> write() {
        ::testing::internal::CaptureStdout();
        bool ok = skin::writeVendorRc(dir_);
        return {ok, ::testing::internal::GetCapturedStdout()};
    }
    std::string dir_;
};

TEST_F(VendorRcTest, ReadsTopLeftPixelsAndWritesTheFile) {
    writeFile(dir_ + "vendor.rc", std::string(5000, 'x'));  // an older, longer file is truncated
    auto [ok, printed] = write();
    EXPECT_TRUE(ok);
    EXPECT_EQ(printed, dir_ +
                           "widget_insensitive.png\n"
                           "[Normal  ] R: 1.0000000, G: 0.5019608, B: 0.0000000\n" +
                           dir_ +
                           "widget_over.png\n"
                           "[Prelight] R: 0.0000000, G: 0.0039216, B: 0.9960784\n" +
                           dir_ +
                           "widget_down.png\n"
                           "[Active  ] R: 0.0392157, G: 0.0784314, B: 0.1176471\n"
                           "\n" +
                           dir_ +
                           "widget_normal.png\n"
                           "[Popup background] R: 1.0000000, G: 1.0000000, B: 1.0000000\n");
    skin::VendorColours colours{{255, 128, 0}, {0, 1, 254}, {10, 20, 30}, {255, 255, 255}};
    EXPECT_EQ(readFile(dir_ + "vendor.rc"), skin::vendorRcText(colours));
    // The umask can only be read by setting it, so it is set to 0 and put back at once; the file
    // is opened with mode 0666, so it ends up as 0666 less the mask, for example 0644 under a mask
    // of 022.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(dir_ + "vendor.rc").permissions() & fs::perms::all),
              0666 & ~mask);
}

TEST_F(VendorRcTest, AMissingOrBrokenWidgetImageFailsWithoutWritingTheFile) {
    for (const char* image :
         {"widget_insensitive.png", "widget_over.png", "widget_down.png", "widget_normal.png"}) {
        SCOPED_TRACE(image);
        // SetUp runs again on each pass to restore every image, because the pass before removed or
        // spoiled one; the images are read in a fixed order, so the earlier ones are printed
        // before the missing one's failure message.
        SetUp();
        fs::remove(dir_ + "vendor.rc");
        fs::remove(dir_ + image);
        auto [ok, printed] = write();
        EXPECT_FALSE(ok);
        EXPECT_NE(
            printed.find(dir_ + image + "\ncreate pixbuf from " + dir_ + image + " fail\nError : "),
            std::string::npos)
            << printed;
        EXPECT_FALSE(exists(dir_ + "vendor.rc"));

        // An image that exists but is not a picture fails the same way, and again nothing is
        // written.
        writeFile(dir_ + image, "not a picture");
        EXPECT_FALSE(write().first);
        EXPECT_FALSE(exists(dir_ + "vendor.rc"));
    }
}

TEST_F(VendorRcTest, AFileThatCannotBeOpenedOrWrittenFails) {
    // A folder in the file's place makes the open fail, which is reported as "No such file!!"
    // whatever the cause.
    fs::create_directories(dir_ + "vendor.rc");
    auto [ok, printed] = write();
    EXPECT_FALSE(ok);
    EXPECT_EQ(lines(printed).back(), "No such file!!");

    fs::remove(dir_ + "vendor.rc");
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full to make a write fail";
    // Through the link the open succeeds but the write reports a full device, so the errno text is
    // printed just before the error line.
    fs::create_symlink("/dev/full", dir_ + "vendor.rc");
    std::tie(ok, printed) = write();
    EXPECT_FALSE(ok);
    auto printed_lines = lines(printed);
    ASSERT_GE(printed_lines.size(), 2u);
    EXPECT_EQ(printed_lines[printed_lines.size() - 2], "write: No space left on device");
    EXPECT_EQ(printed_lines.back(), "Write file error!!");
}

}  // namespace
