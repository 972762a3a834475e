// Product table, product codes, version text parsing and the system-information record.
#include <gtest/gtest.h>

#include <cstring>

#include "recorder/config/kwconf_sysinfo.h"
#include "recorder/config/tests/test_util.h"

namespace {

// The table pairs each model text the lookup accepts with its identifier. It then lists
// near-misses that must give 0: longer, upper-case, shorter, trailing-space and trailing-newline
// texts, and the empty string. Together they check an exact, case-sensitive match of the whole
// text.
TEST(ProductTable, ModelStringsToIdentifiers) {
    struct Row {
        const char* text;
        int id;
    } rows[] = {
        {"kw", 1},
        {"kw+", 2},
        {"kw-3120", 3},
        {"kw-3240", 4},
        {"kw-3360", 5},
        {"kw-3480", 6},
        {"jn-7700", 7},
        {"rx-5210", 8},
        {"rx-5250", 9},
        {"rx-5256", 10},
        {"rx-5420", 11},
        {"rx-5850", 12},
        {"kw-3990", 9000},
        // Exact whole-text comparison only.
        {"kw-31200", 0},
        {"KW-3120", 0},
        {"kw-312", 0},
        {"kw+ ", 0},
        {"k", 0},
        {"", 0},
        {"rx-5268", 0},
        {"kw-3120\n", 0},
    };
    // The row's text goes into the failure message, so a broken row names itself.
    for (const Row& row : rows)
        EXPECT_EQ(kwconf_string_to_product_id(row.text), row.id) << row.text;
    // Null text gives 0, the same result as an unknown model.
    EXPECT_EQ(kwconf_string_to_product_id(nullptr), 0);
}

// Each row sets only info.product and a buffer size. Rows that write show the code cut to size
// minus one characters: product 5 with size 4 gives "KW3", and size 1 gives "". Unknown products
// 0, 14 and -1 still return 0 but leave the buffer untouched.
TEST(ProductTable, ProductCodes) {
    struct Row {
        int product;
        int size;
        const char* code;
    } rows[] = {
        {1, 16, "4871320"},  {2, 16, "4871330"},   {3, 16, "4871340"},  {4, 16, "4871350"},
        {5, 16, "KW3360"},   {6, 16, "4871370"},   {7, 16, "4871380"},  {8, 16, "RX5210"},
        {9, 16, "4872410"},  {10, 16, "4872440"},  {11, 16, "4872520"}, {12, 16, "4872550"},
        {13, 16, "4872460"}, {9000, 16, "KW3990"}, {5, 4, "KW3"},       {1, 1, ""},
        {0, 16, "keep"},     {14, 16, "keep"},     {-1, 16, "keep"},
    };
    for (const Row& row : rows) {
        KWCONF_SYSINFO info{};
        info.product = row.product;
        // The buffer starts as "keep", so rows that must not write can be told apart from rows
        // that write.
        char code[16] = "keep";
        EXPECT_EQ(kwconf_get_sysinfo_product_code(&info, code, row.size), 0);
        EXPECT_STREQ(code, row.code) << row.product;
    }
    KWCONF_SYSINFO info{};
    char code[8];
    // A null record, a null buffer, and zero or negative sizes are the only -1 cases checked.
    EXPECT_EQ(kwconf_get_sysinfo_product_code(nullptr, code, 8), -1);
    EXPECT_EQ(kwconf_get_sysinfo_product_code(&info, nullptr, 8), -1);
    EXPECT_EQ(kwconf_get_sysinfo_product_code(&info, code, 0), -1);
    EXPECT_EQ(kwconf_get_sysinfo_product_code(&info, code, -3), -1);
}

// The passing rows are nine characters: one digit of major, two of minor and an ignored fourth
// character ("302x" still gives minor 2), then a two-character release and a three-character
// vendor. On every failure the record reads major 0, minor 0, release "X0" and vendor "000",
// whatever it held before.
TEST(VersionText, Parsing) {
    struct Row {
        const char* text;
        int result, major, minor;
        const char* release;
        const char* vendor;
    } rows[] = {
        {"3020B1000", 0, 3, 2, "B1", "000"},  {"302xS7abc", 0, 3, 2, "S7", "abc"},
        {"9991A0QMX", 0, 9, 99, "A0", "QMX"}, {"1100R", -1, 0, 0, "X0", "000"},
        {"3.20B1000", -1, 0, 0, "X0", "000"}, {"3020B10000", -1, 0, 0, "X0", "000"},
        {"3020C1000", -1, 0, 0, "X0", "000"}, {"3020b1000", -1, 0, 0, "X0", "000"},
        {"0000QM000", -1, 0, 0, "X0", "000"}, {"", -1, 0, 0, "X0", "000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        KWCONF_VERSION v;
        // Filling the record with 0x5A first proves the parser writes every checked field, flag
        // included, on both success and failure.
        std::memset(&v, 0x5A, sizeof v);
        EXPECT_EQ(kwconf_string_to_version(&v, row.text), row.result);
        EXPECT_EQ(v.major, row.major);
        EXPECT_EQ(v.minor, row.minor);
        EXPECT_EQ(v.flag, 0);
        EXPECT_STREQ(v.release_code, row.release);
        EXPECT_STREQ(v.vendor_code, row.vendor);
    }
    KWCONF_VERSION v;
    // Even with null text, the release code is still set to "X0".
    EXPECT_EQ(kwconf_string_to_version(&v, nullptr), -1);
    EXPECT_STREQ(v.release_code, "X0");
}

// The rows show that a trailing newline is optional in either file. An empty, newline-led or
// unknown product file gives -1 and id 0, yet the version is still parsed. A missing version file
// gives -1 with release "X0" while the product is still read.
TEST(KwconfSysInfo, ReadsProductAndVersionFiles) {
    struct Row {
        const char* product;  // nullptr: file missing
        const char* version;  // nullptr: file missing
        int result, id, major;
        const char* release;
    } rows[] = {
        {"rx-5850\n", "3020B1000", 0, 12, 3, "B1"},
        {"rx-5850", "3020B1000\n", 0, 12, 3, "B1"},
        {"kw+\n", "1100R7abc", 0, 2, 1, "R7"},
        {nullptr, "3020B1000", -1, 0, 3, "B1"},
        {"rx-5850\n", nullptr, -1, 12, 0, "X0"},
        {"", "3020B1000", -1, 0, 3, "B1"},
        {"\nrx-5850\n", "3020B1000", -1, 0, 3, "B1"},
        {"rx-9999\n", "3020B1000", -1, 0, 3, "B1"},
        // A short version file replaces only the start of "0000QM000".
        {"rx-5850\n", "3020B", -1, 12, 3, "BM"},
        {"rx-5850\n", "30", -1, 12, 0, "X0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.product ? row.product : "(none)") + " / " +
                     (row.version ? row.version : "(none)"));
        // A fresh FixtureRoot writes the default product and version files first. put overwrites
        // them and remove deletes them, so a missing-file row really has no file rather than the
        // default.
        kwtest::FixtureRoot root("sysinfo");
        if (row.product)
            root.put("/opt/qm/etc/kpl2/product", row.product);
        else
            root.remove("/opt/qm/etc/kpl2/product");
        if (row.version)
            root.put("/opt/qm/etc/kpl2/version", row.version);
        else
            root.remove("/opt/qm/etc/kpl2/version");
        // info is left uninitialised, so the checks rely on kwconf_get_sysinfo filling product and
        // version even when it returns -1.
        KWCONF_SYSINFO info;
        EXPECT_EQ(kwconf_get_sysinfo(&info), row.result);
        EXPECT_EQ(info.product, row.id);
        EXPECT_EQ(info.version.major, row.major);
        EXPECT_STREQ(info.version.release_code, row.release);
    }
}

}  // namespace
