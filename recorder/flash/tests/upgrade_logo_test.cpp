// Logo customisation on a fixture tree under $NVR_ROOT with the fake host: the disk module's
// partitions, the USB disk and the loop devices are folders; the copies, the real skin cutter on
// the skin fixtures and the image builder really run; the splash tool is a stand-in script that
// records its arguments; losetup, chown and the boot loader are only recorded.
#include "recorder/flash/upgrade_logo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "recorder/flash/interface.h"
#include "recorder/flash/settings.h"
#include "recorder/flash/support.h"
#include "recorder/flash/tests/dialog_script.h"
#include "recorder/flash/tests/fake_host.h"
#include "recorder/skin/tests/skin_test_util.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Relative path of the program's share folder inside the custom partition; the skin folders below
// hang off it.
const char kShare[] = "opt/qm/share/kpl2-dvr/";
// Created empty in the custom partition's share tree so every destination of the copied artwork
// exists before the run.
const char* const kArtworkFolders[] = {"quellview3/pixmaps_svga",
                                       "quellreel-svga/pixmaps",
                                       "quellship/pixmaps",
                                       "quellvault/pixmaps",
                                       "quellward",
                                       "common/pixmaps_svga",
                                       "vendor"};

// A program on the search path (or in the system folders), "" when missing.
std::string findProgram(const std::string& name) {
    // The sbin folders are appended because mkfs.cramfs and fsck.cramfs are usually installed
    // there and a non-root PATH may not list them.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    // "<=" lets the last segment be tried; with PATH "/bin" the segments are /bin, /usr/sbin and
    // /sbin, and the loop stops once start passes the end.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const fs::path candidate = fs::path(path.substr(start, end - start)) / name;
        // Empty segments, from a leading colon or "::", fail end > start and are skipped instead
        // of meaning the current folder.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// Same helper as for the conversion tests: a filled RGB PNG of the given size; a failed save fails
// the test that called it.
void makePng(const fs::path& path, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3080c0ff);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(pixbuf);
}

// The customer's artwork: the 26 pictures at their sizes and the skin fixtures' sources, made
// once per test program and copied into each fixture.
fs::path artwork() {
    // Cached for the whole test program: the pictures are generated on the first call only, and
    // later fixtures copy the finished folder.
    static fs::path made;
    if (!made.empty()) return made;
    fs::path dir = fs::path(std::getenv("SUITE_TEST_SCRATCH")) / "logo-artwork";
    // Clears the output of an earlier run of the program before the set is rebuilt.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const PngInfo& png : kPngInfo) makePng(dir / png.name, png.width, png.height);
    skintest::makeArt(dir.string());
    made = dir;
    return made;
}

class LogoTest : public ::testing::Test {
public:
    void SetUp() override {
        // Skips before building anything when mkfs.cramfs is missing, because the run builds a
        // real cramfs image with it.
        mkcramfs_ = findProgram("mkfs.cramfs");
        if (mkcramfs_.empty()) GTEST_SKIP() << "mkfs.cramfs is not installed";
        dir_ = freshTestDir();
        ASSERT_FALSE(dir_.empty());
        root_ = dir_ / "root";
        fs::create_directories(root_ / "dev");
        // Every device path and mount point the tool uses is resolved under root_, and dev()
        // builds those paths.
        setenv("NVR_ROOT", root_.c_str(), 1);
        fs::create_directories(dir_ / "usb/logo");
        // Each fixture gets its own copy of the artwork, so a case can delete or replace pictures
        // without touching the shared set.
        fs::copy(artwork(), dir_ / "usb/logo", fs::copy_options::recursive);

        const fs::path custom = dir_ / "custom";
        const fs::path share = custom / kShare;
        // The skin fixtures go into ui-svga, the folder the skin cutter receives as its first
        // argument.
        fs::create_directories(share / "quellview3/ui-svga");
        fs::copy(fs::path(std::getenv("SUITE_SOURCE_DIR")) / "recorder/skin/tests/fixtures",
                 share / "quellview3/ui-svga");
        for (const char* folder : kArtworkFolders) fs::create_directories(share / folder);
        // Old content the whole-run test expects to see replaced by the L4_320x240.png artwork.
        writeAll(share / "quellview3/pixmaps_svga/kw39.png", "old picture");
        fs::create_directories(custom / "etc/splash");
        writeAll(custom / "etc/splash/bootsplash-dvr.cfg", "silentjpeg=dvr-start.jpg\n");
        writeAll(custom / "etc/splash/dvr-off.jpg", "old jpeg");
        fs::create_directories(custom / "opt/qm/bin");
        fs::create_directories(custom / "opt/qm/lib");
        writeAll(custom / "opt/qm/bin/kwapp", "#!/bin/sh\n");
        // A file mode and a relative symlink that the whole-run test checks are still there after
        // the image is rebuilt.
        fs::permissions(custom / "opt/qm/bin/kwapp", fs::perms(0750));
        writeAll(custom / "opt/qm/lib/libkw.so.1", "library");
        fs::create_symlink("libkw.so.1", custom / "opt/qm/lib/libkw.so");

        fs::create_directories(dir_ / "config/env");
        writeAll(dir_ / "config/env/kestrelwing.xml", "<kestrelwing/>");
        fs::create_directories(dir_ / "part1/boot");
        writeAll(dir_ / "part1/boot/initrd.splash", "OLD SPLASH\n");
        // 2 << 20 is 2097152 bytes of 'o' standing for the custom partition device; diskUnchanged
        // compares against it to tell whether the image was written.
        disk_ = std::string(2 << 20, 'o');
        writeAll(root_ / "dev/hda3", disk_);

        // The config, custom, USB and two loop devices, each served by a fixture folder; the third
        // field feeds the image size check, and the failure case below sets it to 1 for a reported
        // limit of 1024.
        host_.addDevice(dev("hda1"), {"ext2", (dir_ / "config").string(), 32000, 0, false});
        host_.addDevice(dev("hda3"), {"cramfs", custom.string(), 4000, 0, false});
        host_.addDevice(dev("sdb1"), {"vfat", (dir_ / "usb").string(), 64000, 0, false});
        host_.addDevice(dev("loop1"), {"ext2", (dir_ / "part1").string(), 32000, 0, true});
        host_.addDevice(dev("loop3"), {"cramfs", custom.string(), 4000, 0, false});
        // Programs listed in realPrograms actually run, with cp, mkfs.cramfs, the skin cutter and
        // the splash tool among them; the others are only recorded.
        host_.realPrograms["cp"] = "";
        host_.realPrograms["mkfs.cramfs"] = mkcramfs_;
        // The cutter is looked up by its absolute path on the device and runs as the binary from
        // the build folder.
        host_.realPrograms["/opt/qm/bin/skin-cutter"] =
            std::string(std::getenv("SUITE_BIN_DIR")) + "/skin-cutter";
        // By default the splash tool prints NEW SPLASH, which the whole-run test then expects to
        // find in initrd.splash.
        splashTool("echo NEW SPLASH");

        dialog_ = create_dialog_upgrade_logo();
        // Presets the chosen USB device and source folder, as though they had been picked before
        // the dialog opened.
        gtk_label_set_text(GTK_LABEL(w("label_mount_usb")), dev("sdb1").c_str());
        gtk_label_set_text(GTK_LABEL(w("label_source_png_dir")), usb().c_str());
    }
    void TearDown() override {
        // dialog_ is null when a test already destroyed the fixture's dialog.
        if (dialog_) gtk_widget_destroy(dialog_);
        dialog_ = nullptr;
        unsetenv("NVR_ROOT");
    }

    std::string dev(const char* name) const { return (root_ / "dev" / name).string(); }
    std::string usb() const { return (root_ / "mnt/usb/logo").string(); }
    fs::path workspace() const { return root_ / "var/logo_workspace"; }
    GtkWidget* w(const char* name) const { return lookup_widget(dialog_, name); }

    // The stand-in splash tool records its folder and arguments, then runs body.
    void splashTool(const std::string& body) {
        // The script first overwrites splash.args with its working folder, then appends each
        // argument on its own line, then runs body; the whole-run test compares against that
        // layout.
        const fs::path script = dir_ / "kpl2-splash";
        writeAll(script, "#!/bin/sh\npwd > '" + (dir_ / "splash.args").string() +
                             "'\nfor a in \"$@\"; do echo \"$a\"; done >> '" +
                             (dir_ / "splash.args").string() + "'\n" + body + "\n");
        fs::permissions(script, fs::perms(0755));
        host_.realPrograms["kpl2-splash"] = script.string();
    }

    // Returns the whole log of the dialog's text view, where the run writes its step headers and
    // results.
    std::string text() const {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w("logo_textview")));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* all = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        std::string result = all;
        g_free(all);
        return result;
    }
    // Presses start, keeps standard output in output_ for failure messages, and checks the state
    // every run must end in: nothing left mounted, start disabled, close enabled.
    std::string run() {
        ::testing::internal::CaptureStdout();
        gtk_button_clicked(GTK_BUTTON(w("logo_button_start")));
        output_ = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(host_.mounted.empty()) << output_;
        EXPECT_FALSE(gtk_widget_get_sensitive(w("logo_button_start")));
        EXPECT_TRUE(gtk_widget_get_sensitive(w("logo_button_close")));
        return text();
    }
    // Picks the recorded command lines whose first word is name, in the order they were run.
    std::vector<std::vector<std::string>> programsNamed(const std::string& name) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& argv : host_.programs) {
            if (argv[0] == name) found.push_back(argv);
        }
        return found;
    }
    // True while the custom partition device still holds the bytes written in SetUp.
    bool diskUnchanged() const { return readAll(root_ / "dev/hda3") == disk_; }

    fs::path dir_;
    fs::path root_;
    std::string mkcramfs_;
    std::string disk_;
    std::string output_;
    GtkWidget* dialog_ = nullptr;
    FakeHost host_;
    // Declared after host_, so it is built after the fake host and destroyed before it.
    ScopedHost scoped_{host_};
};

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The full path through ui_upgrade_logo: a scripted USB choice, a folder choice, then the logo
// dialog itself, with stale workspace files that must not reach the new image.
TEST_F(LogoTest, WholeRunFromTheMenuFunction) {
    // Leftovers of an earlier run must not reach the new image.
    fs::create_directories(workspace() / "crop_dest/ui-quellview3");
    writeAll(workspace() / "crop_dest/ui-quellview3/stale.png", "stale");
    fs::create_directories(workspace() / "part3" / kShare / "vendor");
    writeAll(workspace() / "part3" / kShare / "vendor/stale.png", "stale");
    // The fixture's dialog is dropped because ui_upgrade_logo creates its own, which the script
    // hands back.
    gtk_widget_destroy(dialog_);
    dialog_ = nullptr;
    std::string shown;
    DialogScript script;
    script.then("Select USB", chooseUsb("sdb1"))
        .then("Dir Selector", chooseFolder(usb()))
        .then("Upgrade Logo", [&](GtkWidget* dialog) {
            // The script's dialog is borrowed into dialog_ so run() and w() work on it, then
            // cleared so TearDown does not destroy a dialog it does not own.
            dialog_ = dialog;
            shown = run();
            dialog_ = nullptr;
            return GTK_RESPONSE_CLOSE;
        });
    ui_upgrade_logo();
    ASSERT_TRUE(script.finished());
    EXPECT_TRUE(endsWith(shown,
                         "--update dvr-start.jpg--\n  update_dvr_start_jpg ok\n"
                         "*** custom logo upgrading result ***\n  Success !\n"))
        << shown << output_;
    // Every step header must be followed by its "ok".
    for (const char* line :
         {"--check DOM custom partition--\n  ok\n", "--check usb and source png--\n  ok\n",
          "--check png file name and size--\n  ok\n", "--crop source png--\n  ok\n",
          "--extract LOGO_DEVICE to CUSTOM_PART3--\n  ok\n", "--copy croped png--\n  ok\n",
          "--make a compressed ROM--\n  ok\n", "--check img size--\n  ok\n",
          "--copy img to dom--\n  ok\n"}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line;
    }

    // The image is on the custom partition and holds the new artwork, modes and links kept.
    const std::string image = readAll(workspace() / "logo.img");
    ASSERT_FALSE(image.empty());
    // Only a prefix is compared: the device file is 2 MiB long and the image overwrote its start.
    EXPECT_EQ(readAll(root_ / "dev/hda3").substr(0, image.size()), image);
    // The image contents are checked only when fsck.cramfs is available to extract them.
    const std::string fsck = findProgram("fsck.cramfs");
    if (!fsck.empty()) {
        const fs::path out = dir_ / "extracted";
        ASSERT_EQ(std::system((fsck + " --extract='" + out.string() + "' '" +
                               (workspace() / "logo.img").string() + "' >/dev/null")
                                  .c_str()),
                  0);
        const fs::path share = out / kShare;
        // The run puts the L4_320x240.png source in place of kw39.png.
        EXPECT_EQ(readAll(share / "quellview3/pixmaps_svga/kw39.png"),
                  readAll(artwork() / "L4_320x240.png"));
        EXPECT_TRUE(fs::exists(share / "quellview3/pixmaps_svga/play-normal.png"));
        EXPECT_TRUE(fs::exists(share / "quellreel-svga/pixmaps/rewind.png"));
        EXPECT_TRUE(fs::exists(share / "quellward/record.png"));
        EXPECT_TRUE(fs::exists(share / "vendor/vendor.rc"));
        // Stale files from the earlier workspace appear nowhere in the image.
        EXPECT_FALSE(fs::exists(share / "vendor/stale.png"));
        EXPECT_FALSE(fs::exists(share / "quellview3/pixmaps_svga/stale.png"));
        // FF D8 is the JPEG start-of-image marker, so dvr-off.jpg was really converted, and it
        // comes out at 640 by 480.
        EXPECT_EQ(readAll(out / "etc/splash/dvr-off.jpg").substr(0, 2), "\xff\xd8");
        gint width = 0, height = 0;
        gdk_pixbuf_get_file_info((out / "etc/splash/dvr-off.jpg").c_str(), &width, &height);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        // Links and modes survive the rebuild of the image.
        EXPECT_TRUE(fs::is_symlink(out / "opt/qm/lib/libkw.so"));
        EXPECT_EQ(fs::status(out / "opt/qm/bin/kwapp").permissions() & fs::perms::all,
                  fs::perms(0750));
    }

    // The skin cutter got its three folders and logged into the workspace.
    // The skin cutter is this machine's, never one below the root prefix.
    const auto cutter = programsNamed("/opt/qm/bin/skin-cutter");
    // One call, with the source skin folder under the mounted custom partition, the USB folder and
    // the crop destination, each ending in a slash.
    ASSERT_EQ(cutter.size(), 1u);
    EXPECT_EQ(cutter[0][1], (root_ / "mnt/dom_custom" / kShare / "quellview3/ui-svga/").string());
    EXPECT_EQ(cutter[0][2], usb() + "/");
    EXPECT_EQ(cutter[0][3], (workspace() / "crop_dest/").string());
    EXPECT_FALSE(readAll(workspace() / "crop.log").empty());

    // The boot splash: the start picture, the splash tool in the workspace, then chown and lilo.
    EXPECT_EQ(readAll(workspace() / "dvr-start.jpg").substr(0, 2), "\xff\xd8");
    EXPECT_EQ(readAll(dir_ / "part1/boot/initrd.splash"), "NEW SPLASH\n");
    // The tool ran with the workspace as its working folder and was given -s, -f and the
    // workspace's splash configuration.
    EXPECT_EQ(readAll(dir_ / "splash.args"),
              workspace().string() + "\n-s\n-f\n" +
                  (workspace() / "part3/etc/splash/bootsplash-dvr.cfg").string() + "\n");
    const auto losetup = programsNamed("losetup");
    // Eight calls in all: index 1 attaches loop1 to hda1, index 3 attaches loop3 to hda3, and the
    // last detaches loop3.
    ASSERT_EQ(losetup.size(), 8u);
    EXPECT_EQ(losetup[1], (std::vector<std::string>{"losetup", "--", dev("loop1"), dev("hda1")}));
    EXPECT_EQ(losetup[3], (std::vector<std::string>{"losetup", "--", dev("loop3"), dev("hda3")}));
    EXPECT_EQ(losetup[7], (std::vector<std::string>{"losetup", "-d", dev("loop3")}));
    const auto chown = programsNamed("chown");
    ASSERT_EQ(chown.size(), 1u);
    // Ownership is reset recursively only on the workspace's boot folder.
    EXPECT_EQ(chown[0], (std::vector<std::string>{"chown", "-R", "root:root", "--",
                                                  (workspace() / "part1/boot").string()}));
    // The boot loader runs once, with the workspace's part1 as its root.
    EXPECT_EQ(programsNamed("lilo"),
              (std::vector<std::vector<std::string>>{
                  {"lilo", "-v", "2", "-F", "-r", (workspace() / "part1").string()}}));
}

// A USB unmount that keeps failing: the wait is cut to 200 ms so the run gives up quickly, and
// run() is not used because it expects nothing left mounted.
TEST_F(LogoTest, UsbDiskThatStaysMountedIsShown) {
    ToolSettings settings;
    settings.usbUnmountWaitMs = 200;
    ScopedSettings scoped(settings);
    const std::string mountPoint = (root_ / "mnt/usb").string();
    // Marks the USB mount point busy in the fake host so its unmounts fail.
    host_.busyUnmounts[mountPoint] = 1 << 20;
    ::testing::internal::CaptureStdout();
    gtk_button_clicked(GTK_BUTTON(w("logo_button_start")));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The image copy itself succeeds; the unmount error is reported right after it.
    EXPECT_NE(text().find("--copy img to dom--\n  ok\n  error, can not unmount usb device\n"),
              std::string::npos)
        << text() << out;
    EXPECT_NE(out.find("umount failure (" + mountPoint + "), code: (16)"), std::string::npos);
    // The USB mount point is still recorded as mounted after the run.
    EXPECT_EQ(host_.mounted.count(mountPoint), 1u);
}

// Each case sets up one fault, then expects its lines in order, one line that must never appear, a
// final Failure, and an untouched device when the fault comes before the copy.
TEST_F(LogoTest, FailuresStopTheRunWithTheirLines) {
    const struct {
        const char* what;
        std::function<void(LogoTest&)> arrange;
        std::vector<std::string> lines;  // found in the text in this order
        const char* absent;              // a line that must not appear
        bool diskUnchanged;
    } cases[] = {
        {"older disk module",
         [](LogoTest& t) {
             // Re-registers hda3 with EINVAL so the custom partition check fails first.
             t.host_.addDevice(t.dev("hda3"), {"cramfs", "", 1, EINVAL});
         },
         {"--check DOM custom partition--\n  Can not find valid dvr dom"
          "*** custom logo upgrading result ***\n  Failure !\n"},
         "--check usb",
         true},
        {"missing and wrong-sized pictures",
         [](LogoTest& t) {
             // icon.png goes missing and L6.png is one pixel too wide at 801 by 600; both are
             // reported and the crop step never starts.
             fs::remove(t.dir_ / "usb/logo/icon.png");
             fs::remove(t.dir_ / "usb/logo/L6.png");
             makePng(t.dir_ / "usb/logo/L6.png", 801, 600);
         },
         {"  format of source files is not correct\n  source file: L6.png, width: 801, height: "
          "600\n  correct format: width(800), height(600)\n",
          "  source file, icon.png, does not exist.\n", "  Failure !\n"},
         "--crop",
         true},
        {"skin cutter fails",
         [](LogoTest& t) { fs::remove_all(t.dir_ / "custom" / kShare / "quellview3/ui-svga"); },
         {"--crop source png--\n  failure\n    ", "is not exist", "  Failure !\n"},
         "--extract",
         true},
        {"image larger than the partition",
         [](LogoTest& t) {
             // A size field of 1 makes the limit 1024, well below the built image.
             t.host_.addDevice(t.dev("hda3"), {"cramfs", (t.dir_ / "custom").string(), 1, 0});
         },
         {"--check img size--\n  failure, the size of source png files is larger than (1024).\n",
          "  Failure !\n"},
         "--copy img",
         true},
        {"partition write fails",
         [](LogoTest& t) { t.host_.flushError = EIO; },
         {"--copy img to dom--\n  failure\n*** custom logo upgrading result ***\n  Failure !\n"},
         "--update",
         false},
        {"custom partition device missing",
         [](LogoTest& t) { fs::remove(t.root_ / "dev/hda3"); },
         {"--copy img to dom--\n  failure\n"},
         "--update",
         false},
        {"workspace is a link",
         [](LogoTest& t) {
             // The workspace is a link to a folder with a file that must survive every case
             // (checked after the loop).
             fs::create_directories(t.root_ / "var");
             fs::create_directories(t.dir_ / "elsewhere");
             writeAll(t.dir_ / "elsewhere/keep", "keep");
             fs::create_directory_symlink(t.dir_ / "elsewhere", t.workspace());
         },
         {"  workspace error: ", "  Failure !\n"},
         "--check DOM",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from restartFixture, then applies its own arrangement before the run.
        restartFixture(*this);
        c.arrange(*this);
        const std::string shown = run();
        // Each search starts after the previous match, so the lines must appear in order; a
        // missing line leaves at unchanged and the next line is still searched.
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::size_t found = shown.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n--- in ---\n" << shown << output_;
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_EQ(shown.find(c.absent), std::string::npos) << shown;
        EXPECT_TRUE(endsWith(shown, "  Failure !\n")) << shown;
        // The write-failure cases may have touched the device, so only the earlier failures check
        // it.
        if (c.diskUnchanged) {
            EXPECT_TRUE(diskUnchanged());
        }
        // No failing case may reach the boot loader.
        EXPECT_TRUE(programsNamed("lilo").empty());
    }
    EXPECT_EQ(readAll(dir_ / "elsewhere/keep"), "keep");
}

// A splash tool that fails or writes nothing must leave initrd.splash as it was, with no other
// file beside it, and the boot loader must not run.
TEST_F(LogoTest, AFailedSplashLeavesTheOldSplashWhole) {
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"tool fails after writing part", "echo PARTIAL; exit 1"},
        {"tool writes nothing", "exit 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restartFixture(*this);
        splashTool(c.body);
        const std::string shown = run();
        EXPECT_TRUE(endsWith(shown,
                             "  update_dvr_start_jpg failure\n"
                             "*** custom logo upgrading result ***\n  Failure !\n"))
            << shown;
        EXPECT_EQ(readAll(dir_ / "part1/boot/initrd.splash"), "OLD SPLASH\n");
        std::size_t files = 0;
        for (auto it = fs::directory_iterator(dir_ / "part1/boot"); it != fs::directory_iterator();
             ++it)
            ++files;
        // Only initrd.splash itself, so no partial or temporary file is left in the boot folder.
        EXPECT_EQ(files, 1u);
        EXPECT_TRUE(programsNamed("lilo").empty());
        // Still eight losetup calls: every loop device attached is also detached after the
        // failure.
        EXPECT_EQ(programsNamed("losetup").size(), 8u);
    }
}

// Attaching loop2 fails (a four-word losetup whose third word is loop2 returns 1), so loop2 is
// never detached, only loop0, loop1 and loop3.
TEST_F(LogoTest, OnlyTheLoopDevicesThisRunAttachedAreDetached) {
    host_.programStatus = [this](const std::vector<std::string>& argv) {
        return argv[0] == "losetup" && argv.size() == 4 && argv[2] == dev("loop2") ? 1 : 0;
    };
    const std::string shown = run();
    EXPECT_TRUE(endsWith(shown,
                         "  update_dvr_start_jpg failure\n"
                         "*** custom logo upgrading result ***\n  Failure !\n"));
    const auto losetup = programsNamed("losetup");
    // One call fewer than a full run: the missing one is loop2's detach.
    ASSERT_EQ(losetup.size(), 7u);
    EXPECT_EQ(losetup[4], (std::vector<std::string>{"losetup", "-d", dev("loop0")}));
    EXPECT_EQ(losetup[5], (std::vector<std::string>{"losetup", "-d", dev("loop1")}));
    EXPECT_EQ(losetup[6], (std::vector<std::string>{"losetup", "-d", dev("loop3")}));
    // loop1 is never mounted after the failure, and the old splash stays.
    EXPECT_TRUE(host_.callsStartingWith("mount " + dev("loop1")).empty());
    EXPECT_EQ(readAll(dir_ / "part1/boot/initrd.splash"), "OLD SPLASH\n");
}

}  // namespace
}  // namespace flash
