// Disk module probe and image loop mount against the fake host: devices are folders of files,
// images are small files with hand-made partition tables; nothing real is mounted.
#include "recorder/flash/dom_tool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "recorder/flash/tests/fake_host.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Fixture that builds a fake root under a fresh test directory and points NVR_ROOT at it. The
// tests expect device paths under root_/dev and mount points under root_/mnt. Members initialise
// in declaration order, so host_ already exists when scoped_ receives a reference to it.
class DomToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshTestDir();
        // An empty path means no test directory was made, so the fixture stops before building
        // paths on it.
        ASSERT_FALSE(dir_.empty());
        root_ = (dir_ / "root").string();
        fs::create_directories(root_ + "/dev");
        fs::create_directories(root_ + "/mnt");
        // The last argument 1 overwrites any NVR_ROOT left in the environment, so each test sees
        // only its own root.
        setenv("NVR_ROOT", root_.c_str(), 1);
        // A configuration partition with the identifying file, and a custom partition.
        fs::create_directories(dir_ / "config" / "env");
        // Only the "config" folder gets this file. A disk backed by "other" mounts but lacks it,
        // which is what the "without the file" probe case relies on.
        std::ofstream(dir_ / "config" / "env" / "kestrelwing.xml") << "<kestrelwing/>";
        fs::create_directories(dir_ / "other");
        fs::create_directories(dir_ / "custom" / "opt");
    }
    // Both unmounts run even when nothing was mounted; UnmountWithNothingMountedIsHarmless shows
    // that is allowed.
    void TearDown() override {
        umount_dvr_img();
        umount_dvr_dom();
        unsetenv("NVR_ROOT");
    }

    std::string dev(const std::string& name) const { return root_ + "/dev/" + name; }
    // Registers a configuration partition as ext2, backed by "config" or "other" depending on
    // whether it should carry the identifying file. The size is in K and the error is 0.
    void addConfig(const std::string& name, std::uint64_t sizeK = 32000, bool identified = true) {
        host_.addDevice(dev(name),
                        {"ext2", (dir_ / (identified ? "config" : "other")).string(), sizeK, 0});
    }
    // Registers a custom partition backed by the "custom" folder, with 8000 K. A nonzero error
    // makes the fake mount of that device fail with that errno.
    void addCustom(const std::string& name, const std::string& fsType = "cramfs", int error = 0) {
        host_.addDevice(dev(name), {fsType, (dir_ / "custom").string(), 8000, error});
    }

    fs::path dir_;
    std::string root_;
    FakeHost host_;
    ScopedHost scoped_{host_};
};

// Each case lists partitions with size in K and whether they hold the file, and names the disk the
// probe should pick. "recording disk too large" pins the size limit: 64000 K is refused while
// 63999 K is taken.
TEST_F(DomToolTest, ProbeTakesTheFirstSmallDiskHoldingTheIdentifyingFile) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::pair<std::uint64_t, bool>>> disks;
        const char* found;  // nullptr: none
    } cases[] = {
        {"no disk", {}, nullptr},
        {"first of two", {{"hda1", {32000, true}}, {"hdc1", {32000, true}}}, "hda"},
        {"without the file", {{"hda1", {32000, false}}, {"hdb1", {32000, true}}}, "hdb"},
        {"recording disk too large", {{"hda1", {64000, true}}, {"hdc1", {63999, true}}}, "hdc"},
        {"last letter", {{"hdd1", {100, true}}}, "hdd"},
        {"only too large", {{"hdb1", {1 << 30, true}}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning replaces host_'s contents in place, so scoped_ keeps referring to the same
        // object across cases.
        host_ = FakeHost();
        for (const auto& disk : c.disks)
            addConfig(disk.first, disk.second.first, disk.second.second);
        dom_info dom;
        // Filling with 'x' means any string field the probe leaves unwritten or unterminated shows
        // up in the checks below.
        std::memset(&dom, 'x', sizeof dom);
        const gboolean found = mount_dvr_dom(&dom);
        EXPECT_EQ(found, c.found ? TRUE : FALSE);
        if (!c.found) {
            EXPECT_TRUE(host_.mounted.empty());
            // Every letter was tried, in order.
            const auto mounts = host_.callsStartingWith("mount ");
            // With no disk chosen, every letter from a to d is tried exactly once, each through
            // partition 1 at the same mount point.
            ASSERT_EQ(mounts.size(), 4u);
            for (int i = 0; i < 4; ++i) {
                // 'a' + i gives hda1, hdb1, hdc1 and hdd1 in turn.
                EXPECT_EQ(mounts[i], "mount " + dev(std::string("hd") + char('a' + i) + "1") + " " +
                                         root_ + "/mnt/dom_config ext2 4");
            }
            continue;
        }
        // The device field names the whole disk (for example "hda"), while the mount source below
        // is its partition 1 ("hda1").
        EXPECT_STREQ(dom.device, dev(c.found).c_str());
        EXPECT_STREQ(dom.mnt_config, (root_ + "/mnt/dom_config").c_str());
        EXPECT_EQ(host_.mounted.size(), 1u);
        // The fake's mounted map is keyed by mount point and holds the source device.
        EXPECT_EQ(host_.mounted[root_ + "/mnt/dom_config"], dev(std::string(c.found) + "1"));
        EXPECT_TRUE(fs::exists(root_ + "/mnt/dom_config/env/kestrelwing.xml"));
        umount_dvr_dom();
        EXPECT_TRUE(host_.mounted.empty());
    }
}

// The layout is read from partition 3 of the chosen disk. A cramfs mount gives DVR_VER_400, and an
// other file system or no partition 3 gives DVR_VER_400_BEFORE. ENODEV, EPERM and EIO give
// DVR_VER_UNKNOWN, record the errno and print a message.
TEST_F(DomToolTest, LayoutComesFromTheCustomPartition) {
    const struct {
        const char* what;
        bool present;
        const char* fsType;
        int error;
        dom_ver ver;
    } cases[] = {
        {"cramfs", true, "cramfs", 0, DVR_VER_400},
        {"not cramfs", true, "ext2", 0, DVR_VER_400_BEFORE},
        {"no partition 3", false, "", 0, DVR_VER_400_BEFORE},
        {"kernel without cramfs", true, "cramfs", ENODEV, DVR_VER_UNKNOWN},
        {"no right to mount", true, "cramfs", EPERM, DVR_VER_UNKNOWN},
        {"read error", true, "cramfs", EIO, DVR_VER_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_ = FakeHost();
        addConfig("hdb1");
        if (c.present) addCustom("hdb3", c.fsType, c.error);
        dom_info dom{};
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(mount_dvr_dom(&dom));
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(dom.ver, c.ver);
        // Every case tries a cramfs mount of hdb3 at dom_custom, even when no partition 3 was
        // registered.
        EXPECT_FALSE(host_
                         .callsStartingWith("mount " + dev("hdb3") + " " + root_ +
                                            "/mnt/dom_custom cramfs 5")
                         .empty());
        if (c.ver == DVR_VER_400) {
            EXPECT_STREQ(dom.mnt_custom, (root_ + "/mnt/dom_custom").c_str());
            EXPECT_STREQ(dom.dev_custom, dev("hdb3").c_str());
            EXPECT_TRUE(fs::exists(root_ + "/mnt/dom_custom/opt"));
        } else {
            // mnt_custom stays empty unless the custom partition mounted as cramfs.
            EXPECT_STREQ(dom.mnt_custom, "");
        }
        if (c.ver == DVR_VER_UNKNOWN) {
            EXPECT_EQ(dom.custom_errno, c.error);
            EXPECT_NE(errors.find("layout is unknown"), std::string::npos) << errors;
        } else {
            EXPECT_EQ(dom.custom_errno, 0);
        }
        umount_dvr_dom();
        EXPECT_TRUE(host_.mounted.empty());
    }
}

// A 1<<30 K disk would normally be refused as too large. With statistics failing, its size counts
// as zero, so it is taken and the failure is printed.
TEST_F(DomToolTest, FailedStatisticsCountAsSizeZero) {
    addConfig("hda1", 1 << 30);
    host_.statFsError = EIO;
    dom_info dom{};
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(mount_dvr_dom(&dom));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("statfs64() fail, in device-size_K"),
              std::string::npos);
}

// A null dom_info is refused before any host call. Each unmount still syncs once but runs no
// program.
TEST_F(DomToolTest, UnmountWithNothingMountedIsHarmless) {
    EXPECT_FALSE(mount_dvr_dom(nullptr));
    EXPECT_TRUE(host_.calls.empty());
    umount_dvr_dom();
    umount_dvr_dom();
    EXPECT_EQ(host_.callsStartingWith("sync").size(), 2u);
    EXPECT_TRUE(host_.callsStartingWith("run ").empty());
}

// Probing again on the same disk first undoes the earlier mounts, so the count stays at two
// (configuration and custom) instead of four.
TEST_F(DomToolTest, ProbeFirstUndoesAnEarlierMount) {
    addConfig("hda1");
    addCustom("hda3");
    dom_info dom{};
    ASSERT_TRUE(mount_dvr_dom(&dom));
    ASSERT_TRUE(mount_dvr_dom(&dom));
    EXPECT_EQ(dom.ver, DVR_VER_400);
    EXPECT_EQ(host_.mounted.size(), 2u);
}

// A 512-byte image whose table has the given (slot, type, start, count) entries.
struct Entry {
    int slot;
    unsigned char type;
    std::uint32_t start;
    std::uint32_t count;
};

// Builds one sector with the table at byte 446 and 16 bytes per slot: type at offset 4, start
// sector at 8, sector count at 12, each little-endian. For example, slot 1 starts at 462 and a
// start of 0x01020304 is stored as 04 03 02 01. The 55 aa boot signature goes at 510.
void writeImage(const fs::path& path, const std::vector<Entry>& entries, std::size_t size = 512) {
    std::string bytes(512, '\0');
    for (const Entry& e : entries) {
        char* p = bytes.data() + 446 + 16 * e.slot;
        p[0] = '\x80';  // status and the geometry bytes are not read
        p[4] = static_cast<char>(e.type);
        for (int i = 0; i < 4; ++i) {
            p[8 + i] = static_cast<char>(e.start >> (8 * i));
            p[12 + i] = static_cast<char>(e.count >> (8 * i));
        }
    }
    bytes[510] = '\x55';
    bytes[511] = '\xaa';
    // Resizing cuts the sector short or pads it with zeros. 446 + 40 keeps slot 0 whole and only
    // part of slot 1.
    bytes.resize(size);
    std::ofstream(path, std::ios::binary) << bytes;
}

// Used entries come back in slot order. An all-zero slot is left out, and full 32-bit starts and
// counts are kept. A file too short for the table, or a missing file, makes decoding return false
// with no entries.
TEST_F(DomToolTest, PartitionTableDecoding) {
    const struct {
        const char* what;
        std::vector<Entry> entries;
        std::size_t size;
        bool ok;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> used;
    } cases[] = {
        {"empty", {}, 512, true, {}},
        {"four used",
         {{0, 0x83, 63, 1000},
          {1, 0x82, 1063, 2000},
          {2, 0x83, 0x01020304, 0xfffffffe},
          {3, 0x05, 0xffffffff, 1}},
         512,
         true,
         {{63, 1000}, {1063, 2000}, {0x01020304, 0xfffffffe}, {0xffffffff, 1}}},
        {"slots 1, 2 and 4",
         {{0, 0x83, 1, 2}, {1, 0x83, 3, 4}, {3, 0x83, 5, 6}},
         512,
         true,
         {{1, 2}, {3, 4}, {5, 6}}},
        {"table ends early", {{0, 0x83, 1, 2}}, 446 + 40, false, {}},
        {"shorter than the table's start", {}, 100, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeImage(dir_ / "image", c.entries, c.size);
        std::vector<UsedPartition> parts;
        EXPECT_EQ(decodePartitionTable((dir_ / "image").string(), parts), c.ok);
        ASSERT_EQ(parts.size(), c.used.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].sec_start, c.used[i].first);
            EXPECT_EQ(parts[i].sec_cnt, c.used[i].second);
        }
    }
    std::vector<UsedPartition> parts;
    EXPECT_FALSE(decodePartitionTable((dir_ / "missing").string(), parts));
}

// Image tests: the tool is expected to use loop3, which is registered as a cramfs device backed by
// the custom folder.
class ImageMountTest : public DomToolTest {
protected:
    void SetUp() override {
        DomToolTest::SetUp();
        image_ = (dir_ / "4871340-abcd-010203").string();
        loop_ = dev("loop3");
        addCustom("loop3");
    }
    // Collects the command text of every program run whose first argument is losetup.
    std::vector<std::string> losetupCalls() const {
        std::vector<std::string> found;
        for (const auto& argv : host_.programs) {
            if (!argv.empty() && argv[0] == "losetup") found.push_back(commandText(argv));
        }
        return found;
    }
    std::string image_;
    std::string loop_;
};

// Slot 2 is empty, so the third used entry is slot 3. Its start 0xabcdef = 11259375 sectors gives
// the offset 11259375 × 512 = 5764800000 bytes.
TEST_F(ImageMountTest, MountsTheThirdUsedPartitionAndDetachesOnlyOnce) {
    writeImage(image_, {{0, 0x83, 1, 2}, {1, 0x83, 3, 4}, {3, 0x83, 0x00abcdef, 6}});
    dvr_img img{};
    ASSERT_EQ(mount_dvr_img(image_.c_str(), &img), 0);
    EXPECT_STREQ(img.mnt_custom, (root_ + "/mnt/img_custom").c_str());
    EXPECT_STREQ(img.dev_custom, loop_.c_str());
    EXPECT_TRUE(loopAttachedByUs());
    ASSERT_EQ(host_.programs.size(), 1u);
    EXPECT_EQ(host_.programs[0],
              (std::vector<std::string>{"losetup", "-o", std::to_string(0xabcdefull * 512), "--",
                                        loop_, image_}));
    EXPECT_EQ(host_.mounted[root_ + "/mnt/img_custom"], loop_);
    EXPECT_FALSE(
        host_.callsStartingWith("mount " + loop_ + " " + root_ + "/mnt/img_custom cramfs 5")
            .empty());

    // The first unmount detaches the loop device. The second finds nothing attached by this run
    // and adds no further losetup call.
    umount_dvr_img();
    EXPECT_TRUE(host_.mounted.empty());
    EXPECT_FALSE(loopAttachedByUs());
    umount_dvr_img();
    EXPECT_EQ(losetupCalls(),
              (std::vector<std::string>{commandText(host_.programs[0]), "losetup -d " + loop_}));
    // The detach is run with its errors discarded.
    EXPECT_TRUE(host_.programOptions.back().discardErrors);
}

// 0xfffffff0 = 4294967280 sectors × 512 = 2199023247360 bytes. This is far past 2^31, so the
// product must not wrap or turn negative.
TEST_F(ImageMountTest, OffsetsPastTwoGigabytesStayPositive) {
    writeImage(image_, {{0, 0x83, 1, 2}, {1, 0x83, 3, 4}, {2, 0x83, 0xfffffff0, 6}});
    dvr_img img{};
    ASSERT_EQ(mount_dvr_img(image_.c_str(), &img), 0);
    EXPECT_EQ(host_.programs[0][2], "2199023247360");
}

// Each failure returns -1 and leaves nothing mounted or attached. A missing file or fewer than
// three used entries stop before losetup. A failed attach needs no detach, and a failed mount
// detaches what was attached. An empty message matches any output, since find("") returns 0.
TEST_F(ImageMountTest, FailuresLeaveNothingAttachedOrMounted) {
    const struct {
        const char* what;
        std::vector<Entry> entries;
        bool writeFile;
        int losetupStatus;
        int mountError;
        const char* message;
        std::vector<std::string> expectedLosetup;  // "attach" / "detach"
    } cases[] = {
        {"missing file", {}, false, 0, 0, "Decoding partition table fail!", {}},
        {"two used entries",
         {{0, 0x83, 1, 2}, {2, 0x83, 3, 4}},
         true,
         0,
         0,
         "The dvr image may be incorrect!",
         {}},
        {"loop device busy",
         {{0, 1, 1, 2}, {1, 1, 3, 4}, {2, 1, 5, 6}},
         true,
         1,
         0,
         "",
         {"attach"}},
        {"not cramfs",
         {{0, 1, 1, 2}, {1, 1, 3, 4}, {2, 1, 5, 6}},
         true,
         0,
         EINVAL,
         "",
         {"attach", "detach"}},
        {"kernel without cramfs",
         {{0, 1, 1, 2}, {1, 1, 3, 4}, {2, 1, 5, 6}},
         true,
         0,
         ENODEV,
         "cannot mount",
         {"attach", "detach"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_ = FakeHost();
        host_.addDevice(loop_, {"cramfs", (dir_ / "custom").string(), 8000, c.mountError});
        // Only the attach call (argv[1] is "-o") gets the case's status; a detach always succeeds.
        host_.programStatus = [&](const std::vector<std::string>& argv) {
            return argv.size() > 1 && argv[1] == "-o" ? c.losetupStatus : 0;
        };
        // Removing the image first gives the "missing file" case no leftover from an earlier case.
        fs::remove(image_);
        if (c.writeFile) writeImage(image_, c.entries);
        dvr_img img{};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(mount_dvr_img(image_.c_str(), &img), -1);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_TRUE(host_.mounted.empty());
        EXPECT_FALSE(loopAttachedByUs());
        std::vector<std::string> kinds;
        for (const auto& argv : host_.programs)
            kinds.push_back(argv[1] == "-o" ? "attach" : "detach");
        EXPECT_EQ(kinds, c.expectedLosetup);
        // A later unmount never detaches a device this run did not attach.
        umount_dvr_img();
        // The program count is unchanged after the unmount, so no detach was added.
        EXPECT_EQ(host_.programs.size(), c.expectedLosetup.size());
    }
}

// Names with quotes, newlines, shell syntax or a leading "-o" must arrive as the last argument,
// after "--" at index 3, exactly as given. Null image or output pointers return -1.
TEST_F(ImageMountTest, HostileImageNamesReachLosetupUnchanged) {
    for (const std::string name : {"a'b\"c; rm -rf x", "new\nline $(x)", "-o 0 --", " spaced "}) {
        SCOPED_TRACE(name);
        host_ = FakeHost();
        addCustom("loop3");
        const std::string path = (dir_ / name).string();
        writeImage(path, {{0, 1, 1, 2}, {1, 1, 3, 4}, {2, 1, 5, 6}});
        dvr_img img{};
        ASSERT_EQ(mount_dvr_img(path.c_str(), &img), 0);
        ASSERT_EQ(host_.programs.size(), 1u);
        EXPECT_EQ(host_.programs[0].back(), path);
        EXPECT_EQ(host_.programs[0][3], "--");
        umount_dvr_img();
    }
    dvr_img img{};
    EXPECT_EQ(mount_dvr_img(nullptr, &img), -1);
    EXPECT_EQ(mount_dvr_img(image_.c_str(), nullptr), -1);
}

}  // namespace
}  // namespace flash
