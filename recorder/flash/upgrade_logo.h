// Logo customisation: the customer's artwork from a folder on a USB disk replaces the recorder's
// boot pictures and on-screen artwork. The run checks 26 PNG files by name and size, has the skin
// cutter crop the on-screen artwork by the disk module's layout files, copies the custom partition
// into the workspace, puts the new artwork in, builds a cramfs image of it, writes it over the
// custom partition (read back and compared), and then makes the boot splash from the start picture
// and re-installs the boot loader.
//
// Safety: the workspace is emptied before use (refused when something is mounted inside it or it
// is a link); copies keep modes and links (cp -a) and never write through a link in the copy; a
// failing skin cutter stops the run with its own last lines; the image must fit the custom
// partition's file system; the splash file is replaced only by a complete new one.
//
// Contract: GUI thread only; progress goes line by line into the dialog's text view and to
// standard output, with a main-loop iteration after every step.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

void ui_upgrade_logo();
void upgrade_logo(GtkTextView* textview);
// The image steps; TRUE when the new image was written to the custom partition and verified.
gboolean upgrade_logo_custom(GtkTextView* textview);
// 0 when the start picture, the splash file and the boot loader were all done.
int update_dvr_start_jpg(const char* device, GtkTextView* textview);
// Loads a picture file and saves it as JPEG (quality 75); TRUE on success.
gboolean png2jpg(const char* src, const char* des);

namespace flash {

struct PngInfo {
    const char* name;
    int width;
    int height;
};

inline constexpr PngInfo kPngInfo[26] = {
    {"L1-1.png", 640, 480},
    {"L1.png", 640, 480},
    {"L2_bg-non.png", 800, 600},
    {"L3_12ch-over.png", 800, 600},
    {"L3_12ch_ptz_2-over.png", 800, 600},
    {"L3_16ch-normal.png", 800, 600},
    {"L3_16ch_ptz_2-normal.png", 800, 600},
    {"L3_4ch-disable.png", 800, 600},
    {"L3_4ch_ptz_2-disable.png", 800, 600},
    {"L3_8ch-down.png", 800, 600},
    {"L3_8ch_ptz_2-down.png", 800, 600},
    {"L4_320x240.png", 320, 240},
    {"L5_audio-disable.png", 800, 600},
    {"L5_audio-down.png", 800, 600},
    {"L5_audio-normal.png", 800, 600},
    {"L5_audio-over.png", 800, 600},
    {"L5_bg-non.png", 800, 600},
    {"L5_camera-down.png", 800, 600},
    {"L5_camera-normal.png", 800, 600},
    {"L5_camera-over.png", 800, 600},
    {"L6.png", 800, 600},
    {"L7_down.png", 800, 600},
    {"L7_logo-normal.png", 800, 600},
    {"L7_over.png", 800, 600},
    {"Setup_icon.png", 490, 245},
    {"icon.png", 22, 40},
};

inline constexpr char kLogoWorkspace[] = "/var/logo_workspace";
// The skin cutter's layout folder on the custom partition.
inline constexpr char kLayoutFolder[] = "/opt/qm/share/kpl2-dvr/quellview3/ui-svga";
inline constexpr char kSplashConfig[] = "etc/splash/bootsplash-dvr.cfg";
inline constexpr char kSplashFile[] = "initrd.splash";
// The biggest picture png2jpg loads (the artwork is at most 800 x 600).
inline constexpr int kMaxPictureSide = 4096;

// Removes everything inside the workspace folder (made when missing). Refused, with the reason,
// when the folder is a link or something is mounted anywhere inside it.
bool emptyWorkspace(const std::string& workspace, std::string& error);

// Converts the picture src into JPEG and writes it as base/relative (no link followed below
// base); false with the reason.
bool convertToJpeg(const std::string& src, const std::string& base, const std::string& relative,
                   std::string& error);

}  // namespace flash
