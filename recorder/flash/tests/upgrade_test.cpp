// The upgrade run of the progress dialog against a fixture tree under $NVR_ROOT and the fake host:
// a disk module whose partitions are folders, a file standing in for the whole disk, an image
// with its check file on the "CD-ROM".
#include "recorder/flash/upgrade.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "recorder/flash/callbacks.h"
#include "recorder/flash/interface.h"
#include "recorder/flash/support.h"
#include "recorder/flash/tests/fake_host.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

const char kImageName[] = "4871340-a;b'-010203";
const char kMd5[] = "0123456789abcdef0123456789abcdef";

// Builds a fresh tree for each test and points NVR_ROOT at root_. It registers two partitions with
// the fake host, each backed by a folder under dir_, and fills the progress dialog's product,
// version and file labels with the selection the run checks against.
class UpgradeTest : public ::testing::Test {
public:
    void SetUp() override {
        // An empty result counts as failure, and the assertion ends SetUp before any path is built
        // from it.
        dir_ = freshTestDir();
        ASSERT_FALSE(dir_.empty());
        root_ = dir_ / "root";
        for (const char* sub : {"dev", "mnt/cdrom/dom_root", "tmp"})
            fs::create_directories(root_ / sub);
        // The run looks for dev, mnt and tmp beneath NVR_ROOT, as the expected paths below show;
        // the last argument 1 overwrites a value left by an earlier test.
        setenv("NVR_ROOT", root_.c_str(), 1);
        fs::create_directories(dir_ / "config" / "env");
        // Each file holds its own name, so a file that was copied back can be recognised by its
        // content, as with kwuser.xml in the link test.
        for (const char* file : {"kestrelwing.xml", "kwuser.xml", "kwalarm.xml"}) {
            std::ofstream(dir_ / "config" / "env" / file) << file;
        }
        fs::create_directories(dir_ / "custom" / "opt/qm/etc/kpl2");
        model("kw-3120\n");
        // The disk starts as 100000 bytes of 'o' and the image is 70000 bytes of 'I'; diskWritten
        // compares only the first 70000 bytes, so any run that did not burn leaves 'o' there and
        // the check fails.
        image_ = std::string(70000, 'I');
        std::ofstream(root_ / "mnt/cdrom/dom_root" / kImageName, std::ios::binary) << image_;
        std::ofstream(root_ / "mnt/cdrom/dom_root" / (std::string(kImageName) + ".md5"))
            << kMd5 << "  " << kImageName << "\n";
        std::ofstream(root_ / "dev/hda", std::ios::binary) << std::string(100000, 'o');
        // The fourth field is the error the fake mount reports, 0 for success, as the ENODEV case
        // below shows; hda3 backs the folder holding the product file.
        host_.addDevice(dev("hda1"), {"ext2", (dir_ / "config").string(), 32000, 0});
        host_.addDevice(dev("hda3"), {"cramfs", (dir_ / "custom").string(), 8000, 0});
        // The run is started with nothing but the button, so the selection it compares with must
        // sit in these labels; the "another model" message quotes label_prod's text.
        dialog_ = create_dialog_progress();
        setLabel("label_prod", "4871340");
        setLabel("label_ver", "010203");
        setLabel("label_file", kImageName);
    }
    void TearDown() override {
        gtk_widget_destroy(dialog_);
        unsetenv("NVR_ROOT");
    }

    std::string dev(const char* name) const { return (root_ / "dev" / name).string(); }
    void model(const char* text) const {
        std::ofstream(dir_ / "custom" / "opt/qm/etc/kpl2/product") << text;
    }
    // Every label helper goes through lookup_widget, so a name that does not match a widget of the
    // dialog shows up as a failure here.
    GtkWidget* w(const char* name) const { return lookup_widget(dialog_, name); }
    void setLabel(const char* name, const char* text) const {
        gtk_label_set_text(GTK_LABEL(w(name)), text);
    }
    // A hidden label reads as "-", which tells a step that never ran apart from one that ran and
    // set its text.
    std::string text(const char* name) const {
        return gtk_widget_get_visible(w(name)) ? gtk_label_get_text(GTK_LABEL(w(name))) : "-";
    }
    // Stdout is captured so that a failed expectation can print what the run wrote; results are
    // checked as soon as the handler returns.
    std::string run() {
        ::testing::internal::CaptureStdout();
        on_button_start_clicked(GTK_BUTTON(w("button_start")), nullptr);
        return ::testing::internal::GetCapturedStdout();
    }
    bool diskWritten() const {
        return readAll(root_ / "dev/hda").substr(0, image_.size()) == image_;
    }
    // Keeps the recorded order, so for cp the first match is the save and the second the copy
    // back.
    std::vector<std::vector<std::string>> programsNamed(const std::string& name) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& argv : host_.programs) {
            if (argv[0] == name) found.push_back(argv);
        }
        return found;
    }

    fs::path dir_;
    fs::path root_;
    std::string image_;
    GtkWidget* dialog_ = nullptr;
    FakeHost host_;
    // Declared after host_, scoped_ is constructed after it and destroyed before it, so it never
    // outlives the host it was given.
    ScopedHost scoped_{host_};
};

TEST_F(UpgradeTest, WholeRunInTheSafeOrder) {
    const std::string out = run();
    // The captured output is attached, so a failed run shows what it printed.
    EXPECT_EQ(text("label_upgrade"), "success!") << out;
    for (const char* name : {"label_check_prod", "label_check_dom", "label_check_source",
                             "label_burn", "label_checksum", "label_copy_config"}) {
        EXPECT_EQ(text(name), "ok") << name;
    }
    // label_read_part only gets text when re-reading the partition table fails, as
    // FailedRereadSkipsTheConfigurationCopy shows.
    EXPECT_EQ(text("label_read_part"), "-");
    EXPECT_EQ(text("label_prod_error"), "-");
    EXPECT_TRUE(diskWritten());
    EXPECT_FALSE(gtk_widget_get_sensitive(w("button_start")));
    EXPECT_TRUE(gtk_widget_get_sensitive(w("button_close")));
    EXPECT_TRUE(gtk_widget_get_sensitive(w("check_button_config")));

    // md5sum checks the chosen image's check file, named as one argument, in the image folder.
    ASSERT_EQ(host_.programs.size(), 3u);
    // The three commands are the save cp, md5sum and the copy-back cp, so index 1 is md5sum; the
    // image name with its semicolon and quote must arrive as one argument after "--".
    EXPECT_EQ(host_.programs[1],
              (std::vector<std::string>{"md5sum", "-c", "--", std::string(kImageName) + ".md5"}));
    EXPECT_EQ(host_.programOptions[1].workDir, (root_ / "mnt/cdrom/dom_root").string());
    // The configuration goes to a private folder and comes back from it.
    const auto copies = programsNamed("cp");
    ASSERT_EQ(copies.size(), 2u);
    // The save folder is the last argument of the first cp.
    const std::string saveDir = copies[0].back();
    EXPECT_EQ(fs::path(saveDir).parent_path(), root_ / "tmp");
    // A fresh folder with mode exactly 0700 is used, not the fixed tmp/dvr-env name.
    EXPECT_NE(saveDir, (root_ / "tmp/dvr-env").string());
    EXPECT_EQ(fs::status(saveDir).permissions() & fs::perms::all, fs::perms::owner_all);
    // cp's --remove-destination unlinks an existing destination instead of writing into it, which
    // the link test relies on.
    EXPECT_EQ(copies[1][2], "--remove-destination");
    EXPECT_EQ(copies[1][4], saveDir + "/kestrelwing.xml");
    EXPECT_EQ(copies[1].back(), root_.string() + "/mnt/dom_config/env/");
    // The partition table is re-read before the configuration partition is mounted again.
    std::size_t reread = 0, lastMount = 0;
    // Each loop keeps the last index that matches; reread stays 0 when nothing matched, so
    // EXPECT_GT also proves a re-read was recorded.
    for (std::size_t i = 0; i < host_.calls.size(); ++i) {
        if (host_.calls[i] == "reread") reread = i;
        if (host_.calls[i].rfind("mount " + dev("hda1"), 0) == 0) lastMount = i;
    }
    EXPECT_GT(reread, 0u);
    EXPECT_LT(reread, lastMount);
    // Every mount made during the run was undone by its end.
    EXPECT_TRUE(host_.mounted.empty());
}

TEST_F(UpgradeTest, FailuresStopTheRunAndLeaveTheDiskAsItWas) {
    // Each case sets up one fault on a restarted fixture; failedLabel must show failedText, or,
    // when failedText is empty, a cp command error checked only as a prefix.
    const struct {
        const char* what;
        std::function<void(UpgradeTest&)> arrange;
        const char* failedLabel;
        const char* failedText;
        const char* extraLabel;  // a further label and its text
        const char* extraText;
    } cases[] = {
        {"no disk module", [](UpgradeTest& t) { t.host_ = FakeHost(); }, "label_check_prod",
         "failure", "label_prod_error", "Can not find DVR DOM!"},
        {"model without a code", [](UpgradeTest& t) { t.model("kw-3360\n"); }, "label_check_prod",
         "failure", "label_prod_error",
         "The product of dvr dom is  and you selected one is 4871340"},
        {"another model", [](UpgradeTest& t) { t.model("rx-5420"); }, "label_check_prod", "failure",
         "label_prod_error", "The product of dvr dom is 4872520 and you selected one is 4871340"},
        {"no model file",
         [](UpgradeTest& t) { fs::remove(t.dir_ / "custom/opt/qm/etc/kpl2/product"); },
         "label_check_prod", "failure", "label_prod_error", "Some error occurs in dvr dom!"},
        {"kernel without cramfs",
         [](UpgradeTest& t) {
             // hda3 is registered again with error ENODEV, so its mount fails and the message ends
             // with that error's text.
             t.host_.addDevice(t.dev("hda3"), {"cramfs", "", 8000, ENODEV});
         },
         "label_check_prod", "failure", "label_prod_error",
         "Can not read the model of dvr dom: No such device"},
        {"configuration file missing",
         [](UpgradeTest& t) {
             // Only cp fails; the save is the first cp, so the run stops at label_check_dom and
             // label_check_source stays hidden.
             t.host_.programStatus = [](const std::vector<std::string>& argv) {
                 return argv[0] == "cp" ? 1 : 0;
             };
         },
         "label_check_dom", "", "label_check_source", "-"},
        {"md5 mismatch",
         [](UpgradeTest& t) {
             // md5sum's exit status 1 is reported under label_check_source, with the longer text
             // in label_md5_error.
             t.host_.programStatus = [](const std::vector<std::string>& argv) {
                 return argv[0] == "md5sum" ? 1 : 0;
             };
         },
         "label_check_source", "failure", "label_md5_error",
         "*Error read DOM upgrade image.\n  The source image is not correct."},
        {"check file names another file",
         [](UpgradeTest& t) {
             // The hash line now names "tiny" instead of the image, so the source check refuses it
             // and the burn never starts.
             std::ofstream(t.root_ / "mnt/cdrom/dom_root" / (std::string(kImageName) + ".md5"))
                 << kMd5 << "  tiny\n";
         },
         "label_check_source", "failure", "label_burn", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restarting first keeps one case's host settings and files from carrying over into the
        // next.
        restartFixture(*this);
        c.arrange(*this);
        const std::string out = run();
        EXPECT_EQ(text("label_upgrade"), "failure!") << out;
        if (*c.failedText) {
            EXPECT_EQ(text(c.failedLabel), c.failedText);
        } else {
            EXPECT_EQ(text(c.failedLabel).rfind("cmd error: cp -a -- ", 0), 0u)
                << text(c.failedLabel);
        }
        EXPECT_EQ(text(c.extraLabel), c.extraText);
        // In every failing case the burn label stays hidden, the disk keeps its 'o' bytes and
        // nothing is left mounted.
        EXPECT_EQ(text("label_burn"), "-");
        EXPECT_FALSE(diskWritten());
        EXPECT_TRUE(host_.mounted.empty());
    }
}

TEST_F(UpgradeTest, OlderLayoutSkipsTheModelAndUncheckedKeepSkipsTheCopy) {
    // A host without hda3: the product check reports "ok" even with kw-3360, which is refused in
    // the failure cases when hda3 exists.
    host_ = FakeHost();
    host_.addDevice(dev("hda1"), {"ext2", (dir_ / "config").string(), 32000, 0});
    model("kw-3360\n");
    // With keep-configuration unchecked, only one cp runs and label_copy_config stays hidden.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w("check_button_config")), FALSE);
    const std::string out = run();
    EXPECT_EQ(text("label_upgrade"), "success!") << out;
    EXPECT_EQ(text("label_check_prod"), "ok");
    EXPECT_EQ(text("label_copy_config"), "-");
    EXPECT_EQ(programsNamed("cp").size(), 1u);
    EXPECT_TRUE(diskWritten());
}

TEST_F(UpgradeTest, FailedRereadSkipsTheConfigurationCopy) {
    // The re-read fails with EBUSY after the image is already burnt, so the disk is written but
    // the configuration is not copied back.
    host_.rereadError = EBUSY;
    const std::string out = run();
    EXPECT_EQ(text("label_upgrade"), "failure!");
    EXPECT_EQ(text("label_read_part"),
              "ioctl BLK re-read partition for " + dev("hda") + " failed: Device or resource busy");
    EXPECT_EQ(text("label_copy_config"), "-");
    EXPECT_EQ(programsNamed("cp").size(), 1u);
    EXPECT_TRUE(diskWritten());
}

// The image brings the disk module's new contents: a link there must not carry the copied-back
// configuration to a file or folder of the machine the tool runs on.
TEST_F(UpgradeTest, CopyBackNeverWritesThroughALinkThatCameWithTheImage) {
    const struct {
        const char* what;
        // Either the saved kwuser.xml's destination or the whole env folder is replaced by a link
        // to a path outside the configuration partition.
        const char* linked;  // below the configuration partition
        const char* outside;
        bool folder;
        const char* copyText;  // "" for the refusal of the linked folder
        const char* result;
    } cases[] = {
        {"configuration file", "env/kwuser.xml", "host-file", false, "ok", "success!"},
        {"configuration folder", "env", "host-folder", true, "", "failure!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restartFixture(*this);
        host_.addDevice(dev("hda1"), {"ext2", (dir_ / "config").string(), 32000, 0, true});
        // With cp listed here the copy back really changes files under dir_/config, as the
        // kwuser.xml checks below show.
        host_.realPrograms["cp"] = "";
        const fs::path outside = dir_ / c.outside;
        if (c.folder) {
            // A folder of this machine that holds the identifying file, so the probe takes it.
            fs::create_directories(outside);
            writeAll(outside / "kestrelwing.xml", "host configuration\n");
        } else {
            writeAll(outside, "host file\n");
        }
        // The link appears with the new contents: after the configuration was saved, before it
        // is copied back.
        host_.programStatus = [this, &c, outside](const std::vector<std::string>& argv) {
            if (argv[0] == "md5sum") {
                fs::remove_all(dir_ / "config" / c.linked);
                fs::create_symlink(outside, dir_ / "config" / c.linked);
            }
            return 0;
        };
        const std::string out = run();
        EXPECT_EQ(text("label_upgrade"), c.result) << out;
        EXPECT_TRUE(diskWritten());
        EXPECT_TRUE(host_.mounted.empty());
        if (c.folder) {
            // The host folder still holds exactly its one file, with its content unchanged.
            EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
            EXPECT_EQ(readAll(outside / "kestrelwing.xml"), "host configuration\n");
            // The refusal names the linked env path followed by ELOOP's text, and the run ends in
            // failure.
            EXPECT_EQ(text("label_copy_config"),
                      root_.string() + "/mnt/dom_config/env: Too many levels of symbolic links");
        } else {
            // The file outside is untouched, and the copy back left a regular file with the saved
            // content where the link was.
            EXPECT_EQ(readAll(outside), "host file\n");
            EXPECT_EQ(text("label_copy_config"), c.copyText);
            // The link on the module was replaced by the saved file.
            EXPECT_FALSE(fs::is_symlink(dir_ / "config/env/kwuser.xml"));
            EXPECT_EQ(readAll(dir_ / "config/env/kwuser.xml"), "kwuser.xml");
        }
    }
}

// A check file counts only if its single line has a full hash followed by "  img" or " *img", with
// or without a final newline; another name, an extra line, a longer name, a short hash, empty
// content or a missing file are all refused.
TEST(Md5FileTest, OnlyALineNamingTheImageCounts) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    const std::string hash = kMd5;
    const struct {
        std::string content;
        bool ok;
    } cases[] = {
        {hash + "  img\n", true},
        {hash + " *img\n", true},
        {hash + "  img", true},
        {hash + "  other\n", false},
        {hash + "  img\n" + hash + "  other\n", false},
        {hash + "  img2\n", false},
        {"abc  img\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "img.md5", std::ios::trunc) << c.content;
        EXPECT_EQ(md5FileNamesImage((dir / "img.md5").string(), "img"), c.ok) << c.content;
    }
    EXPECT_FALSE(md5FileNamesImage((dir / "missing.md5").string(), "img"));
}

}  // namespace
}  // namespace flash
