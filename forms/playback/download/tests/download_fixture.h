// Test support for the download tests, the download core's and the download dialog's: the HTTP
// transfer control registered in a private registry, the stand-in recorder serving recordings
// of a one-frame clip through its file list and download, an empty folder per test, and the
// helpers that read what arrived. The test target defines WEBFETCH2_PATH, the transfer
// control's library.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/tests/control_registration.h"
#include "platform/inet/tests/nginx_fixture.h"
#include "tools/recorder/files_service.h"

namespace nvr::testing {

constexpr std::uint32_t kFirst = 1797141600;  // 2026-12-13 14:00:00 recorder time (UTC+8)

inline std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below a folder, relative to it.
inline std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The recorder is the suite's: a suite's SetUpTestSuite calls startRecorder, and it stops when
// the suite ends. Every test starts with an empty folder_ named after it and no faults set.
class DownloadFixture : public ::testing::Test {
protected:
    using Recordings = std::function<void(standin::PlaybackArchive& archive,
                                          const std::shared_ptr<standin::VideoClip>& clip)>;

    // Registers the transfer control in a registry under the scratch folder `scratchName` and
    // starts the recorder on an archive that `recordings` fills with recordings of the clip.
    static void startRecorder(const std::string& scratchName, const Recordings& recordings) {
        scratch_ = scratchDir(scratchName);
        setenv("NVR_REGISTRY_DIR", (scratch_ + "/registry").c_str(), 1);
        static ServerLibrary server(WEBFETCH2_PATH);
        ASSERT_EQ(server.call("DllRegisterServer"), S_OK);
        auto clip = std::make_shared<standin::VideoClip>();
        clip->frames.push_back({0, 0, 1, 0xb6});
        clip->key.push_back(true);
        auto archive = std::make_shared<standin::PlaybackArchive>();
        recordings(*archive, clip);
        recorder_ = std::make_unique<standin::StandinRecorder>();
        files_ = std::make_unique<standin::FilesService>(*recorder_, archive);
        ASSERT_GT(recorder_->start(), 0);
    }
    static void TearDownTestSuite() {
        recorder_->stop();
        files_.reset();
        recorder_.reset();
    }
    void SetUp() override {
        folder_ = std::filesystem::path(scratch_) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        files_->clearFault();
        recorder_->clearFaults();
    }

    static inline std::string scratch_;
    static inline std::unique_ptr<standin::StandinRecorder> recorder_;
    static inline std::unique_ptr<standin::FilesService> files_;
    std::filesystem::path folder_;
};

}  // namespace nvr::testing
