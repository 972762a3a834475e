// Source images of a plane: loading, alpha removal, and refusal of names outside the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "recorder/skin/qm_ui.h"
#include "recorder/skin/qm_ui_ptr.h"
#include "recorder/skin/tests/skin_test_util.h"

using namespace skintest;

namespace {

using skin::PixbufPtr;

// Tests of qm_ui_plane_load_source_files, which loads a pixbuf for each plane state that has a
// source file name, joining the plane's source folder with that name. They also test
// qm_pixbuf_delete_alpha, which returns an RGB copy of a picture. SetUp makes a "src/" folder of
// test art inside the test's own folder and stores it, slash included, as the source path.
// setSource then sets a state's name and alpha flag directly, without the layout loader.
// expectPixels compares RGB with the art at an offset. Sources that are missing, broken or outside
// the folder end the process and are covered by the death test.
class SourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The trailing slash matters: the death test's "create pixbuf from" line shows the folder
        // and name joined with nothing between them.
        src_ = dir_ + "/src/";
        std::filesystem::create_directories(src_);
        makeArt(src_);
        ui_text_copy(plane_->source_png_path, sizeof plane_->source_png_path, src_.c_str());
    }
    // The name is copied into a field of OBJECT_STR_LEN bytes, terminator included; alpha true
    // asks the loader to drop the alpha channel.
    void setSource(int state, const std::string& file, bool alpha) {
        ui_text_copy(plane_->source_png_filename[state], OBJECT_STR_LEN, file.c_str());
        plane_->alpha_status[state] = alpha ? 1 : 0;
    }

    std::string dir_;
    std::string src_;
    skin::PlanePtr plane_{qm_ui_plane_create()};
};

// Alpha is zeroed on both sides, so only the first three bytes of each pixel count, whether the
// picture has 3 or 4 channels. x0, y0 shift the art for sub-pictures. Rows are stepped by the
// picture's own stride.
void expectPixels(const GdkPixbuf* pixbuf, Art art, int x0 = 0, int y0 = 0) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            Rgba want = artPixel(art, x + x0, y + y0);
            const guint8* p = pixels + y * stride + x * channels;
            ASSERT_EQ((Rgba{p[0], p[1], p[2], 0}), (Rgba{want[0], want[1], want[2], 0}))
                << x << "," << y;
        }
}

// States without a name get no pixbuf. Removing alpha from Normal, which has none, changes
// nothing. Over loses its alpha channel (3 channels remain), and Down keeps its alpha because its
// flag is false.
TEST_F(SourceTest, LoadsNamedStatesAndRemovesAlphaOnlyWhereAsked) {
    setSource(UI_PLANE_NORMAL, artFile(Art::Normal), true);       // no alpha to remove
    setSource(UI_PLANE_PRELIGHT, artFile(Art::Over), true);       // alpha removed
    setSource(UI_PLANE_AUDIO_ACTIVE, artFile(Art::Down), false);  // alpha kept
    EXPECT_EQ(qm_ui_plane_load_source_files(plane_.get()), 0);

    for (int i = 0; i < UI_PLANE_STATE_NUM; ++i) {
        bool named = i == UI_PLANE_NORMAL || i == UI_PLANE_PRELIGHT || i == UI_PLANE_AUDIO_ACTIVE;
        EXPECT_EQ(plane_->source_pixbuf[i] != nullptr, named) << i;
    }
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(plane_->source_pixbuf[UI_PLANE_NORMAL]));
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(plane_->source_pixbuf[UI_PLANE_PRELIGHT]));
    EXPECT_EQ(gdk_pixbuf_get_n_channels(plane_->source_pixbuf[UI_PLANE_PRELIGHT]), 3);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(plane_->source_pixbuf[UI_PLANE_AUDIO_ACTIVE]));
    expectPixels(plane_->source_pixbuf[UI_PLANE_NORMAL], Art::Normal);
    expectPixels(plane_->source_pixbuf[UI_PLANE_PRELIGHT], Art::Over);
    expectPixels(plane_->source_pixbuf[UI_PLANE_AUDIO_ACTIVE], Art::Down);
}

// "sub/../sub/inner.png" resolves below the source folder, so the ".." does not cause a refusal.
TEST_F(SourceTest, SubFoldersOfTheSourceFolderAreLegal) {
    std::filesystem::create_directories(src_ + "sub");
    std::filesystem::copy_file(src_ + artFile(Art::Down), src_ + "sub/inner.png");
    setSource(UI_PLANE_NONE, "sub/../sub/inner.png", false);
    EXPECT_EQ(qm_ui_plane_load_source_files(plane_.get()), 0);
    ASSERT_NE(plane_->source_pixbuf[UI_PLANE_NONE], nullptr);
    expectPixels(plane_->source_pixbuf[UI_PLANE_NONE], Art::Down);
}

// The alpha copy honours both row strides: a sub-picture of a wider one keeps the wide stride.
TEST(DeleteAlpha, CopiesRgbRowByRowWhateverTheStrides) {
    // A 7x5 sub-picture at 3,2 shares its parent's wider rowstride. The copy must step each row by
    // the source stride and write with its own stride; otherwise rows after the first would be
    // shifted.
    std::string dir = freshDir("DeleteAlpha");
    makeArt(dir);
    GError* error = nullptr;
    PixbufPtr full(gdk_pixbuf_new_from_file((dir + "/" + artFile(Art::Over)).c_str(), &error));
    ASSERT_TRUE(full) << (error ? error->message : "");
    PixbufPtr part(gdk_pixbuf_new_subpixbuf(full.get(), 3, 2, 7, 5));
    // Guards that the sub-picture really has padding beyond 7 pixels x 4 bytes, so the stride case
    // is exercised.
    ASSERT_GT(gdk_pixbuf_get_rowstride(part.get()), 7 * 4);

    PixbufPtr opaque(qm_pixbuf_delete_alpha(part.get()));
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(opaque.get()));
    EXPECT_EQ(gdk_pixbuf_get_n_channels(opaque.get()), 3);
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(opaque.get()), 8);
    EXPECT_EQ(gdk_pixbuf_get_width(opaque.get()), 7);
    EXPECT_EQ(gdk_pixbuf_get_height(opaque.get()), 5);
    expectPixels(opaque.get(), Art::Over, 3, 2);
}

TEST(DeleteAlpha, NullGivesNoImage) {
    // The null check raises a GLib critical naming "pixbuf != NULL"; declaring it expected lets
    // the test check that the call returns null.
    g_test_expect_message(G_LOG_DOMAIN, G_LOG_LEVEL_CRITICAL, "*pixbuf != NULL*");
    EXPECT_EQ(qm_pixbuf_delete_alpha(nullptr), nullptr);
}

using SourceDeathTest = SourceTest;

// In each case the normal state is valid and the insensitive state names a bad file. Four lines
// are printed: the failing state's number (3 here), the name, the joined path and an error. A
// missing file gives the system's error text and a broken one any text. Both "../outside" and a
// link inside the folder that leads out are refused as outside.
TEST_F(SourceDeathTest, UnloadableOrOutsideSourcesEndTheProcessWithFourLines) {
    std::filesystem::create_directories(dir_ + "/outside");
    makeArt(dir_ + "/outside");
    std::filesystem::create_symlink(dir_ + "/outside/" + artFile(Art::Normal),
                                    src_ + "link-out.png");
    writeFile(src_ + "broken.png", "not a picture");
    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        {"missing.png", "Error : No such file or directory"},
        {"broken.png", "Error : .+"},
        {"../outside/art-normal.png", "Error : the file lies outside the source folder"},
        {"link-out.png", "Error : the file lies outside the source folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case gets a new plane with the source folder set again.
        plane_.reset(qm_ui_plane_create());
        ui_text_copy(plane_->source_png_path, sizeof plane_->source_png_path, src_.c_str());
        setSource(UI_PLANE_NORMAL, artFile(Art::Normal), false);
        setSource(UI_PLANE_INSENSITIVE, c.file, false);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                qm_ui_plane_load_source_files(plane_.get());
            },
            ::testing::ExitedWithCode(1),
            std::string("PNG_STATUS: 3\nptr_ui_plane->source_png_filename\\[i\\] = ") + c.file +
                "\ncreate pixbuf from " + src_ + c.file + " fail\n" + c.error + "\n");
    }
}

TEST_F(SourceTest, LongestFolderAndNameAreLoadedWhole) {
    // The folder fills the source path field to its last character and the name fills
    // OBJECT_STR_LEN - 1, so the joined path is longer than either field; it must still be opened
    // whole.
    std::string folder = src_ + nestedName(UI_PATH_LEN - 1 - src_.size(), "/");
    std::string name = nestedName(OBJECT_STR_LEN - 1, ".png");
    makeParents(folder + name);
    std::filesystem::copy_file(src_ + artFile(Art::Over), folder + name);
    ui_text_copy(plane_->source_png_path, sizeof plane_->source_png_path, folder.c_str());
    setSource(UI_PLANE_ACTIVE, name, true);
    EXPECT_EQ(qm_ui_plane_load_source_files(plane_.get()), 0);
    ASSERT_NE(plane_->source_pixbuf[UI_PLANE_ACTIVE], nullptr);
    expectPixels(plane_->source_pixbuf[UI_PLANE_ACTIVE], Art::Over);
}

}  // namespace
