// The library called from C.
#include <gtest/gtest.h>

#include "recorder/config/tests/test_util.h"

extern "C" int kwconf_c_api_smoke(const char* filename);

namespace {

// An existing file with the required root gives 0, and a missing file gives 100. Each 0 also means
// the C helper's check steps returned neither -1 nor -2.
TEST(KwconfCApi, CallableFromC) {
    kwtest::FixtureRoot root("c-api");
    std::string dir = kwtest::scratchDir("c-api-files");
    kwtest::writeFile(dir + "/k.xml", "<kestrelwing/>");
    EXPECT_EQ(kwconf_c_api_smoke((dir + "/k.xml").c_str()), 0);
    EXPECT_EQ(kwconf_c_api_smoke((dir + "/none.xml").c_str()), 100);
}

}  // namespace
