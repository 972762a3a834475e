// The skin cutter: cuts the artwork of one interface by its seven layout files into per-widget
// PNG files and writes the GTK style file "vendor.rc".
//
// Contract: everything is reported on standard output. The result is the process exit status:
// 0 when every layout was loaded and cut, every cut-out written and "vendor.rc" written; 1 on a
// usage error, an argument longer than 1024 characters, a folder argument that is not a folder,
// a cut-out or "vendor.rc" not written. The layout loader ends the process itself (status 1) when
// a layout file or source image cannot be read, before anything is cut.
#ifndef SKIN_CUTTER_H
#define SKIN_CUTTER_H

namespace skin {

// The seven layouts in the order they are processed, with the sub-folder of the output folder
// that each plane's cut-outs are relative to ("" = the output folder itself).
struct LayoutEntry {
    const char* file;
    const char* subfolder;
};
inline constexpr LayoutEntry kLayouts[7] = {
    {"ui-monitor.xml", "ui-quellview3/"},
    {"ui-monitor-ptz-2.xml", "ui-quellview3/"},
    {"ui-playback.xml", "ui-quellreel/"},
    {"ui-quellship.xml", "ui-quellship/"},
    {"ui-setup.xml", "ui-quellview3/"},
    {"ui-icon.xml", ""},
    {"ui-setup-icon.xml", ""},
};

// Folders made below the output folder besides the planes' own; "vendor" receives "vendor.rc".
inline constexpr const char* kExtraFolders[4] = {"common", "ui-quellward", "ui-quellvault",
                                                 "vendor"};

// Runs the cutter on argv[1..3]; returns the exit status.
int runSkinCutter(int argc, char** argv);

}  // namespace skin

#endif  // SKIN_CUTTER_H
