// Configuration export, import and reset: the three configuration files of the disk module's
// "env" folder are written encrypted into a folder on a USB disk, read back decrypted into
// "env/import", or replaced by the defaults of the custom partition.
//
// Every read and write is checked: an empty, unreadable or cut-short file fails, a decrypted file
// that is not a configuration document is refused, and files are written under a temporary name
// and renamed, never through a symbolic link on the disk module or the USB disk. A failed import
// leaves nothing in "env/import" in place of its output (the recorder takes what it finds there
// as its configuration); a failed export leaves an empty file of the name in the chosen folder,
// and only where no file of that name is.
//
// Contract: GUI thread only; each function mounts what it needs and unmounts it before it returns.
#pragma once

// 'e' exports, 'i' imports; any other value only mounts and unmounts.
void config_backup(char option);
// The reset, after the question "Are you sure?".
void config_reset();

namespace flash {

inline constexpr const char* kConfigNames[3] = {"kestrelwing.xml", "kwalarm.xml", "kwuser.xml"};
inline constexpr char kImportFolder[] = "env/import";
inline constexpr char kDefaultConfigFolder[] = "/opt/qm/share/kpl2-dvr/env";

}  // namespace flash
