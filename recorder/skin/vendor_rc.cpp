/*
 * Builds the GTK style file vendor.rc for a vendor folder. writeVendorRc reads the top-left pixel
 * of four widget images and prints each path and its colour. Only when all four load does it open,
 * truncate and write the file. vendorRcText turns the four colours into three styles: two of
 * background colours and one of background pixmaps that name the images themselves. Each colour
 * component is written as byte / 255 with seven decimals, in the same form in the file and in the
 * printed report.
 */
#include "recorder/skin/vendor_rc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "recorder/skin/qm_ui_ptr.h"

namespace skin {

namespace {

// One colour component (byte / 255) with seven decimals, independent of the process locale.
std::string component(unsigned char byte) {
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    // g_ascii_formatd always writes a dot as the decimal mark, so the file reads the same under
    // any locale; for example 128 / 255.0 gives 0.5019608.
    return g_ascii_formatd(buf, sizeof buf, "%.7f", byte / 255.0);
}

std::string components(const Rgb& c) {
    return component(c.r) + ", " + component(c.g) + ", " + component(c.b);
}

std::string colourLine(const char* state, const Rgb& c) {
    return std::string("  bg[") + state + "] = {" + components(c) + "}\n";
}

std::string pixmapLine(const char* state, const char* image) {
    return std::string("  bg_pixmap[") + state + "] = \"" + image + "\"\n";
}

// The top-left pixel of a widget image, printed with its path and label.
bool readWidgetColour(const std::string& vendor_dir, const char* image, const char* label,
                      Rgb& colour) {
    std::string path = vendor_dir + image;
    std::printf("%s\n", path.c_str());
    GError* raw_error = nullptr;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &raw_error));
    ErrorPtr error(raw_error);
    // Images with other than 8 bits per sample or fewer than three channels are refused too; in
    // that case there is no GError, so a fixed text is printed after "Error : ".
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
        gdk_pixbuf_get_n_channels(pixbuf.get()) < 3) {
        std::printf("create pixbuf from %s fail\n", path.c_str());
        std::printf("Error : %s\n", error ? error->message : "not an 8-bit RGB picture");
        return false;
    }
    // The first three bytes of the pixel data belong to the top-left pixel whether or not the
    // image has alpha.
    const guint8* pixel = gdk_pixbuf_read_pixels(pixbuf.get());
    colour = Rgb{pixel[0], pixel[1], pixel[2]};
    std::printf("[%s] R: %s, G: %s, B: %s\n", label, component(colour.r).c_str(),
                component(colour.g).c_str(), component(colour.b).c_str());
    return true;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a write of zero bytes is turned into EIO so that the
        // caller still has an errno to print.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string vendorRcText(const VendorColours& colours) {
    std::string text;
    text += "style \"styleWindow\"\n{\n";
    text += colourLine("NORMAL", colours.insensitive);
    text += colourLine("PRELIGHT", colours.over);
    text += colourLine("ACTIVE", colours.down);
    text += "}\n\nstyle \"styleDialog\"\n{\n";
    text += colourLine("NORMAL", colours.normal);
    text += colourLine("PRELIGHT", colours.over);
    text += colourLine("ACTIVE", colours.down);
    text += "}\n\nstyle \"styleWidget\"\n{\n";
    text += pixmapLine("NORMAL", "widget_normal.png");
    text += pixmapLine("PRELIGHT", "widget_over.png");
    text += pixmapLine("ACTIVE", "widget_down.png");
    text += pixmapLine("SELECTED", "widget_down.png");
    text += pixmapLine("INSENSITIVE", "widget_insensitive.png");
    text += "}\n";
    return text;
}

bool writeVendorRc(const std::string& vendor_dir) {
    VendorColours colours;
    if (!readWidgetColour(vendor_dir, "widget_insensitive.png", "Normal  ", colours.insensitive) ||
        !readWidgetColour(vendor_dir, "widget_over.png", "Prelight", colours.over) ||
        !readWidgetColour(vendor_dir, "widget_down.png", "Active  ", colours.down))
        return false;
    std::printf("\n");
    if (!readWidgetColour(vendor_dir, "widget_normal.png", "Popup background", colours.normal))
        return false;

    std::string path = vendor_dir + "vendor.rc";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        std::printf("No such file!!\n");
        return false;
    }
    bool written = writeAll(fd, vendorRcText(colours));
    // errno is saved before close can change it, so a failed write reports its own error; a close
    // failure is reported only when the writes themselves went through.
    int saved_errno = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        saved_errno = errno;
    }
    if (!written) {
        std::printf("write: %s\n", std::strerror(saved_errno));
        std::printf("Write file error!!\n");
    }
    return written;
}

}  // namespace skin
