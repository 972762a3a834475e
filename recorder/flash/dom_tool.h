// Disk module and image mounting: finds the recorder's disk module among the first four IDE
// disks, mounts its configuration and custom partitions at fixed mount points, tells the 4.0
// layout from the older one, and loop-mounts the custom partition of a firmware image file.
//
// Contract: GUI thread only. Every system effect goes through flash::currentHost(); every fixed
// path ("/dev/hd?1", "/mnt/dom_config", "/dev/loop3", ...) is resolved under the root prefix, and
// the paths stored in dom_info and dvr_img are the resolved ones, ready to open. The mount points
// and the loop device are process-wide: each mount first undoes its own earlier mount, and
// callers pair every successful mount with its unmount.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

typedef enum {
    DVR_VER_400_BEFORE = 0,  // older layout: partition 3 is not a cramfs file system
    DVR_VER_400 = 1,         // 4.0 layout
    // The running kernel cannot mount cramfs (or refused for another reason than the partition's
    // contents), so the layout cannot be told; never to be taken as the older layout.
    DVR_VER_UNKNOWN = 2,
} dom_ver;

typedef struct {
    char device[1024];
    char mnt_config[1024];
    char mnt_custom[1024];
    char dev_custom[1024];
    dom_ver ver;
    int custom_errno;  // why partition 3 did not mount (0 when it did)
} dom_info;

typedef struct {
    char mnt_custom[1024];
    char dev_custom[1024];
} dvr_img;

// One 16-byte entry of a master boot record's partition table.
typedef struct _PARTITION {
    unsigned char status;
    unsigned char bhead;
    unsigned char bsector;
    unsigned char bcylinder;
    unsigned char type;
    unsigned char ehead;
    unsigned char esector;
    unsigned char ecylinder;
    std::uint32_t start_sector;
    std::uint32_t sector_count;
} PARTITION;

gboolean mount_dvr_dom(dom_info* dom);
void umount_dvr_dom();
int mount_dvr_img(const char* img_file, dvr_img* img);
void umount_dvr_img();

namespace flash {

inline constexpr char kProbePattern[] = "/dev/hd?1";
inline constexpr char kMntConfig[] = "/mnt/dom_config";
inline constexpr char kMntCustom[] = "/mnt/dom_custom";
inline constexpr char kMntImgCustom[] = "/mnt/img_custom";
inline constexpr char kLoopDevice[] = "/dev/loop3";
inline constexpr char kIdentifyingFile[] = "/env/kestrelwing.xml";
inline constexpr std::uint64_t kMaxDomSizeK = 63999;

// Linux mount flags: no device files, read-only for the cramfs partitions. (Mandatory locking,
// which the recorder's own tool asked for, is ignored or refused by current kernels.)
inline constexpr unsigned long kConfigMountFlags = 4;  // MS_NODEV
inline constexpr unsigned long kCustomMountFlags = 5;  // MS_RDONLY | MS_NODEV

struct UsedPartition {
    std::uint32_t sec_start = 0;
    std::uint32_t sec_cnt = 0;
};

// Decodes the used entries of the partition table at byte 446 of an image, in table order.
// False when the file does not open or ends before the table does.
bool decodePartitionTable(const std::string& imageFile, std::vector<UsedPartition>& parts);

// The size of the file system at path in KB (0 when its statistics cannot be read).
std::uint64_t deviceSizeK(const std::string& path);

// True while this process has the image's loop device attached.
bool loopAttachedByUs();

}  // namespace flash
