#include "recorder/flash/usb_mount.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/rootpath/root_path.h"
#include "recorder/flash/host.h"
#include "recorder/flash/usb_storage.h"

namespace flash {

int mountUsb(const std::string& device, unsigned long flags) {
    const std::string target = nvr::rootPath(kMntUsb);
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    const int err = currentHost().mount(device, target, "vfat", flags);
    if (err != 0) {
        std::printf("mount failure (%s), code: (%d), %s\n", device.c_str(), err,
                    std::strerror(err));
    }
    return err;
}

void umountUsb() { currentHost().umount(nvr::rootPath(kMntUsb)); }

bool pickAndMountUsb(std::string& device) {
    char chosen[1024] = "";
    if (!ui_usb_selector(chosen, sizeof chosen)) return false;
    device = chosen;
    if (mountUsb(device, kUsbMountFlags) != 0) {
        ui_msg_box("USB Storage Device Error!");
        return false;
    }
    return true;
}

}  // namespace flash
