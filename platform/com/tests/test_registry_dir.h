// Gives each test case a registry of its own (ctest runs cases in parallel).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

inline std::string useScratchRegistry() {
    const char* scratch = getenv("SUITE_TEST_SCRATCH");
    std::string base =
        scratch ? scratch : std::filesystem::temp_directory_path().string() + "/nvr-com-test";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = base + "/registry-" + info->test_suite_name() + "-" + info->name();
    std::filesystem::remove_all(dir);
    setenv("NVR_REGISTRY_DIR", dir.c_str(), 1);
    return dir;
}
