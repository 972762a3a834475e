// Burning and verification onto a file standing in for the disk module, through the fake host
// (which records the flushes and can make them fail).
#include "recorder/flash/burn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "recorder/flash/tests/fake_host.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Each test starts from its own folder holding an image of three full transfer blocks plus 100
// bytes, and a disk file 5000 bytes longer than the image filled with 0xEE. The fake host stays
// installed for the fixture's whole life.
class BurnTest : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = freshTestDir();
        ASSERT_FALSE(dir_.empty());
        // With this size the burn covers three full blocks and a last one of 100 bytes. That is
        // why the first test expects four flushes and five progress fractions.
        image_.resize(3 * kTransferBlock + 100);
        for (std::size_t i = 0; i < image_.size(); ++i)
            image_[i] = static_cast<char>(i * 7 + i / 300);
        writeAll(src(), image_);
        // The disk is larger than the image; what lies past the image stays.
        writeAll(des(), std::string(image_.size() + 5000, '\xee'));
    }
    std::string src() const { return (dir_ / "image").string(); }
    std::string des() const { return (dir_ / "disk").string(); }

    bool burn(std::string& out) {
        ::testing::internal::CaptureStdout();
        // Every fraction the burn reports is kept in order, so a test can check their count, their
        // first and last values and that they never go down.
        const bool ok = burnImage(src(), des(), [this](double f) { fractions_.push_back(f); });
        out = ::testing::internal::GetCapturedStdout();
        return ok;
    }
    bool verify(std::string& out) {
        ::testing::internal::CaptureStdout();
        const bool ok = verifyImage(src(), des(), nullptr);
        out = ::testing::internal::GetCapturedStdout();
        return ok;
    }

    fs::path dir_;
    std::string image_;
    std::vector<double> fractions_;
    FakeHost host_;
    // scoped_ takes host_ by reference, so it must be declared after host_: members are built in
    // declaration order and destroyed in reverse.
    ScopedHost scoped_{host_};
};

TEST_F(BurnTest, WritesFlushesEveryBlockAndVerifies) {
    std::string out;
    ASSERT_TRUE(burn(out)) << out;
    EXPECT_NE(out.find("burn ok"), std::string::npos);
    const std::string disk = readAll(des());
    EXPECT_EQ(disk.substr(0, image_.size()), image_);
    // The 5000 bytes past the image are still 0xEE, so the burn must neither truncate the target
    // nor write beyond the image's length.
    EXPECT_EQ(disk.substr(image_.size()), std::string(5000, '\xee'));
    EXPECT_EQ(host_.callsStartingWith("flush").size(), 4u);
    EXPECT_EQ(host_.callsStartingWith("open "), (std::vector<std::string>{"open " + des()}));
    ASSERT_EQ(fractions_.size(), 5u);
    EXPECT_EQ(fractions_.front(), 0.0);
    EXPECT_EQ(fractions_.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions_.begin(), fractions_.end()));
    EXPECT_TRUE(verify(out));
    EXPECT_NE(out.find("checksum...ok"), std::string::npos);
}

TEST_F(BurnTest, BurnFailuresAreReportedAndStopAtOnce) {
    const struct {
        const char* what;
        std::function<void(BurnTest&)> arrange;
        const char* message;
        std::size_t flushes;
    } cases[] = {
        {"missing source", [](BurnTest& t) { fs::remove(t.src()); }, "src file open failure: ", 0},
        {"missing target (never created)", [](BurnTest& t) { fs::remove(t.des()); },
         "des file open failure: ", 0},
        {"target is a link",
         [](BurnTest& t) {
             fs::rename(t.des(), t.dir_ / "real-disk");
             fs::create_symlink(t.dir_ / "real-disk", t.des());
         },
         "des file open failure: ", 0},
        {"empty source", [](BurnTest& t) { writeAll(t.src(), ""); }, "src file is empty", 0},
        {"source is a folder",
         [](BurnTest& t) {
             fs::remove(t.src());
             fs::create_directory(t.src());
         },
         "src file is not a regular file", 0},
        {"flush fails", [](BurnTest& t) { t.host_.flushError = EIO; }, "ioctl error: 5", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs again for each case to rebuild the files the previous case changed or
        // removed; the folder is removed at the end of each case.
        SetUp();
        // A fresh FakeHost drops the recorded calls and the flushError left by the previous case.
        // scoped_ still refers to this same host_ object, so the new state is the one the burn
        // sees.
        host_ = FakeHost();
        c.arrange(*this);
        // In the link case the link's target is read before the burn, so it can be shown unchanged
        // afterwards: the burn refused the link rather than writing through it.
        const std::string before =
            fs::exists(dir_ / "real-disk") ? readAll(dir_ / "real-disk") : "";
        std::string out;
        EXPECT_FALSE(burn(out));
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(out.find("burn ok"), std::string::npos);
        // Only the flush failure reaches a flush, and it stops after the first one; every other
        // case fails before anything is written.
        EXPECT_EQ(host_.callsStartingWith("flush").size(), c.flushes);
        if (std::string(c.what) == "missing target (never created)") {
            EXPECT_FALSE(fs::exists(des()));
        }
        if (fs::exists(dir_ / "real-disk")) {
            EXPECT_EQ(readAll(dir_ / "real-disk"), before);
        }
        fs::remove_all(dir_);
    }
}

// The file size limit makes the target refuse part of a block, like a disk that is too small.
TEST_F(BurnTest, ShortWriteFails) {
    // Lowering RLIMIT_FSIZE to one block plus 1000 bytes lets the first block through whole but
    // cuts the second off after 1000 bytes. SIGXFSZ is ignored so that going past the limit makes
    // the write come back short instead of ending the process.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    fs::resize_file(des(), 0);
    struct rlimit limited = old;
    limited.rlim_cur = kTransferBlock + 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string out;
    const bool ok = burn(out);
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("bug: write size dif from read size"), std::string::npos) << out;
    // There is one flush because the first block was written whole and flushed; the short write on
    // the second block stopped the burn before its flush.
    EXPECT_EQ(host_.callsStartingWith("flush").size(), 1u);
}

TEST_F(BurnTest, VerificationCatchesEveryDifference) {
    const struct {
        const char* what;
        std::function<void(BurnTest&)> arrange;
        const char* message;  // "" when the failure prints no line of its own
    } cases[] = {
        {"one byte differs",
         [](BurnTest& t) {
             std::string bytes = t.image_;
             // One bit is flipped at 2 * kTransferBlock + 17, inside the third block, so the
             // difference lies after blocks that compare equal.
             bytes[2 * kTransferBlock + 17] ^= 1;
             writeAll(t.des(), bytes);
         },
         ""},
        {"target too short",
         [](BurnTest& t) { writeAll(t.des(), t.image_.substr(0, t.image_.size() - 1)); },
         "checksum...failure, read size is not consistent\nsize_src: 100 size_des: 99"},
        {"target missing", [](BurnTest& t) { fs::remove(t.des()); }, "des file open failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange(*this);
        std::string out;
        EXPECT_FALSE(verify(out));
        // For the short target the message gives size_src 100 and size_des 99: the image's last
        // block holds 100 bytes and the shortened target's last block holds 99.
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("checksum...failure"), std::string::npos) << out;
        // An empty message is found at position 0 of any output, so in that case the whole output
        // is compared instead.
        if (*c.message == '\0') {
            EXPECT_EQ(out, "checksum...failure\n");
        }
    }
}

}  // namespace
}  // namespace flash
