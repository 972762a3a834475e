// USB disk enumeration over a small sysfs tree, and the folder confinement test.
#include "recorder/flash/usb_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "recorder/flash/tests/fake_host.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Builds sys/block entries as links into a sys/devices tree, as sysfs lays them out, and scans
// sys/block.
class UsbScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = freshTestDir();
        ASSERT_FALSE(dir_.empty());
        fs::create_directories(dir_ / "sys" / "block");
    }
    // A disk below bus (a folder path under sys/devices), as sysfs links it from sys/block.
    void addDisk(const std::string& name, const std::string& bus, const std::string& type,
                 const std::string& model, bool partition = true) {
        // The disk folder gets device/type, device/model and, unless partition is false, a
        // first-partition folder named like sdb1.
        const fs::path real = dir_ / "sys" / "devices" / bus / "block" / name;
        fs::create_directories(real / "device");
        std::ofstream(real / "device" / "type") << type << "\n";
        std::ofstream(real / "device" / "model") << model << "\n";
        if (partition) fs::create_directories(real / (name + "1"));
        fs::create_directory_symlink(real, dir_ / "sys" / "block" / name);
    }
    std::vector<UsbDisk> scan() const { return scanUsbDisks((dir_ / "sys" / "block").string()); }

    fs::path dir_;
};

// The USB path runs through a usb2 hub segment; the ATA path has none.
const char kUsbBus[] = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
const char kAtaBus[] = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";

// Kept: sdb and sdc. Left out: sda on the ATA path, sdd whose type is not 0, sde with no partition
// folder, sdf whose path contains "usb" only inside another word, and loop0, a plain folder rather
// than a link. In each model name, runs of spaces collapse and ends are trimmed, and the result
// starts with one space.
TEST_F(UsbScanTest, ListsOnlyTheFirstPartitionsOfUsbDisks) {
    addDisk("sda", kAtaBus, "0", "Internal SSD");
    addDisk("sdb", kUsbBus, "0", "Flash Disk      ");
    addDisk("sdc", std::string(kUsbBus) + "x", "0", "  Cruzer   Blade ");
    addDisk("sdd", std::string(kUsbBus) + "y", "5", "Card Reader");
    addDisk("sde", std::string(kUsbBus) + "z", "0", "No Partition", false);
    addDisk("sdf", "pci0000:00/usb-storage-like/host9", "0", "Not A Bus");
    fs::create_directories(dir_ / "sys" / "block" / "loop0");
    const std::vector<UsbDisk> disks = scan();
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].partition, "sdb1");
    EXPECT_EQ(disks[0].model, " Flash Disk");
    EXPECT_EQ(disks[1].partition, "sdc1");
    EXPECT_EQ(disks[1].model, " Cruzer Blade");
}

TEST_F(UsbScanTest, AtMostEightDisksInDiskOrder) {
    // Nine disks are added out of order; the results come back sorted by shorter name first and
    // then by name, so sdz precedes sdaa and sdaa is the one left out beyond eight.
    for (const char* name : {"sdaa", "sdz", "sdb", "sda", "sdc", "sdd", "sde", "sdf", "sdg"}) {
        addDisk(name, std::string(kUsbBus) + name, "0", name);
    }
    const std::vector<UsbDisk> disks = scan();
    ASSERT_EQ(disks.size(), 8u);
    EXPECT_EQ(disks.front().partition, "sda1");
    EXPECT_EQ(disks.back().partition, "sdz1");
    // A missing sys/block folder gives an empty list.
    EXPECT_TRUE(scanUsbDisks((dir_ / "missing").string()).empty());
}

// A path counts as inside when it resolves into the valid folder: through the to-logo link, or
// below it even if not yet made. usb2's shared prefix, "..", the out link to etc, "/" and an empty
// path are all outside, whether or not the valid folder ends in a slash.
TEST_F(UsbScanTest, FolderChoiceStaysInsideTheValidFolder) {
    const fs::path usb = dir_ / "mnt" / "usb";
    fs::create_directories(usb / "logo");
    fs::create_directories(dir_ / "mnt" / "usb2");
    fs::create_directories(dir_ / "etc");
    fs::create_directory_symlink(dir_ / "etc", usb / "out");
    fs::create_directory_symlink(usb / "logo", dir_ / "mnt" / "to-logo");
    const std::string base = usb.string();
    const struct {
        std::string folder;
        bool inside;
    } cases[] = {
        {base, true},
        {base + "/", true},
        {base + "/logo", true},
        {base + "/logo/not-yet-made", true},
        {(dir_ / "mnt" / "to-logo").string(), true},
        {base + "2", false},
        {(dir_ / "mnt" / "usb2" / "logo").string(), false},
        {(dir_ / "mnt").string(), false},
        {"/", false},
        {base + "/../usb2", false},
        {base + "/out", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(insideFolder(c.folder, base), c.inside) << c.folder;
        EXPECT_EQ(insideFolder(c.folder, base + "/"), c.inside) << c.folder << " (valid with /)";
    }
}

}  // namespace
}  // namespace flash
