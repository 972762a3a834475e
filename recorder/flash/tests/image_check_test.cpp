// Image names, the image folder listing and the model-to-product-code table.
#include "recorder/flash/image_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "recorder/flash/tests/fake_host.h"
#include "recorder/flash/upgrade.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// The rule is seven digits, a dash, a four-character middle of any characters (a space and a
// semicolon pass), a dash and a six-character version, with nothing before or after. When parsing
// fails, product and version stay empty.
TEST(ImageNameTest, OnlySevenDigitsDashFourDashSixAreAccepted) {
    const struct {
        const char* name;
        bool ok;
        const char* product;
        const char* version;
    } cases[] = {
        {"4871340-abcd-010203", true, "4871340", "010203"},
        {"4872520-x y;-v2.0.1", true, "4872520", "v2.0.1"},
        {"4871340-abcd-0102030", false, "", ""},
        {"487134-abcde-010203", false, "", ""},
        {"487134a-abcd-010203", false, "", ""},
        {"x4871340-abc-010203", false, "", ""},
        {"4871340-abc-0102034", false, "", ""},
        {"4871340_abcd_010203", false, "", ""},
        {"4871340-abcd-01020", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        ImageName parsed;
        EXPECT_EQ(parseImageName(c.name, parsed), c.ok) << c.name;
        EXPECT_EQ(parsed.product, c.product) << c.name;
        EXPECT_EQ(parsed.version, c.version) << c.name;
    }
}

// An invalid regular expression prints a message naming the input and counts as no match; a null
// string is also no match.
TEST(ImageNameTest, BadPatternCountsAsNoMatch) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(is_str_match("abc", "\\(unclosed"), 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("regcomp fail! str: abc"),
              std::string::npos);
    EXPECT_EQ(is_str_match("abc", "^a.c$"), 1);
    EXPECT_EQ(is_str_match(nullptr, "a"), 0);
}

// Only exact lower-case model names map. A capital, a trailing space, a partial name or an unknown
// model gives an empty code, and product_to_num rewrites a C buffer in place with the same answer.
TEST(ProductCodeTest, ModelStringsGiveTheToolsOwnCodes) {
    const struct {
        const char* model;
        const char* code;
    } cases[] = {
        {"kw", "4871320"},      {"kw+", "4871330"},
        {"kw-3120", "4871340"}, {"kw-3240", "4871350"},
        {"rx-5210", "4872400"}, {"rx-5250", "4872410"},
        {"rx-5256", "4872440"}, {"rx-5420", "4872520"},
        {"jn-7700", "4871380"}, {"kw-3360", ""},
        {"KW-3120", ""},        {"kw-3120 ", ""},
        {"kw-312", ""},         {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(productCode(c.model), c.code) << c.model;
        char buffer[kProductBufferSize];
        std::snprintf(buffer, sizeof buffer, "%s", c.model);
        product_to_num(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.code) << c.model;
    }
    // A 4-byte buffer holds only three characters of the code plus the terminator.
    char small[4] = "kw";
    product_to_num(small, sizeof small);
    EXPECT_STREQ(small, "487");
}

class ImageFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshTestDir();
        ASSERT_FALSE(dir_.empty());
    }
    fs::path dir_;
};

// Only the first line counts, and it must match a model exactly. A carriage return or an overlong
// line gives an empty code, yet the read still succeeds with err 0. code starts as "stale" to show
// that it is overwritten, and a missing file returns false with ENOENT.
TEST_F(ImageFolderTest, ModelFileLines) {
    const struct {
        const char* content;
        const char* code;
    } cases[] = {
        {"kw-3120\n", "4871340"},
        {"kw-3120", "4871340"},
        {"kw-3120\nrx-5210\n", "4871340"},
        {"kw-3360\n", ""},
        {"kw-3120\r\n", ""},
        {"", ""},
        {"kw-3120kw-3120kw-3120kw-3120kw-3120\n", ""},
    };
    for (const auto& c : cases) {
        std::ofstream(dir_ / "product", std::ios::binary | std::ios::trunc) << c.content;
        std::string code = "stale";
        int err = -1;
        EXPECT_TRUE(readProductCode((dir_ / "product").string(), code, err)) << c.content;
        EXPECT_EQ(code, c.code) << c.content;
        EXPECT_EQ(err, 0);
    }
    std::string code;
    int err = 0;
    EXPECT_FALSE(readProductCode((dir_ / "missing").string(), code, err));
    EXPECT_EQ(err, ENOENT);
}

// Names ending in .md5 or .md5sum, and logo.img.bak, are left out. Other files and folders are
// listed by name only, so the image inside sub is never reached. A folder that cannot be opened
// returns false and clears names.
TEST_F(ImageFolderTest, ListingSkipsChecksumsAndImagesAndNeverDescends) {
    for (const char* name : {"4871340-abcd-010203", "4871340-abcd-010203.md5", "logo.img.bak",
                             "x.md5sum", "notes.txt", "it's; odd"}) {
        std::ofstream(dir_ / name) << "x";
    }
    fs::create_directories(dir_ / "sub" / "4871350-abcd-010203");
    std::vector<std::string> names;
    ASSERT_TRUE(listImageFolder(dir_.string(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"4871340-abcd-010203", "it's; odd", "notes.txt", "sub"}));
    EXPECT_FALSE(listImageFolder((dir_ / "missing").string(), names));
    EXPECT_TRUE(names.empty());
}

// With 1 as the last argument the folder adds no rows, and with 0 the image gets one row while its
// checksum file gets none. A missing folder prints an opendir message.
TEST_F(ImageFolderTest, ScanDirFillsOneRowPerOfferedEntry) {
    std::ofstream(dir_ / "4871340-abcd-010203") << "x";
    std::ofstream(dir_ / "4871340-abcd-010203.md5") << "x";
    GtkTreeStore* store = gtk_tree_store_new(1, G_TYPE_STRING);
    scan_dir(dir_.string().c_str(), store, nullptr, 1);
    EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr), 0);
    scan_dir(dir_.string().c_str(), store, nullptr, 0);
    ASSERT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr), 1);
    GtkTreeIter iter;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter));
    gchar* name = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, 0, &name, -1);
    EXPECT_STREQ(name, "4871340-abcd-010203");
    g_free(name);
    ::testing::internal::CaptureStdout();
    scan_dir((dir_ / "missing").string().c_str(), store, nullptr, 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("opendir failure: ("),
              std::string::npos);
    g_object_unref(store);
}

}  // namespace
}  // namespace flash

namespace flash {
namespace {

// Valid UTF-8 passes unchanged, an invalid byte is replaced by the three bytes shown, and an empty
// file gives empty text. text starts as "stale" to show that it is overwritten.
TEST_F(ImageFolderTest, ReleaseNoteIsBoundedAndMadeValidText) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"Release 1.2\nfixes\n", "Release 1.2\nfixes\n"},
        {"caf\xc3\xa9\n", "caf\xc3\xa9\n"},
        {"bad \xff byte\n", "bad \xef\xbf\xbd byte\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::ofstream(dir_ / "README", std::ios::binary | std::ios::trunc) << c.bytes;
        std::string text = "stale";
        EXPECT_TRUE(readReleaseNote((dir_ / "README").string(), text));
        EXPECT_EQ(text, c.text);
    }
    // kMaxNoteBytes + 10 bytes come back as exactly kMaxNoteBytes, and a missing file returns
    // false.
    std::ofstream(dir_ / "README", std::ios::binary | std::ios::trunc)
        << std::string(kMaxNoteBytes + 10, 'n');
    std::string text;
    EXPECT_TRUE(readReleaseNote((dir_ / "README").string(), text));
    EXPECT_EQ(text.size(), kMaxNoteBytes);
    EXPECT_FALSE(readReleaseNote((dir_ / "missing").string(), text));
}

}  // namespace
}  // namespace flash
