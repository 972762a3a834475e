#include "recorder/flash/usb_mount.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/rootpath/root_path.h"
#include "recorder/flash/host.h"
#include "recorder/flash/settings.h"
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

namespace {

// Bounds the run of pending main-loop work (a source that is always ready cannot hold it).
constexpr int kMaxPendingIterations = 1000;
constexpr guint kRetryWaitMs = 100;

gboolean setFlag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return FALSE;
}

// Runs what the main loop has pending; with waitMs, then waits for its next event, at most that
// long.
void letPendingWorkRun(guint waitMs) {
    for (int i = 0; i < kMaxPendingIterations && gtk_events_pending(); ++i) {
        gtk_main_iteration_do(FALSE);
    }
    if (waitMs == 0) return;
    bool fired = false;
    const guint source = g_timeout_add(waitMs, setFlag, &fired);
    gtk_main_iteration_do(TRUE);
    if (!fired) g_source_remove(source);
}

}  // namespace

int umountUsb() {
    const std::string target = nvr::rootPath(kMntUsb);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(toolSettings().usbUnmountWaitMs);
    letPendingWorkRun(0);
    int err = currentHost().umount(target);
    while (err == EBUSY && std::chrono::steady_clock::now() < deadline) {
        letPendingWorkRun(kRetryWaitMs);
        err = currentHost().umount(target);
    }
    // Nothing mounted there (EINVAL), or no mount point at all: nothing is left behind.
    if (err == EINVAL || err == ENOENT) return 0;
    if (err != 0) {
        std::printf("umount failure (%s), code: (%d), %s\n", target.c_str(), err,
                    std::strerror(err));
    }
    return err;
}

bool umountUsbOrTell() {
    if (umountUsb() == 0) return true;
    ui_msg_box(kUsbUnmountFailure);
    return false;
}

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
