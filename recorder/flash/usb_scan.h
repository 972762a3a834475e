// USB disk enumeration and the folder confinement test of the USB pickers.
//
// The disks come from sysfs ("/sys/block", resolved under the root prefix): current kernels no
// longer provide the "/proc/scsi" files the recorder's own tool read. A disk is listed when its
// device path runs through a USB bus, it is a direct-access SCSI disk and it has a first
// partition; its model text is the words of its model file, each with one blank before it
// (so the text starts with a blank, as the picker has always shown it).
//
// Contract: plain functions without state; any thread.
#pragma once

#include <string>
#include <vector>

namespace flash {

inline constexpr char kSysBlock[] = "/sys/block";
inline constexpr int kMaxUsbStorageDevice = 8;  // max_usb_storage_device

struct UsbDisk {
    std::string partition;  // such as "sda1"
    std::string model;      // such as " Flash Disk"
};

// The first partitions of at most kMaxUsbStorageDevice USB disks below sysBlock, in disk order
// (sda, sdb, ..., sdz, sdaa, ...).
std::vector<UsbDisk> scanUsbDisks(const std::string& sysBlock);

// True when folder is validDir itself or lies below it. Whole folder names are compared, so
// "/mnt/usb2" is not inside "/mnt/usb"; ".." and symbolic links are resolved first, so neither
// leads out of the tree.
bool insideFolder(const std::string& folder, const std::string& validDir);

}  // namespace flash
