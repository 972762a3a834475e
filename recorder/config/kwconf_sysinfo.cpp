// Product table, version text and the system-information record.
#include "recorder/config/kwconf_sysinfo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "recorder/config/kwconf_util.h"

namespace {

// Links a product identifier to its model string and its product code.
struct ProductRow {
    int id;
    const char* model;  // nullptr: no model string maps to the identifier
    const char* code;
};

// Both lookups scan this table in order and take the first match. KWP_RX5268 has no model, so it
// is never found from a model string, but its code can still be looked up.
const ProductRow kProducts[] = {
    {KWP_KW, "kw", "4871320"},          {KWP_KWPLUS, "kw+", "4871330"},
    {KWP_KW3120, "kw-3120", "4871340"}, {KWP_KW3240, "kw-3240", "4871350"},
    {KWP_KW3360, "kw-3360", "KW3360"},  {KWP_KW3480, "kw-3480", "4871370"},
    {KWP_JN7700, "jn-7700", "4871380"}, {KWP_RX5210, "rx-5210", "RX5210"},
    {KWP_RX5250, "rx-5250", "4872410"}, {KWP_RX5256, "rx-5256", "4872440"},
    {KWP_RX5420, "rx-5420", "4872520"}, {KWP_RX5850, "rx-5850", "4872550"},
    {KWP_RX5268, nullptr, "4872460"},   {KWP_KW3990, "kw-3990", "KW3990"},
};

// Nine characters plus the terminator, copied whole into the version buffer.
const char kDefaultVersionText[] = "0000QM000";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int kwconf_string_to_product_id(const char* product_id) {
    if (!product_id) return KWP_UNKNOWN;
    for (const ProductRow& row : kProducts) {
        // The comparison is exact and case-sensitive: "KW" and "kw\n" both give KWP_UNKNOWN.
        if (row.model && std::strcmp(row.model, product_id) == 0) return row.id;
    }
    return KWP_UNKNOWN;
}

extern "C" int kwconf_get_sysinfo_product_code(KWCONF_SYSINFO* sysinfo, char* code, int size) {
    if (!sysinfo || !code || size <= 0) return -1;
    for (const ProductRow& row : kProducts) {
        if (row.id == sysinfo->product) {
            // The code is cut to size - 1 characters. An identifier missing from the table leaves
            // code unchanged and still returns 0.
            kwconf::copyText(code, static_cast<std::size_t>(size), row.code);
            break;
        }
    }
    return 0;
}

extern "C" int kwconf_string_to_version(KWCONF_VERSION* version, const char* val) {
    if (!version) return -1;
    std::memset(version, 0, sizeof *version);
    std::strcpy(version->release_code, "R0");
    std::strcpy(version->vendor_code, "000");
    // Only characters 1 to 3 and 5 are checked. For example, "205-R1xyz" gives major 2, minor 5,
    // release "R1" and vendor "xyz".
    bool valid = val && std::strlen(val) == 9 && isDigit(val[0]) && isDigit(val[1]) &&
                 isDigit(val[2]) && std::strchr("ABRS", val[4]) != nullptr;
    if (!valid) {
        version->major = version->minor = version->flag = 0;
        std::strcpy(version->release_code, "X0");
        std::strcpy(version->vendor_code, "000");
        return -1;
    }
    version->major = val[0] - '0';
    version->minor = 10 * (val[1] - '0') + (val[2] - '0');
    version->release_code[0] = val[4];
    version->release_code[1] = val[5];
    version->release_code[2] = '\0';
    std::memcpy(version->vendor_code, val + 6, 3);
    version->vendor_code[3] = '\0';
    return 0;
}

extern "C" int kwconf_get_sysinfo(KWCONF_SYSINFO* sysinfo) {
    if (!sysinfo) return -1;
    int result = 0;
    std::memset(sysinfo, 0, sizeof *sysinfo);
    // It starts as the default text, so a short read overwrites only its first bytes.
    char versionText[10];
    std::memcpy(versionText, kDefaultVersionText, sizeof versionText);

    char model[16] = "";
    {
        kwconf::InputFile product(kwconf::fixedPath(KWCONF_PRODUCT_FILE));
        if (product.f) {
            // A missing or empty first line marks failure. Reading continues, and the empty model
            // then maps to KWP_UNKNOWN. A model longer than 15 characters is cut and so never
            // matches.
            if (!std::fgets(model, sizeof model, product.f) || model[0] == '\0' || model[0] == '\n')
                result = -1;
            std::size_t len = std::strlen(model);
            if (len > 0 && model[len - 1] == '\n') model[len - 1] = '\0';
        } else {
            result = -1;
            std::perror("fopen");
        }
    }
    {
        kwconf::InputFile version(kwconf::fixedPath(KWCONF_VERSION_FILE));
        if (version.f) {
            if (std::fread(versionText, 1, 9, version.f) < 9) result = -1;
            versionText[9] = '\0';
        } else {
            result = -1;
            std::perror("fopen");
        }
    }
    sysinfo->product = kwconf_string_to_product_id(model);
    if (sysinfo->product == KWP_UNKNOWN) result = -1;
    // A short version file replaces only the start of the default text; its result is -1 whatever
    // the mixed text parses to.
    if (kwconf_string_to_version(&sysinfo->version, versionText) != 0) result = -1;
    return result;
}
