/*
 * Lists USB disks from a sysfs block folder and tests whether a folder lies inside another.
 * scanUsbDisks gathers the "sd" entries, sorts them shorter name first, resolves each to its
 * device path and keeps those on a USB bus, of SCSI type "0" and with a "1" partition folder,
 * stopping at kMaxUsbStorageDevice. insideFolder resolves both paths and compares them part by
 * part.
 */
#include "recorder/flash/usb_scan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace flash {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty line, because getline on a failed stream stores
// nothing.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A component such as "usb1": the device hangs below a USB host controller.
bool onUsbBus(const fs::path& devicePath) {
    // "usb1" and "usb12" match; "usb" alone is too short and "usbhost" has letters after the
    // prefix.
    for (const fs::path& part : devicePath) {
        const std::string name = part.string();
        if (name.size() > 3 && name.compare(0, 3, "usb") == 0 &&
            std::all_of(name.begin() + 3, name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            return true;
        }
    }
    return false;
}

// "  Flash   Disk " gives " Flash Disk"; an empty or missing file gives "".
std::string modelText(const fs::path& modelFile) {
    std::istringstream words(firstLine(modelFile));
    std::string text;
    for (std::string word; words >> word;) text += " " + word;
    return text;
}

// Shorter names come first, so "sdz" sorts before "sdaa"; names of equal length compare as text.
bool diskOrder(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

std::vector<UsbDisk> scanUsbDisks(const std::string& sysBlock) {
    std::vector<std::string> disks;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(sysBlock, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= 3 && name.compare(0, 2, "sd") == 0) disks.push_back(name);
    }
    std::sort(disks.begin(), disks.end(), diskOrder);
    std::vector<UsbDisk> found;
    for (const std::string& disk : disks) {
        // Only kept disks count toward the limit; skipped ones do not.
        if (static_cast<int>(found.size()) == kMaxUsbStorageDevice) break;
        const fs::path dir = fs::path(sysBlock) / disk;
        // Resolving the sysfs link yields the real device path, whose parts show the bus; a
        // failure skips the disk.
        const fs::path device = fs::canonical(dir, ec);
        if (ec || !onUsbBus(device)) continue;
        // A missing type file reads as "" and the disk is skipped.
        if (firstLine(dir / "device" / "type") != "0") continue;  // direct access
        const std::string partition = disk + "1";
        // Only the first partition, such as "sdb1", is offered; a disk without one is left out.
        if (!fs::is_directory(dir / partition, ec)) continue;
        found.push_back({partition, modelText(dir / "device" / "model")});
    }
    return found;
}

bool insideFolder(const std::string& folder, const std::string& validDir) {
    // An empty folder or base never counts as inside.
    if (folder.empty() || validDir.empty()) return false;
    std::error_code ec;
    // Links and ".." are resolved, so "/mnt/usb/../etc" becomes "/etc" and fails the comparison
    // below.
    const fs::path path = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path base = fs::weakly_canonical(validDir, ec);
    if (ec) return false;
    auto p = path.begin();
    // Every base part must equal the path part at the same place; the path may have more parts.
    // "/mnt/usb2" against "/mnt/usb" fails because "usb2" differs from "usb".
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue;  // the trailing "" of a folder name ending in "/"
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

}  // namespace flash
