// The tool's settings: the configuration file cipher's key and initialisation text, the folders
// programs are started from, and the programs the logo customisation starts. Each has its default
// here; the flows read them only through toolSettings(), so a test (or a build for recorders with
// another key) changes them in one place.
//
// Contract: GUI thread only. ScopedSettings installs other settings for its lifetime.
#pragma once

#include <cstddef>
#include <string>

namespace flash {

struct ToolSettings {
    // The configuration export cipher: RC4 with this 64-byte key. It only obfuscates the files;
    // anyone holding the tool can decrypt them.
    std::string cipherKey = "kestrelwing recorder configuration backup, obfuscation only. 1.0";
    // Passed as the cipher's initialisation vector, which RC4 does not use.
    std::string cipherIv = "kwconfig";
    // The skin cutter, by its full path on this machine (never resolved under the root prefix:
    // like the search path, nothing from the environment chooses a program started as root).
    std::string skinCutter = "/opt/qm/bin/skin-cutter";
    // The folders, in order, where every program the tool starts by a bare name (cp, chown,
    // losetup, md5sum and the three below) is looked for; the programs get it as their PATH too.
    // It is fixed here, never taken from the caller's PATH or any other part of the environment,
    // since the tool runs as root: a caller must not be able to put another program in place of
    // one of these. Only code inside the process changes it (tests, through ScopedSettings, put
    // the folder of their stand-ins first).
    std::string programSearchPath = "/usr/sbin:/usr/bin:/sbin:/bin";
    // How long an unmount of the USB disk that the kernel answers "busy" is tried again before
    // it is reported (the folder picker's reader can hold the folder open a moment longer).
    unsigned usbUnmountWaitMs = 5000;
    // Found on the program search path.
    std::string cramfsBuilder = "mkfs.cramfs";
    std::string splashTool = "kpl2-splash";
    std::string bootLoader = "lilo";
};

inline constexpr std::size_t kCipherKeyBytes = 64;

const ToolSettings& toolSettings();

class ScopedSettings {
public:
    explicit ScopedSettings(const ToolSettings& settings);
    ~ScopedSettings();
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

private:
    const ToolSettings* previous_;
    ToolSettings settings_;
};

}  // namespace flash
