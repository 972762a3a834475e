/* Product table, version text and system information.
 *
 * Contract: plain functions without state; kwconf_get_sysinfo reads the product file
 * "/opt/qm/etc/kpl2/product" and the version file "/opt/qm/etc/kpl2/version" afresh on every
 * call, both resolved under the root prefix ($NVR_ROOT, platform/rootpath).
 */
#ifndef KWCONF_SYSINFO_H
#define KWCONF_SYSINFO_H

#include "recorder/config/kwconf_errno.h"

#ifdef __cplusplus
#define KWCONF_ENUM_BASE : int
extern "C" {
#else
#define KWCONF_ENUM_BASE
#endif

/* The recorder product identifiers. Not contiguous: 9000 follows 13. (In C++ the enumeration
 * has the fixed underlying type int, so any int a file or caller supplies is a valid value.) */
typedef enum KW_PRODUCT_TYPES KWCONF_ENUM_BASE {
    KWP_UNKNOWN = 0,
    KWP_KW = 1,
    KWP_KWPLUS = 2,
    KWP_KW3120 = 3,
    KWP_KW3240 = 4,
    KWP_KW3360 = 5,
    KWP_KW3480 = 6,
    KWP_JN7700 = 7,
    KWP_RX5210 = 8,
    KWP_RX5250 = 9,
    KWP_RX5256 = 10,
    KWP_RX5420 = 11,
    KWP_RX5850 = 12,
    KWP_RX5268 = 13,
    KWP_KW3990 = 9000
} KW_PRODUCT_TYPES;

/* The parsed 9-character version text. */
typedef struct {
    int major;            /* character 1, 0..9 */
    int minor;            /* characters 2 and 3, 0..99 */
    int flag;             /* always 0 after parsing */
    char release_code[3]; /* characters 5 and 6; the first is A, B, R or S */
    char vendor_code[4];  /* characters 7 to 9 */
} KWCONF_VERSION;

typedef struct {
    int product; /* a KW_PRODUCT_TYPES value */
    KWCONF_VERSION version;
} KWCONF_SYSINFO;

/* Fixed files of the recorder's system folder (resolved under the root prefix). */
#define KWCONF_PRODUCT_FILE "/opt/qm/etc/kpl2/product"
#define KWCONF_VERSION_FILE "/opt/qm/etc/kpl2/version"
#define KWCONF_BUILD_FILE "/opt/qm/etc/kpl2/build"

/* The identifier whose model string equals the text exactly; 0 when none (or NULL). */
int kwconf_string_to_product_id(const char* product_id);
/* -1 for NULL sysinfo or code or size <= 0; else writes the product code (at most size - 1
 * characters, terminated) and returns 0; an identifier without a code writes nothing. */
int kwconf_get_sysinfo_product_code(KWCONF_SYSINFO* sysinfo, char* code, int size);
/* 0 and the fields for a valid version text; -1 with 0, 0, 0, "X0", "000" otherwise. */
int kwconf_string_to_version(KWCONF_VERSION* version, const char* val);
/* Fills sysinfo from the product and version files; 0 when both were read and parsed, else -1. */
int kwconf_get_sysinfo(KWCONF_SYSINFO* sysinfo);

#ifdef __cplusplus
}
#endif

#endif /* KWCONF_SYSINFO_H */
