/*
 * Checks resolution with NVR_ROOT set and unset, and that the C form refuses a buffer too small.
 */
#include "platform/rootpath/root_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(RootPath, ResolvesAbsolutePathsUnderThePrefix) {
    setenv("NVR_ROOT", "/tmp/fixture/", 1);
    EXPECT_EQ(nvr::rootPath("/env/kestrelwing.xml"), "/tmp/fixture/env/kestrelwing.xml");
    EXPECT_EQ(nvr::rootPath("relative/x"), "relative/x");
    unsetenv("NVR_ROOT");
    EXPECT_EQ(nvr::rootPath("/env/x"), "/env/x");
}

TEST(RootPath, CFormRefusesWhatDoesNotFit) {
    setenv("NVR_ROOT", "/r", 1);
    char buf[8];
    // "/r/env/x" needs nine bytes with its NUL, one more than buf holds.
    EXPECT_EQ(nvr_root_path("/env/x", buf, sizeof buf), nullptr);
    char big[32];
    ASSERT_NE(nvr_root_path("/env/x", big, sizeof big), nullptr);
    EXPECT_STREQ(big, "/r/env/x");
    unsetenv("NVR_ROOT");
}
