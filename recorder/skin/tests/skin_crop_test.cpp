// Cutting objects: rectangles, output paths, containment, and the path checks underneath.
#include "recorder/skin/skin_crop.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>

#include "recorder/skin/qm_ui.h"
#include "recorder/skin/qm_ui_ptr.h"
#include "recorder/skin/skin_paths.h"
#include "recorder/skin/tests/skin_test_util.h"

using namespace skintest;
namespace fs = std::filesystem;

namespace {

// Tests of skin::newFileInside and isInside, and of qm_ui_plane_crop. That function cuts, for each
// state of an object, its rectangle from the plane's loaded source picture and writes it under the
// plane's dest_path. It refuses rectangles outside the picture and paths outside dest_root, and
// returns the number of files not written. CropTest's SetUp loads the 40x30 normal art and sets
// dest_path to out/sub/ and dest_root to out/, so "../" from a name still lands inside the root.
// cut builds a one-state object and returns the failure count with the captured output. ObjectFree
// lets unique_ptr release objects through free_each_plane_object.
struct ObjectFree {
    void operator()(ui_object* o) const { free_each_plane_object(o); }
};

// Paths are resolved through the file system. "//", a ".." that stays inside and a link pointing
// inside are legal. Links out of the folder, a dangling link, a missing parent folder, and a path
// whose last name is empty or ".." are refused. The root is given with a trailing slash.
TEST(SkinPaths, ContainmentTable) {
    std::string dir = freshDir("SkinPaths");
    std::string out = dir + "/out";
    fs::create_directories(out + "/ui-quellview3");
    fs::create_directories(out + "/common");
    fs::create_directories(dir + "/elsewhere");
    fs::create_symlink(dir + "/elsewhere", out + "/link-dir");
    fs::create_symlink(dir + "/elsewhere/target.png", out + "/link-file.png");
    writeFile(out + "/common/inner.png", "");
    fs::create_symlink(out + "/common/inner.png", out + "/link-inside.png");
    fs::create_symlink(out + "/common/gone.png", out + "/link-dangling.png");

    struct Case {
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        {out + "/a.png", true},
        {out + "//a.png", true},
        {out + "/ui-quellview3/../common/a.png", true},
        {out + "/ui-quellview3/a.png", true},
        {out + "/link-inside.png", true},
        {out + "/../a.png", false},
        {out + "/ui-quellview3/../../elsewhere/a.png", false},
        {out + "/link-dir/a.png", false},
        {out + "/link-file.png", false},
        {out + "/link-dangling.png", false},  // where it leads cannot be resolved
        {out + "/missing-folder/a.png", false},
        {out + "/common/", false},
        {out + "/common/..", false},
        {"/etc/passwd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(skin::newFileInside(out + "/", c.path), c.inside) << c.path;

    // An empty folder is the current one.
    EXPECT_TRUE(skin::newFileInside("", "not-written.png"));
    // ".." from the current folder leaves it, so it is refused even though nothing exists there.
    EXPECT_FALSE(skin::newFileInside("", "../not-written.png"));

    // Containment is decided per path component: "/a/bc" starts with "/a/b" but is not below it.
    // The root "/" contains everything.
    EXPECT_TRUE(skin::isInside("/a/b", "/a/b"));
    EXPECT_TRUE(skin::isInside("/a/b", "/a/b/c"));
    EXPECT_FALSE(skin::isInside("/a/b", "/a/bc"));
    EXPECT_FALSE(skin::isInside("/a/b", "/a"));
    EXPECT_TRUE(skin::isInside("/", "/x"));
}

class CropTest : public ::testing::Test {
protected:
    // The art is 40x30: the refused cases 31+10 and 21+10 are each one past an edge.
    void SetUp() override {
        dir_ = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        src_ = dir_ + "/src/";
        out_ = dir_ + "/out/";
        fs::create_directories(src_);
        fs::create_directories(out_ + "sub");
        makeArt(src_);
        ui_text_copy(plane_->source_png_path, sizeof plane_->source_png_path, src_.c_str());
        ui_text_copy(plane_->dest_path, sizeof plane_->dest_path, (out_ + "sub/").c_str());
        ui_text_copy(plane_->dest_root, sizeof plane_->dest_root, out_.c_str());
        ui_text_copy(plane_->source_png_filename[UI_PLANE_NORMAL], OBJECT_STR_LEN,
                     artFile(Art::Normal));
        // Loading must succeed here, or the process ends before any test runs.
        qm_ui_plane_load_source_files(plane_.get());
    }

    // Cuts one object with the normal state into `dest`; returns the number not written and
    // what was printed.
    std::pair<int, std::string> cut(gint32 x, gint32 y, gint32 w, gint32 h,
                                    const std::string& dest) {
        // Only the normal state is set, so each call prints one "name =" line and at most one
        // write attempt.
        std::unique_ptr<ui_object, ObjectFree> object(ui_object_init("obj"));
        object->x = x;
        object->y = y;
        object->w = w;
        object->h = h;
        object->src_array[UI_OBJECT_NORMAL] = UI_PLANE_NORMAL;
        ui_text_copy(object->dest_array[UI_OBJECT_NORMAL], OBJECT_STR_LEN, dest.c_str());
        ::testing::internal::CaptureStdout();
        // The return value counts cut-outs that could not be written.
        int failures = qm_ui_plane_crop(plane_.get(), object.get());
        return {failures, ::testing::internal::GetCapturedStdout()};
    }

    std::string dir_, src_, out_;
    skin::PlanePtr plane_{qm_ui_plane_create()};
};

TEST_F(CropTest, WritesTheRectangleOfTheSource) {
    // 30+10 = 40 and 20+10 = 30 touch the right and bottom edges exactly, so the rectangle is
    // legal.
    auto [failures, printed] = cut(30, 20, 10, 10, "edge.png");
    EXPECT_EQ(failures, 0);
    std::string path = out_ + "sub/edge.png";
    EXPECT_EQ(printed, "name = obj \n  Write to " + path + "\n");
    Png png = readPng(path);
    ASSERT_EQ(png.width, 10);
    ASSERT_EQ(png.height, 10);
    EXPECT_FALSE(png.alpha);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(png.at(x, y), artPixel(Art::Normal, 30 + x, 20 + y)) << x << "," << y;
}

TEST_F(CropTest, RectanglesOutsideTheSourceAreRefused) {
    struct Case {
        gint32 x, y, w, h;
    };
    // Every case is refused and counted once. The "Write to" line is printed before the refusal,
    // and no file is left. 1 + INT32_MAX overflows 32 bits, so the edge check must not be fooled
    // by a wrapped sum.
    const Case cases[] = {
        {31, 20, 10, 10},              // one past the right edge
        {0, 21, 1, 10},                // one past the bottom edge
        {-1, 0, 2, 2},                 // left of the picture
        {0, -1, 2, 2},                 // above it
        {0, 0, 0, 5},                  // empty
        {0, 0, -5, 5},                 // negative width
        {0, 0, 5, -5},                 // negative height
        {1, 1, INT32_MAX, 1},          // x + w overflows 32 bits
        {INT32_MAX, 0, 1, 1},          // far to the right
        {0, INT32_MAX, 1, INT32_MAX},  // huge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        auto [failures, printed] = cut(c.x, c.y, c.w, c.h, "refused.png");
        std::string path = out_ + "sub/refused.png";
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(printed, "name = obj \n  Write to " + path + "\nCan't write to " + path + "\n");
        EXPECT_FALSE(exists(path));
    }
}

TEST_F(CropTest, OutputPathsOutsideTheOutputFolderAreRefused) {
    fs::create_directories(dir_ + "/elsewhere");
    fs::create_symlink(dir_ + "/elsewhere", out_ + "link");
    // From out/sub/, "../../" reaches the test folder and "../link/" leaves through a link.
    // "/tmp/" is absolute, "../missing/" has no parent folder and "../" has no last name. The
    // empty name is skipped rather than refused, as the count check below expects.
    const char* dests[] = {"../../escape.png",
                           "../../elsewhere/escape.png",
                           "/tmp/escape.png",
                           "../link/escape.png",
                           "../missing/x.png",
                           "../",
                           ""};
    for (const char* dest : dests) {
        SCOPED_TRACE(dest);
        auto [failures, printed] = cut(0, 0, 2, 2, dest);
        EXPECT_EQ(failures, dest[0] == '\0' ? 0 : 1) << printed;
    }
    EXPECT_FALSE(exists(dir_ + "/escape.png"));
    EXPECT_FALSE(exists(dir_ + "/elsewhere/escape.png"));
    EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));

    // From out/sub/, "../common-sibling.png" resolves to out/common-sibling.png, still below
    // dest_root.
    auto [failures, printed] = cut(0, 0, 2, 2, "../common-sibling.png");
    EXPECT_EQ(failures, 0) << "a sibling of the plane's folder is inside the output folder";
    EXPECT_TRUE(exists(out_ + "common-sibling.png"));
}

// The longest output folder and name the fields hold make a path that is written whole, never
// under a name cut short.
TEST_F(CropTest, LongestPathsAreWrittenWhole) {
    // The folder fills dest_path to its last character, so the joined path is longer than the
    // field and must be built outside it.
    std::string folder = out_ + nestedName(UI_PATH_LEN - 1 - out_.size(), "/");
    std::string name = nestedName(OBJECT_STR_LEN - 1, ".png");
    ASSERT_EQ(folder.size(), static_cast<size_t>(UI_PATH_LEN - 1));
    makeParents(folder + name);
    ui_text_copy(plane_->dest_path, sizeof plane_->dest_path, folder.c_str());
    ASSERT_EQ(std::string(plane_->dest_path), folder);

    auto [failures, printed] = cut(1, 2, 3, 4, name);
    EXPECT_EQ(failures, 0) << printed;
    Png png = readPng(folder + name);
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 4);
    EXPECT_EQ(png.at(0, 0), artPixel(Art::Normal, 1, 2));
}

TEST_F(CropTest, AnUnwritableCutOutIsCounted) {
    // A folder where the file should go makes the write fail, and the failure is counted.
    fs::create_directories(out_ + "sub/taken.png");  // a folder where the file should go
    auto [failures, printed] = cut(0, 0, 2, 2, "taken.png");
    EXPECT_EQ(failures, 1);
    EXPECT_NE(printed.find("Can't write to " + out_ + "sub/taken.png\n"), std::string::npos);
}

TEST_F(CropTest, StatesWithoutSourceOrNameAreSkippedSilently) {
    // Three states are skipped without a word and none counts as a failure: prelight has no loaded
    // source picture, active has no output name, and insensitive has a name but no source. Only
    // the name line is printed.
    std::unique_ptr<ui_object, ObjectFree> object(ui_object_init("quiet"));
    object->w = object->h = 1;
    object->src_array[UI_OBJECT_PRELIGHT] = UI_PLANE_PRELIGHT;  // no image loaded for it
    ui_text_copy(object->dest_array[UI_OBJECT_PRELIGHT], OBJECT_STR_LEN, "p.png");
    object->src_array[UI_OBJECT_ACTIVE] = UI_PLANE_NORMAL;  // no output name
    ui_text_copy(object->dest_array[UI_OBJECT_INSENSITIVE], OBJECT_STR_LEN, "i.png");  // no source
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qm_ui_plane_crop(plane_.get(), object.get()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "name = quiet \n");
}

}  // namespace
