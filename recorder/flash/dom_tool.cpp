/*
 * Finds the recorder's disk module, mounts its configuration and custom partitions, works out
 * which layout it has, and loop-mounts the third partition of a firmware image file. mount_dvr_dom
 * tries "/dev/hd?1" for the letters a to d, mounting each as ext2. It keeps the first that holds
 * the identifying file and is no larger than kMaxDomSizeK. From that device name it derives
 * partition 3 and tries it as cramfs, and that mount's result sets ver. mount_dvr_img reads the
 * image's partition table, attaches the loop device at the third used partition's byte offset and
 * mounts it there. g_loopAttached is shared by mount_dvr_img and umount_dvr_img, and each mount
 * calls its own unmount first.
 */
#include "recorder/flash/dom_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/rootpath/root_path.h"
#include "recorder/flash/host.h"

namespace flash {

namespace {

// Where the partition table starts in the image; four 16-byte entries follow, the size the
// static_assert on PARTITION checks.
constexpr std::streamoff kTableOffset = 446;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kEntries = 4;

// Set only after losetup succeeds and cleared whenever this process detaches the device;
// umount_dvr_img and loopAttachedByUs read it.
bool g_loopAttached = false;

// snprintf cuts text longer than 1023 bytes and always ends the field with a terminator.
void copyField(char (&field)[1024], const std::string& text) {
    std::snprintf(field, sizeof field, "%s", text.c_str());
}

// Errors go into ec and are ignored: an existing folder is fine, and a folder that cannot be made
// shows up as the next mount failing.
void makeMountPoint(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

// Prints a diagnostic line followed by the reason errno gives, like the system error printer.
void reportError(const char* text, int err) {
    std::fputs(text, stderr);
    if (err != 0) std::fprintf(stderr, "  (%s)\n", std::strerror(err));
}

// Builds the value byte by byte, so the result does not depend on the host's byte order; the bytes
// 00 08 00 00 give 2048.
std::uint32_t littleEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Only whether the file opens counts; its contents are never read.
bool identifyingFileOpens(const std::string& mntConfig) {
    char path[2048];
    std::snprintf(path, sizeof path, "%s/%s", mntConfig.c_str(), kIdentifyingFile);
    std::FILE* file = std::fopen(path, "r");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// Partition 3 did not mount: the kernel said it is not cramfs, or there is no such partition.
// Anything else (no cramfs in the running kernel, no right to mount, an I/O error) says nothing
// about the layout.
bool meansOlderLayout(int err) {
    return err == EINVAL || err == ENOENT || err == ENXIO || err == ENOTBLK;
}

}  // namespace

bool decodePartitionTable(const std::string& imageFile, std::vector<UsedPartition>& parts) {
    parts.clear();
    std::ifstream in(imageFile, std::ios::binary);
    if (!in) return false;
    unsigned char table[kEntrySize * kEntries];
    in.seekg(kTableOffset);
    in.read(reinterpret_cast<char*>(table), sizeof table);
    // A table that ends early is a broken image, never a table with fewer entries.
    if (!in || in.gcount() != static_cast<std::streamsize>(sizeof table)) return false;
    for (std::size_t n = 0; n < kEntries; ++n) {
        const unsigned char* entry = table + n * kEntrySize;
        // Unused entries are skipped without leaving a gap, so parts[2] is the third used entry,
        // which need not be the third slot of the table.
        if (entry[offsetof(PARTITION, type)] == 0) continue;
        UsedPartition part;
        // The fields are read at PARTITION's member offsets, which match the on-disk entry only
        // while the struct has no padding, as the static_assert below checks.
        part.sec_start = littleEndian32(entry + offsetof(PARTITION, start_sector));
        part.sec_cnt = littleEndian32(entry + offsetof(PARTITION, sector_count));
        parts.push_back(part);
    }
    return true;
}

std::uint64_t deviceSizeK(const std::string& path) {
    FsStats stats;
    const int err = currentHost().statFs(path, stats);
    if (err != 0) {
        reportError("statfs64() fail, in device-size_K\n", err);
        return 0;
    }
    // Block size times block count gives bytes, and dividing by 1024 gives KB; 4096-byte blocks
    // times 16000 blocks give 64000 KB, which is over kMaxDomSizeK, so mount_dvr_dom rejects that
    // disk.
    return stats.blockSize * stats.blocks / 1024;
}

bool loopAttachedByUs() { return g_loopAttached; }

}  // namespace flash

static_assert(sizeof(PARTITION) == 16, "a partition entry is 16 bytes");

gboolean mount_dvr_dom(dom_info* dom) {
    using namespace flash;
    if (!dom) return FALSE;
    // Clears both fixed mount points first, so that a repeated call starts from nothing mounted.
    umount_dvr_dom();
    Host& host = currentHost();
    // The fields are emptied before probing, so a FALSE return leaves no paths from an earlier
    // call.
    dom->device[0] = '\0';
    dom->mnt_config[0] = '\0';
    dom->mnt_custom[0] = '\0';
    dom->dev_custom[0] = '\0';
    dom->custom_errno = 0;
    const std::string mntConfig = nvr::rootPath(kMntConfig);
    makeMountPoint(mntConfig);

    std::string accepted;
    for (char letter : {'a', 'b', 'c', 'd'}) {
        std::string candidate = kProbePattern;
        // "/dev/hd?1" becomes "/dev/hdb1" for letter b, before the root prefix is put in front.
        candidate[candidate.find('?')] = letter;
        candidate = nvr::rootPath(candidate);
        if (host.mount(candidate, mntConfig, "ext2", kConfigMountFlags) != 0) continue;
        // A rejected candidate is unmounted before the next letter is tried, so the mount point is
        // free again.
        if (!identifyingFileOpens(mntConfig) || deviceSizeK(mntConfig) > kMaxDomSizeK) {
            host.umount(mntConfig);
            continue;
        }
        accepted = candidate;
        break;
    }
    if (accepted.empty()) return FALSE;

    copyField(dom->mnt_config, mntConfig);
    // Drops the final partition digit, so "/dev/hdb1" becomes "/dev/hdb" and partition 3 becomes
    // "/dev/hdb3".
    copyField(dom->device, accepted.substr(0, accepted.size() - 1));
    std::printf("mount device: %s, mount to: %s\n", accepted.c_str(), dom->mnt_config);

    const std::string mntCustom = nvr::rootPath(kMntCustom);
    const std::string devCustom = std::string(dom->device) + "3";
    makeMountPoint(mntCustom);
    const int err = host.mount(devCustom, mntCustom, "cramfs", kCustomMountFlags);
    if (err == 0) {
        dom->ver = DVR_VER_400;
        copyField(dom->mnt_custom, mntCustom);
        copyField(dom->dev_custom, devCustom);
        std::printf("mount device: %s, mount to: %s\n", dom->dev_custom, dom->mnt_custom);
    } else if (meansOlderLayout(err)) {
        dom->ver = DVR_VER_400_BEFORE;
    } else {
        dom->ver = DVR_VER_UNKNOWN;
        dom->custom_errno = err;
        std::fprintf(stderr,
                     "cannot mount %s as cramfs (%s): the disk module's layout is unknown\n",
                     devCustom.c_str(), std::strerror(err));
    }
    // Returns TRUE for all three layouts; mnt_custom and dev_custom are filled only for
    // DVR_VER_400, so callers must check ver.
    return TRUE;
}

// Both points are unmounted whether or not they are mounted, and failures are ignored; sync then
// flushes the buffered writes.
void umount_dvr_dom() {
    flash::Host& host = flash::currentHost();
    host.umount(nvr::rootPath(flash::kMntConfig));
    host.umount(nvr::rootPath(flash::kMntCustom));
    host.sync();
}

int mount_dvr_img(const char* img_file, dvr_img* img) {
    using namespace flash;
    if (!img_file || !img) return -1;
    umount_dvr_img();
    img->mnt_custom[0] = '\0';
    Host& host = currentHost();
    const std::string mntImg = nvr::rootPath(kMntImgCustom);
    const std::string loop = nvr::rootPath(kLoopDevice);
    makeMountPoint(mntImg);

    std::vector<UsedPartition> parts;
    // errno is reset so that a decode failure that comes with no system error reports no leftover
    // reason.
    errno = 0;
    if (!decodePartitionTable(img_file, parts)) {
        reportError("Decoding partition table fail!\n", errno);
        return -1;
    }
    // With fewer than three used entries there is no third partition to attach.
    if (parts.size() < 3) {
        reportError("The dvr image may be incorrect!\n", 0);
        return -1;
    }
    // The offset is computed in 64 bits: a partition past 2 GiB is still found, never wrapped
    // into a negative offset.
    const std::uint64_t offset = static_cast<std::uint64_t>(parts[2].sec_start) * 512;
    // "--" ends the options, so an image path that starts with '-' is still taken as a file name.
    const std::vector<std::string> attach = {"losetup", "-o", std::to_string(offset),
                                             "--",      loop, img_file};
    if (host.runProgram(attach, RunOptions{}) != 0) return -1;
    g_loopAttached = true;

    const int err = host.mount(loop, mntImg, "cramfs", kCustomMountFlags);
    // On failure the loop device is detached at once, so a -1 return leaves nothing attached.
    if (err != 0) {
        if (!meansOlderLayout(err)) {
            std::fprintf(stderr, "cannot mount %s as cramfs: %s\n", loop.c_str(),
                         std::strerror(err));
        }
        host.runProgram({"losetup", "-d", loop}, RunOptions{});
        g_loopAttached = false;
        return -1;
    }
    copyField(img->mnt_custom, mntImg);
    copyField(img->dev_custom, loop);
    return 0;
}

void umount_dvr_img() {
    flash::Host& host = flash::currentHost();
    host.umount(nvr::rootPath(flash::kMntImgCustom));
    // Only a loop device this run attached is detached: another program's use of the same
    // device is left alone.
    if (flash::g_loopAttached) {
        flash::RunOptions quiet;
        // Errors from detaching are discarded.
        quiet.discardErrors = true;
        host.runProgram({"losetup", "-d", nvr::rootPath(flash::kLoopDevice)}, quiet);
        flash::g_loopAttached = false;
    }
    host.sync();
}
