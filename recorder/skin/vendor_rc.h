// The GTK style file "vendor.rc": window and dialog background colours taken from the top-left
// pixel of four widget images in the vendor folder, and the widget background pixmaps.
#ifndef VENDOR_RC_H
#define VENDOR_RC_H

#include <string>

namespace skin {

struct Rgb {
    unsigned char r = 0, g = 0, b = 0;
};

// The colours the style file is made of, one per widget image.
struct VendorColours {
    Rgb insensitive;  // "widget_insensitive.png"
    Rgb over;         // "widget_over.png"
    Rgb down;         // "widget_down.png"
    Rgb normal;       // "widget_normal.png"
};

// The text of "vendor.rc" for these colours (22 lines, each ending in a line feed).
std::string vendorRcText(const VendorColours& colours);

// Reads the four widget images in `vendor_dir` (ending in "/"), printing each path and colour,
// and writes "vendor.rc" there. False, after a message, when an image cannot be read (nothing is
// written then) or the file cannot be written in full.
bool writeVendorRc(const std::string& vendor_dir);

}  // namespace skin

#endif  // VENDOR_RC_H
