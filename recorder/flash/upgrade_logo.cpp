/*
 * Builds a custom logo image from pictures on a USB disk, writes it over the disk module's custom
 * partition, then regenerates the boot splash. ui_upgrade_logo picks a USB disk and a folder on it
 * and stores both in labels of the logo dialog; the Start handler reads them back through
 * upgrade_logo. LogoRun carries workspace paths and the custom mount point, device and size from
 * step to step, stopping at the first failure. Only after a successful LogoRun does
 * update_dvr_start_jpg attach the module's device and partitions to loop devices, convert the
 * start picture and run the splash tool and boot loader. Progress is printed and appended to the
 * text view, with main-loop passes keeping it painted.
 */
#include "recorder/flash/upgrade_logo.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/rootpath/root_path.h"
#include "recorder/flash/burn.h"
#include "recorder/flash/callbacks.h"
#include "recorder/flash/dom_tool.h"
#include "recorder/flash/host.h"
#include "recorder/flash/interface.h"
#include "recorder/flash/safe_file.h"
#include "recorder/flash/settings.h"
#include "recorder/flash/support.h"
#include "recorder/flash/usb_mount.h"
#include "recorder/flash/usb_storage.h"

namespace fs = std::filesystem;

namespace {

// Set while the Start handler runs: a second click and closing the window are ignored.
gboolean enter_tag = FALSE;

// Most bytes of a failed tool's log shown in the text view.
constexpr std::size_t kLogTail = 1024;

void iterate() { gtk_main_iteration_do(FALSE); }

void append(GtkTextView* textview, const std::string& text) {
    // Invalid UTF-8, for instance from a tool's log, is replaced before insertion, because GTK
    // text buffers accept only valid UTF-8.
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(textview), valid, -1);
    g_free(valid);
}

// Printed and appended.
void report(GtkTextView* textview, const std::string& text) {
    std::printf("%s", text.c_str());
    append(textview, text);
}

std::string labelOf(GtkTextView* textview, const char* name) {
    return gtk_label_get_text(GTK_LABEL(lookup_widget(GTK_WIDGET(textview), name)));
}

std::string workspacePath(const char* sub) {
    // Every path of the run lies under the workspace, which prepare empties first.
    return nvr::rootPath(flash::kLogoWorkspace) + "/" + sub;
}

// A log file in the emptied workspace for a program's standard output.
UniqueFd openLog(const std::string& path) {
    // O_NOFOLLOW refuses a link left at the log's name, and O_TRUNC keeps an older log from mixing
    // in; callers test valid() before running the program.
    return UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
}

// The last lines of a log (at most kLogTail bytes), indented for the text view.
std::string logTail(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A missing log leaves the stream failed and tellg at -1, so both cases give an empty tail.
    if (!in || size <= 0) return {};
    // For a 3000-byte log, start is 1976 and the last 1024 bytes are read; a log of 1024 bytes or
    // fewer is read whole from 0.
    const std::streamoff start = size > static_cast<std::streamoff>(kLogTail)
                                     ? size - static_cast<std::streamoff>(kLogTail)
                                     : 0;
    in.seekg(start);
    std::string tail(static_cast<std::size_t>(size - start), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    // A cut that started mid-file may land mid-line, so everything up to the first newline is
    // dropped; a tail without any newline yields nothing.
    if (start > 0) {
        const std::size_t newline = tail.find('\n');
        tail = newline == std::string::npos ? std::string() : tail.substr(newline + 1);
    }
    std::string indented;
    std::size_t pos = 0;
    // Each non-empty line gets four spaces and a newline, empty lines are dropped, and a last line
    // without a newline still gets one.
    while (pos < tail.size()) {
        std::size_t end = tail.find('\n', pos);
        if (end == std::string::npos) end = tail.size();
        if (end > pos) indented += "    " + tail.substr(pos, end - pos) + "\n";
        pos = end + 1;
    }
    return indented;
}

int runProgram(const std::vector<std::string>& argv, const flash::RunOptions& options = {}) {
    // Every program this file runs goes through the current host, with its exit status returned as
    // is.
    return flash::currentHost().runProgram(argv, options);
}

// "cp OPTIONS -t DEST -- ENTRIES": the entries of the folder that "folder/*" names.
std::vector<std::string> copyEntries(const std::string& folder, const std::string& dest) {
    // -t names the destination before --, so every entry after it is a source, even one starting
    // with a dash; --remove-destination replaces an existing file or link instead of writing
    // through it.
    std::vector<std::string> argv = {"cp", "-a", "--remove-destination", "-t", dest, "--"};
    for (const std::string& entry : flash::folderEntries(folder)) argv.push_back(entry);
    return argv;
}

// One row of the artwork copy table.
struct ArtworkCopy {
    bool fromUsb;         // the source base is the USB folder instead of the crop output
    const char* source;   // folder below the base, or the file for a single copy
    const char* dest;     // folder below the workspace copy of the custom partition
    const char* newName;  // single file copy: its name in dest
    const char* failure;  // the report line, with the status and its reason
};

// Rows run in order. A row with newName copies one picture straight from the USB folder under that
// name; every other row copies all entries of a crop output folder into its destination. Each
// failure format takes the status, then the reason.
constexpr ArtworkCopy kArtworkCopies[] = {
    {false, "ui-quellview3", "opt/qm/share/kpl2-dvr/quellview3/pixmaps_svga", nullptr,
     "  copy quellview3 error, code:(%d), %s\n"},
    {true, "L4_320x240.png", "opt/qm/share/kpl2-dvr/quellview3/pixmaps_svga", "kw39.png",
     "  copy L4_320x240.png failure, code:(%d), %s\n"},
    {false, "ui-quellreel", "opt/qm/share/kpl2-dvr/quellreel-svga/pixmaps", nullptr,
     "  copy quellreel failure, code:(%d), %s\n"},
    {false, "ui-quellship", "opt/qm/share/kpl2-dvr/quellship/pixmaps", nullptr,
     "  copy quellship failure, code:(%d), %s\n"},
    {false, "ui-quellvault", "opt/qm/share/kpl2-dvr/quellvault/pixmaps", nullptr,
     "  copy quellvault failure, code:(%d), %s\n"},
    {false, "ui-quellward", "opt/qm/share/kpl2-dvr/quellward", nullptr,
     "  copy quellward failure, code:(%d), %s\n"},
    {false, "common", "opt/qm/share/kpl2-dvr/common/pixmaps_svga", nullptr,
     "  copy common pixmaps failure, code:(%d), %s\n"},
    {false, "vendor", "opt/qm/share/kpl2-dvr/vendor", nullptr,
     "  copy vendor pixmap failure, code:(%d), %s\n"},
};

// The steps of upgrade_logo_custom; each runs only when the one before succeeded.
class LogoRun {
public:
    // The folder and USB device come from labels that ui_upgrade_logo filled; part3_ and image_
    // are fixed paths in the workspace.
    explicit LogoRun(GtkTextView* textview)
        : tv_(textview),
          folder_(labelOf(textview, "label_source_png_dir")),
          usbDevice_(labelOf(textview, "label_mount_usb")),
          part3_(workspacePath("part3")),
          image_(workspacePath("logo.img")) {}

    // The && chain runs each step only when every one before it returned true. Steps fill
    // mntCustom_, logoDevice_ and logoDeviceSize_ for later ones, so the order is fixed: checkDom
    // before crop and extract, and extract before checkSize and writeImage.
    bool run() {
        return prepare() && checkDom() && checkUsb() && checkPngs() && crop() && extract() &&
               copyArtwork() && buildImage() && checkSize() && writeImage();
    }

private:
    void step(const char* printed, const char* appended) {
        std::printf("%s\n", printed);
        append(tv_, appended);
    }
    // Appends ok or failure to the text view, prints the success line only on success and paints
    // the view; it returns ok so a step can end with it.
    bool result(bool ok, const std::string& printedOk) {
        if (ok) std::printf("%s\n", printedOk.c_str());
        append(tv_, ok ? "  ok\n" : "  failure\n");
        iterate();
        return ok;
    }

    // Step 0: the workspace, emptied so that nothing of an earlier run is taken.
    bool prepare() {
        std::printf("spd: %s\n", folder_.c_str());
        std::string error;
        // Emptying refuses when anything is mounted inside the workspace, so removal cannot reach
        // into a mounted file system.
        if (!flash::emptyWorkspace(nvr::rootPath(flash::kLogoWorkspace), error)) {
            report(tv_, "  workspace error: " + error + "\n");
            return false;
        }
        return true;
    }

    // Step 1: a disk module of the 4.0 layout.
    bool checkDom() {
        std::printf("--mount dom partition3(custom)--\n");
        append(tv_, "--check DOM custom partition--\n");
        dom_info dom{};
        // Any other version fails the step. The module stays mounted on success because crop and
        // extract read its custom mount; upgrade_logo unmounts it after every run.
        const bool found = mount_dvr_dom(&dom) && dom.ver == DVR_VER_400;
        if (found) {
            mntCustom_ = dom.mnt_custom;
            logoDevice_ = dom.dev_custom;
        }
        report(tv_, found ? "  ok\n" : "  Can not find valid dvr dom");
        iterate();
        return found;
    }

    // Step 2: the USB disk, read-only, and the chosen folder on it.
    bool checkUsb() {
        step("--check usb and source png--", "--check usb and source png--\n");
        // Mounted with the read-only flags so nothing on the USB disk changes; upgrade_logo
        // unmounts it after the run, whether or not this step passed.
        bool ok = flash::mountUsb(usbDevice_, flash::kUsbReadOnlyMountFlags) == 0;
        if (!ok) {
            append(tv_, "  error, please check usb device\n");
        } else if (std::error_code ec; !fs::is_directory(folder_, ec)) {
            std::printf("  error, can't find (%s)\n", folder_.c_str());
            append(tv_, "  source_png does not exist\n");
            ok = false;
        } else {
            std::printf("  ok\n");
            append(tv_, "  ok\n");
        }
        iterate();
        return ok;
    }

    // Step 3: all 26 pictures by name and size; every row is tested before the step fails.
    bool checkPngs() {
        step("--check png file name and size--", "--check png file name and size--\n");
        bool ok = true;
        // Each missing or wrongly sized picture gets its own line, so the operator sees every
        // problem in one run.
        for (const flash::PngInfo& png : flash::kPngInfo) {
            const std::string path = folder_ + "/" + png.name;
            gint width = 0;
            gint height = 0;
            // An unreadable or unrecognised file gives no format back and is reported as missing.
            if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) {
                std::printf("error, %s does not exist.\n", png.name);
                append(tv_, std::string("  source file, ") + png.name + ", does not exist.\n");
                ok = false;
            } else if (width != png.width || height != png.height) {
                char text[1024];
                std::printf("error, name: %s, w: %d, h: %d\n", png.name, width, height);
                std::snprintf(text, sizeof text,
                              "  format of source files is not correct\n"
                              "  source file: %s, width: %d, height: %d\n"
                              "  correct format: width(%d), height(%d)\n",
                              png.name, width, height, png.width, png.height);
                append(tv_, text);
                ok = false;
            }
            iterate();
        }
        if (ok) {
            std::printf("  ok\n");
            append(tv_, "  ok\n");
        }
        return ok;
    }

    // Step 4: the skin cutter crops the on-screen artwork; its output goes to crop.log, and
    // when it fails its last lines are shown.
    bool crop() {
        step("--crop source png--", "--crop source png--\n");
        const std::string cropDest = workspacePath("crop_dest");
        const std::string log = workspacePath("crop.log");
        std::error_code ec;
        fs::create_directories(cropDest, ec);
        UniqueFd logFd = openLog(log);
        flash::RunOptions options;
        options.outputFd = logFd.get();
        // The cutter gets the layout folder on the custom partition, the USB folder and the output
        // folder, each with a trailing slash. A log that did not open gives kNotStarted without
        // running the cutter, and that counts like any nonzero status.
        const int status = logFd.valid() ? runProgram({flash::toolSettings().skinCutter,
                                                       mntCustom_ + flash::kLayoutFolder + "/",
                                                       folder_ + "/", cropDest + "/"},
                                                      options)
                                         : flash::kNotStarted;
        // Closed before the log is read back, so the cutter's descriptor is no longer held here.
        logFd.reset();
        if (status != 0) {
            std::printf("  crop failure, res code: %d\n", status);
            append(tv_, "  failure\n" + logTail(log));
            iterate();
            return false;
        }
        return result(true, "  crop ok");
    }

    // Step 5: the custom partition copied into the workspace, modes and links kept.
    bool extract() {
        step("--extract LOGO_DEVICE to CUSTOM_PART3--",
             "--extract LOGO_DEVICE to CUSTOM_PART3--\n");
        std::error_code ec;
        fs::create_directories(part3_, ec);
        // cp -a copies every entry of the custom mount, keeping modes, owners and links.
        const int status = runProgram(copyEntries(mntCustom_, part3_ + "/"));
        flash::FsStats stats;
        const int err = flash::currentHost().statFs(mntCustom_, stats);
        // The limit for checkSize is the custom file system's total bytes, block size times block
        // count: 4096-byte blocks times 2048 blocks gives 8388608. A failed statfs leaves 0, so
        // any image then fails the size check.
        logoDeviceSize_ = err == 0 ? static_cast<long>(stats.blockSize * stats.blocks) : 0;
        if (err != 0)
            std::printf("  statfs failure on %s: %s\n", mntCustom_.c_str(), std::strerror(err));
        if (status != 0) {
            char text[256];
            std::snprintf(text, sizeof text, "  copying failure, code(%d), %s\n", status,
                          "the copy program failed");
            report(tv_, text);
            iterate();
            return false;
        }
        return result(true, "  extract ok");
    }

    // Step 6: the new artwork into the copy; every copy runs whatever failed before.
    bool copyArtwork() {
        step("--copy croped png--", "--copy croped png--\n");
        bool ok = true;
        std::string error;
        // The power-off splash is converted from the USB folder straight into the copy. Its
        // failure marks the step failed, but the table copies still run.
        if (!flash::convertToJpeg(folder_ + "/L1-1.png", part3_, "etc/splash/dvr-off.jpg", error)) {
            std::printf("  convert L1-1.png to dvr-off.jpg... failure\n");
            std::printf("  %s\n", error.c_str());
            ok = false;
        }
        const std::string cropDest = workspacePath("crop_dest");
        for (const ArtworkCopy& copy : kArtworkCopies) {
            // The destination must be a folder of the copy itself, never a link out of it.
            UniqueFd destFd;
            // Returns an errno value, shown through strerror when the destination is refused.
            int status = flash::openFolderNoLinks(part3_, copy.dest, false, destFd);
            std::string reason = status != 0 ? std::strerror(status) : "";
            const std::string dest = part3_ + "/" + copy.dest + "/";
            if (status == 0) {
                const std::string source = (copy.fromUsb ? folder_ : cropDest) + "/" + copy.source;
                // A row with newName copies one file under that name, replacing a link there
                // instead of writing through it; the other rows copy every entry of the source
                // folder.
                status = copy.newName ? runProgram({"cp", "--remove-destination", "--", source,
                                                    dest + copy.newName})
                                      : runProgram(copyEntries(source, dest));
                reason = "the copy program failed";
            }
            if (status != 0) {
                // The row's own format prints the status and the reason.
                std::printf(copy.failure, status, reason.c_str());
                ok = false;
            }
        }
        if (!ok) std::printf("  copy croped png failure\n");
        return result(ok, "  copy ok");
    }

    // Step 7: the compressed image of the copy.
    bool buildImage() {
        step("--make a compressed ROM--", "--make a compressed ROM--\n");
        UniqueFd logFd = openLog(workspacePath("mkcramfs.log"));
        flash::RunOptions options;
        options.outputFd = logFd.get();
        // The builder's output goes to mkcramfs.log in the workspace; a log that did not open
        // gives kNotStarted without running the builder.
        const int status =
            logFd.valid()
                ? runProgram({flash::toolSettings().cramfsBuilder, "--", part3_ + "/", image_},
                             options)
                : flash::kNotStarted;
        if (status != 0)
            std::printf("  compress failure, code:(%d), %s\n", status, "mkfs.cramfs failed");
        return result(status == 0, "  compress ok");
    }

    // Step 8: the image must fit the custom partition's file system.
    bool checkSize() {
        step("--check img size--", "--check img size--\n");
        struct stat st {};
        // lstat, so a link at the image's name fails; a missing, non-regular or empty image fails
        // the step.
        if (::lstat(image_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
            const int err = errno;
            std::printf("file open failure: %s, code(%d), %s\n", image_.c_str(), err,
                        std::strerror(err));
            append(tv_, "  failure\n");
            return false;
        }
        const long size = static_cast<long>(st.st_size);
        // Compared against the statfs size from extract: an 8000000-byte image fits an
        // 8388608-byte file system, while 8388609 bytes does not.
        if (size > logoDeviceSize_) {
            char text[256];
            std::printf("  failure, img_size(%ld), partition_size(%ld)\n", size, logoDeviceSize_);
            std::snprintf(text, sizeof text,
                          "  failure, the size of source png files is larger than (%ld).\n",
                          logoDeviceSize_);
            append(tv_, text);
            iterate();
            return false;
        }
        return result(true, "  check img ok");
    }

    // Step 9: the image over the custom partition, flushed block by block and read back. The
    // partition's own file system is unmounted first so nothing is read from it meanwhile.
    bool writeImage() {
        std::printf("--copy img to LOGO_DEVICE (%s)--\n", logoDevice_.c_str());
        append(tv_, "--copy img to dom--\n");
        flash::currentHost().umount(mntCustom_);
        // The callback ignores the fraction and only runs a main-loop pass, so the view stays
        // painted during the long write and read-back.
        const flash::Progress progress = [](double) { iterate(); };
        // Verification runs only after a complete write, reading the same device back against the
        // image.
        const bool ok = flash::burnImage(image_, logoDevice_, progress) &&
                        flash::verifyImage(image_, logoDevice_, progress);
        return result(ok, "  copy img ok");
    }

    GtkTextView* tv_;
    std::string folder_;
    std::string usbDevice_;
    std::string part3_;
    std::string image_;
    // Set by checkDom and read by crop, extract and writeImage.
    std::string mntCustom_;
    std::string logoDevice_;
    // Bytes of the custom file system from extract; 0 when statfs failed.
    long logoDeviceSize_ = 0;
};

// Mounts a loop device of the disk module; errno value or 0, a failure printed.
int mountLoop(const char* loop, const std::string& target, const char* type, unsigned long flags) {
    // The loop path is resolved through rootPath, like every other device path of this file.
    const std::string source = nvr::rootPath(loop);
    const int err = flash::currentHost().mount(source, target, type, flags);
    if (err != 0) std::printf("  mount %s failure: %s\n", source.c_str(), std::strerror(err));
    return err;
}

// The splash file from the new custom partition (part3) into partition 1's boot folder, its
// files given to root, then the boot loader; 0 or the first failure's status.
int installBootSplash(const std::string& workspace, const std::string& part1,
                      const std::string& part3) {
    const flash::ToolSettings& settings = flash::toolSettings();
    // The splash goes to a new file that replaces the old one only when the tool ended well and
    // wrote something: a failed run never leaves it cut short.
    UniqueFd boot;
    flash::PendingFile splash;
    int splashStatus = flash::openFolderNoLinks(part1, "boot", false, boot);
    // The pending file is created inside boot opened without links, so the tool's output cannot
    // land outside partition 1.
    if (splashStatus == 0) splashStatus = splash.create(boot.get(), flash::kSplashFile, 0644);
    if (splashStatus == 0) {
        flash::RunOptions options;
        options.workDir = workspace;
        // The tool's standard output becomes the splash file's contents; it runs in the workspace,
        // where dvr-start.jpg was written.
        options.outputFd = splash.fd();
        splashStatus = runProgram(
            {settings.splashTool, "-s", "-f", part3 + "/" + flash::kSplashConfig}, options);
        // A zero exit that wrote nothing still counts as failure with status 1, so an empty splash
        // is never committed.
        if (splashStatus == 0 && splash.size() <= 0) {
            std::printf("  %s wrote no splash\n", settings.splashTool.c_str());
            splashStatus = 1;
        }
        if (splashStatus == 0) splashStatus = splash.commit();
    } else {
        std::printf("  %s/boot: %s\n", part1.c_str(), std::strerror(splashStatus));
    }
    // chown runs even when the splash failed, so ownership of partition 1's entries is set either
    // way.
    std::vector<std::string> chown = {"chown", "-R", "root:root", "--"};
    for (const std::string& entry : flash::folderEntries(part1)) chown.push_back(entry);
    const int chownStatus = runProgram(chown);
    // Statuses are ORed: the result is nonzero when either failed, for example 1 | 0 gives 1, and
    // the boot loader then does not run.
    if (splashStatus != 0 || chownStatus != 0) return splashStatus | chownStatus;
    // Runs last, after the splash is in place and owned by root, with -r pointing it at the
    // mounted partition 1.
    return runProgram({settings.bootLoader, "-v", "2", "-F", "-r", part1});
}

// Unmounts the USB disk (mounted read-only by the run); a failure is shown in the text view.
void reportUsbUnmount(GtkTextView* textview) {
    if (flash::umountUsb() != 0) append(textview, "  error, can not unmount usb device\n");
}

// Returning TRUE from delete-event stops the default close, so the window stays open while
// enter_tag is set.
gboolean ignoreCloseWhileRunning(GtkWidget*, GdkEvent*, gpointer) { return enter_tag; }

}  // namespace

namespace flash {

namespace {

// Fails when dir, or any folder below it, lies on another file system than top (a mount).
bool mountedInside(const std::string& dir, dev_t top, std::string& where) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        // An entry that vanished or cannot be examined is skipped rather than failing the walk.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && st.st_dev != top) {
            where = it->path().string();
            return true;
        }
    }
    if (ec) {
        where = dir + ": " + ec.message();
        return true;
    }
    return false;
}

}  // namespace

bool emptyWorkspace(const std::string& workspace, std::string& error) {
    std::error_code ec;
    // A creation error is not acted on here; the lstat below decides whether a folder is there.
    fs::create_directories(workspace, ec);
    struct stat st {};
    // lstat, so a link in the workspace's place fails instead of being followed to another folder.
    if (::lstat(workspace.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = workspace + " is not a folder";
        return false;
    }
    std::string where;
    if (mountedInside(workspace, st.st_dev, where)) {
        error = "something is mounted inside the workspace: " + where;
        return false;
    }
    // Each top-level entry is removed in full. The first failure stops with its path and message,
    // leaving the later entries in place.
    for (const auto& entry : fs::directory_iterator(workspace, ec)) {
        fs::remove_all(entry.path(), ec);
        if (ec) {
            error = entry.path().string() + ": " + ec.message();
            return false;
        }
    }
    // A failure opening the workspace for listing ends the loop with no entries and is caught
    // here.
    if (ec) {
        error = workspace + ": " + ec.message();
        return false;
    }
    return true;
}

bool convertToJpeg(const std::string& src, const std::string& base, const std::string& relative,
                   std::string& error) {
    gint width = 0;
    gint height = 0;
    // The size is read from the file's header first, so an unreadable picture, or one wider or
    // taller than kMaxPictureSide, fails before its pixels are decoded.
    if (!gdk_pixbuf_get_file_info(src.c_str(), &width, &height) || width <= 0 || height <= 0 ||
        width > kMaxPictureSide || height > kMaxPictureSide) {
        error = src + ": not a picture of at most 4096 x 4096";
        return false;
    }
    GError* gerror = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(src.c_str(), &gerror);
    gchar* buffer = nullptr;
    gsize size = 0;
    // Encoded at quality 75 into a memory buffer, so the destination is touched only once the
    // whole JPEG exists.
    const bool saved = pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &gerror,
                                                           "quality", "75", nullptr);
    if (pixbuf) g_object_unref(pixbuf);
    if (!saved) {
        char text[1024];
        if (gerror) {
            std::snprintf(text, sizeof text, "  pixbuf error, domain: %s, msg: %s\n",
                          g_quark_to_string(gerror->domain), gerror->message);
        } else {
            // Without a GError, the message says so instead.
            std::snprintf(text, sizeof text, "  unknown error, gerror=NULL");
        }
        error = text;
        if (gerror) g_error_free(gerror);
        g_free(buffer);
        return false;
    }
    // relative is split at its last slash: "etc/splash/dvr-off.jpg" gives folder "etc/splash" and
    // name "dvr-off.jpg", while "dvr-start.jpg" gives an empty folder and itself as the name.
    const std::size_t slash = relative.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    UniqueFd dir;
    int err = openFolderNoLinks(base, folder, false, dir);
    // Written at mode 0644 through the folder descriptor opened without links.
    if (err == 0) err = replaceFile(dir.get(), name, std::string_view(buffer, size), 0644);
    g_free(buffer);
    if (err != 0) {
        error = base + "/" + relative + ": " + std::strerror(err);
        return false;
    }
    return true;
}

}  // namespace flash

// Splits des the same way: "out/a.jpg" gives base "out" and name "a.jpg", and a name without a
// slash is written in the current folder. A null argument returns FALSE without converting.
gboolean png2jpg(const char* src, const char* des) {
    if (!src || !des) return FALSE;
    const std::string path = des;
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string error;
    if (!flash::convertToJpeg(src, base, name, error)) {
        std::printf("%s\n", error.c_str());
        return FALSE;
    }
    return TRUE;
}

gboolean upgrade_logo_custom(GtkTextView* textview) {
    return LogoRun(textview).run() ? TRUE : FALSE;
}

int update_dvr_start_jpg(const char* device, GtkTextView* textview) {
    flash::Host& host = flash::currentHost();
    const std::string folder = labelOf(textview, "label_source_png_dir");
    const std::string usbDevice = labelOf(textview, "label_mount_usb");
    const std::string workspace = nvr::rootPath(flash::kLogoWorkspace);
    const std::string part1 = workspacePath("part1");
    const std::string part3 = workspacePath("part3");
    std::error_code ec;
    fs::create_directories(part1, ec);
    fs::create_directories(part3, ec);

    std::printf("  transform L1.png to dvr-start.jpg--\n");
    // The USB disk is mounted again, read-only, just for the conversion, and unmounted right after
    // it, success or not.
    if (const int err = flash::mountUsb(usbDevice, flash::kUsbReadOnlyMountFlags); err != 0) {
        return err;
    }
    std::string error;
    const bool converted =
        flash::convertToJpeg(folder + "/L1.png", workspace, "dvr-start.jpg", error);
    reportUsbUnmount(textview);
    if (!converted) {
        std::printf("%s\n", error.c_str());
        return 1;
    }

    std::printf("  attach image on loop devices--\n");
    const std::string dev = device ? device : "";
    // Loop 0 gets the whole device and loops 1 to 3 its partitions, so for a device d, loop2 is
    // attached to d followed by 2. Each result is kept so only successful attachments are later
    // detached; any failure ORs into status and skips the mounts.
    const char* const suffixes[4] = {"", "1", "2", "3"};
    bool attached[4] = {};
    int status = 0;
    for (int n = 0; n < 4; ++n) {
        const std::string loop = nvr::rootPath("/dev/loop" + std::to_string(n));
        const int rc = runProgram({"losetup", "--", loop, dev + suffixes[n]});
        attached[n] = rc == 0;
        status |= rc;
    }

    if (status == 0) {
        std::printf("  execute lilo--\n");
        // Partition 1 is mounted as ext2 at part1 and partition 3 as cramfs at part3; each is
        // unmounted after the work inside it, in reverse order.
        status = mountLoop("/dev/loop1", part1, "ext2", 0);
        if (status == 0) {
            status = mountLoop("/dev/loop3", part3, "cramfs", flash::kCustomMountFlags);
            if (status == 0) {
                status = installBootSplash(workspace, part1, part3);
                host.umount(part3);
            }
            host.umount(part1);
        }
    }

    // Only the loop devices this run attached are detached: another program's are left alone.
    std::printf("  detach images--\n");
    // Detach statuses OR into the result, so a failed detach makes the run fail even after a good
    // install.
    for (int n = 0; n < 4; ++n) {
        if (attached[n])
            status |= runProgram({"losetup", "-d", nvr::rootPath("/dev/loop" + std::to_string(n))});
    }
    return status;
}

void upgrade_logo(GtkTextView* textview) {
    bool ok = upgrade_logo_custom(textview) == TRUE;
    iterate();
    // The USB disk and the module are unmounted and data is synced after the custom run, whatever
    // its result.
    reportUsbUnmount(textview);
    umount_dvr_dom();
    flash::currentHost().sync();
    if (ok) {
        std::printf("--update dvr-start.jpg--\n");
        append(textview, "--update dvr-start.jpg--\n");
        iterate();
        dom_info dom{};
        // Mounted only to learn the module's device name, then unmounted at once;
        // update_dvr_start_jpg works on that device through loop devices.
        const bool found = mount_dvr_dom(&dom);
        umount_dvr_dom();
        // A module that is not found counts as status 1.
        const int rc = found ? update_dvr_start_jpg(dom.device, textview) : 1;
        ok = rc == 0;
        report(textview, ok ? "  update_dvr_start_jpg ok\n" : "  update_dvr_start_jpg failure\n");
    }
    append(textview, "*** custom logo upgrading result ***\n");
    append(textview, ok ? "  Success !\n" : "  Failure !\n");
}

void on_logo_button_start_clicked(GtkButton* button, gpointer) {
    // enter_tag is also read by the delete-event handler, which keeps the window open while it is
    // set.
    if (enter_tag) return;
    enter_tag = TRUE;
    GtkWidget* any = GTK_WIDGET(button);
    GtkWidget* close = lookup_widget(any, "logo_button_close");
    GtkWidget* start = lookup_widget(any, "logo_button_start");
    gtk_widget_set_sensitive(close, FALSE);
    gtk_widget_set_sensitive(start, FALSE);
    // One main-loop pass paints the insensitive buttons before the long run starts.
    iterate();
    upgrade_logo(GTK_TEXT_VIEW(lookup_widget(any, "logo_textview")));
    // Start stays insensitive: a dialog runs the customisation at most once.
    gtk_widget_set_sensitive(close, TRUE);
    enter_tag = FALSE;
}

void ui_upgrade_logo() {
    std::string device;
    // Returning false ends here without a dialog; on success device names the picked USB disk.
    if (!flash::pickAndMountUsb(device)) return;
    char folder[1024] = "";
    const std::string usb = nvr::rootPath(flash::kMntUsb);
    const gboolean chosen = ui_dir_selector(usb.c_str(), folder, sizeof folder);
    // A USB disk still mounted read-write is told about, and the run (which mounts it again)
    // does not start.
    if (!flash::umountUsbOrTell() || !chosen) return;
    GtkWidget* dialog = create_dialog_upgrade_logo();
    gtk_label_set_text(GTK_LABEL(lookup_widget(dialog, "label_mount_usb")), device.c_str());
    gtk_label_set_text(GTK_LABEL(lookup_widget(dialog, "label_source_png_dir")), folder);
    // Closing the window through the window manager waits until a run has ended.
    g_signal_connect(dialog, "delete-event", G_CALLBACK(ignoreCloseWhileRunning), nullptr);
    // Blocks until the dialog closes; the Start handler inside it does the work.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}
