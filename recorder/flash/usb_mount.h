// The USB disk's mount at "/mnt/usb", shared by the configuration and logo functions: the user
// picks a USB partition, it is mounted as vfat, and a failure is shown as "USB Storage Device
// Error!"; an unmount that does not succeed is reported, never left behind silently.
//
// Contract: GUI thread only; every system effect goes through flash::currentHost().
#pragma once

#include <string>

namespace flash {

inline constexpr char kMntUsb[] = "/mnt/usb";
// vfat, no device files; read-only for the logo run, which only reads the artwork.
inline constexpr unsigned long kUsbMountFlags = 4;          // MS_NODEV
inline constexpr unsigned long kUsbReadOnlyMountFlags = 5;  // MS_RDONLY | MS_NODEV

// Mounts device at "/mnt/usb" (made when missing); errno value or 0. A failure prints
// "mount failure (%s), code: (%d), %s\n".
int mountUsb(const std::string& device, unsigned long flags);
// Unmounts "/mnt/usb" (also when nothing is mounted there: that counts as done); errno value or
// 0. The folder picker's work on the USB disk can outlive its dialog for a moment (its folder
// reader holds the folder open until its last result reaches the main loop), so before each try
// the main loop runs what is pending, and while the kernel answers EBUSY the unmount is tried
// again, waiting for the main loop's next event between tries, for at most
// ToolSettings::usbUnmountWaitMs. A failure prints "umount failure (%s), code: (%d), %s\n".
int umountUsb();
// umountUsb, and a failure shown in the message box kUsbUnmountFailure.
bool umountUsbOrTell();
inline constexpr char kUsbUnmountFailure[] =
    "Can not unmount USB Storage Device!\nPlease do not remove it.";

// Steps 1 and 2 of both functions: the USB picker, then the mount read-write. False after a
// Cancel (nothing mounted) or after the message box of a failed mount.
bool pickAndMountUsb(std::string& device);

}  // namespace flash
