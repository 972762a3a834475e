// Configuration export, import and reset through their dialogs, on a fixture tree under $NVR_ROOT
// with the fake host: the disk module's partitions and the USB disk are folders whose files an
// unmount writes back, so what a flow wrote is there to compare afterwards.
#include "recorder/flash/config_backup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "recorder/flash/callbacks.h"
#include "recorder/flash/evp.h"
#include "recorder/flash/settings.h"
#include "recorder/flash/support.h"
#include "recorder/flash/tests/dialog_script.h"
#include "recorder/flash/tests/fake_host.h"
#include "recorder/flash/upgrade_logo.h"
#include "recorder/flash/usb_mount.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Every refused import is expected to show this same text, whichever file or check made it fail.
const char kImportFailure[] =
    "Some error occurs.\nPlease check the following files in source folder:\n"
    "{kestrelwing.xml,kwuser.xml,kwalarm.xml}\n\n";

// The fixture builds a fresh tree per test: root_ becomes NVR_ROOT, and hda1, hda3 and sdb1 are
// registered on the fake host, backed by the config, custom and usb folders. The three
// configuration files are given full contents, and hda3 holds short default versions of them.
class ConfigFlowTest : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = freshTestDir();
        ASSERT_FALSE(dir_.empty());
        root_ = dir_ / "root";
        fs::create_directories(root_ / "dev");
        // The last argument overwrites any earlier value, so every rerun of SetUp points NVR_ROOT
        // at the current root.
        setenv("NVR_ROOT", root_.c_str(), 1);
        fs::create_directories(dir_ / "config/env");
        fs::create_directories(dir_ / "custom/opt/qm/share/kpl2-dvr/env");
        fs::create_directories(dir_ / "usb/backup");
        for (const char* name : kConfigNames) {
            // Distinct contents with bytes of every value, so a round trip shows every byte.
            std::string text =
                std::string("<?xml version=\"1.0\"?>\n<kestrelwing name=\"") + name + "\"><!-- ";
            for (int i = 0; i < 2000; ++i) text += static_cast<char>('a' + (i * 13) % 26);
            text += " --></kestrelwing>\n";
            writeAll(dir_ / "config/env" / name, text);
            // The defaults differ from the configuration files, so the reset test can tell, by
            // kestrelwing.xml's text alone, whether a reset copied them.
            writeAll(dir_ / "custom/opt/qm/share/kpl2-dvr/env" / name,
                     std::string("<kestrelwing default=\"") + name + "\"/>\n");
        }
        host_.addDevice(dev("hda1"), {"ext2", (dir_ / "config").string(), 32000, 0, true});
        host_.addDevice(dev("hda3"), {"cramfs", (dir_ / "custom").string(), 8000, 0, false});
        host_.addDevice(dev("sdb1"), {"vfat", (dir_ / "usb").string(), 64000, 0, true});
    }
    void TearDown() override { unsetenv("NVR_ROOT"); }

    std::string dev(const char* name) const { return (root_ / "dev" / name).string(); }
    // usb("") ends in a separator; the exact mount check below strips it to get the mount point
    // itself.
    std::string usb(const char* sub) const { return (root_ / "mnt/usb" / sub).string(); }
    std::string original(const char* name) const { return readAll(dir_ / "config/env" / name); }

    // The pickers choose sdb1 and the folder; the flow's message boxes are closed.
    void pick(DialogScript& script, const char* folder) {
        script.then("Select USB", chooseUsb("sdb1"))
            .then("Dir Selector", chooseFolder(usb(folder)));
    }
    void restart() { restartFixture(*this); }
    // The whole flow on the folder "backup", its one message box closed.
    std::vector<std::string> runPicked(char option) {
        DialogScript script;
        pick(script, "backup");
        script.message();
        return run(option, script);
    }
    std::vector<std::string> run(char option, DialogScript& script) {
        ::testing::internal::CaptureStdout();
        config_backup(option);
        output_ = ::testing::internal::GetCapturedStdout();
        // finished() means every scripted step was used. An empty mounted set means the flow
        // unmounted everything it mounted, whichever way it ended.
        EXPECT_TRUE(script.finished()) << output_;
        EXPECT_TRUE(host_.mounted.empty());
        return script.messages;
    }

    fs::path dir_;
    fs::path root_;
    std::string output_;
    FakeHost host_;
    ScopedHost scoped_{host_};
};

TEST_F(ConfigFlowTest, ExportThenImportGivesTheSameBytes) {
    {
        DialogScript script;
        pick(script, "backup");
        script.message();
        EXPECT_EQ(run('e', script), std::vector<std::string>{"configuration exporting success !"});
    }
    for (const char* name : kConfigNames) {
        const std::string exported = readAll(dir_ / "usb/backup" / name);
        EXPECT_EQ(exported.size(), original(name).size()) << name;
        // Each exported file has the original's size but different bytes, so the export is not a
        // plain copy. The import test further down refuses a plain copy.
        EXPECT_NE(exported, original(name)) << name;
    }
    {
        DialogScript script;
        pick(script, "backup");
        script.message();
        EXPECT_EQ(run('i', script), std::vector<std::string>{"configuration importing success !"});
    }
    for (const char* name : kConfigNames) {
        // Import writes into env/import, not over env itself, and gives back the original bytes of
        // each file.
        EXPECT_EQ(readAll(dir_ / "config/env/import" / name), original(name)) << name;
    }
    // The disk module was mounted only while a folder was chosen, the USB disk read-write as vfat.
    EXPECT_EQ(host_.callsStartingWith("mount " + dev("sdb1")).size(), 2u);
    EXPECT_EQ(host_.callsStartingWith("mount " + dev("sdb1")).front(),
              "mount " + dev("sdb1") + " " + usb("").substr(0, usb("").size() - 1) + " vfat 4");
}

// A source that cannot be exported leaves an empty file of its name on the USB disk, as exports
// always have, but never in place of what is there: an earlier export is kept whole and a link
// there is not followed.
TEST_F(ConfigFlowTest, ExportOfAMissingOrRefusedFileLeavesAnEmptyFileOnlyWhereNoneWas) {
    // Every source case is combined with every stick case, nine runs in all, each on a rebuilt
    // fixture.
    const struct {
        const char* what;
        std::function<void(ConfigFlowTest&)> arrange;
    } sources[] = {
        {"missing", [](ConfigFlowTest& t) { fs::remove(t.dir_ / "config/env/kwalarm.xml"); }},
        {"empty", [](ConfigFlowTest& t) { writeAll(t.dir_ / "config/env/kwalarm.xml", ""); }},
        {"link out of the module",
         [](ConfigFlowTest& t) {
             writeAll(t.dir_ / "secret", "host file");
             fs::remove(t.dir_ / "config/env/kwalarm.xml");
             fs::create_symlink(t.dir_ / "secret", t.dir_ / "config/env/kwalarm.xml");
         }},
    };
    const struct {
        const char* what;
        std::function<void(ConfigFlowTest&)> arrange;
        std::function<void(ConfigFlowTest&)> check;
    } sticks[] = {
        {"nothing of that name on the stick", [](ConfigFlowTest&) {},
         [](ConfigFlowTest& t) {
             const fs::path left = t.dir_ / "usb/backup/kwalarm.xml";
             // symlink_status is used so that a link does not count: a real empty regular file
             // must be there.
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(left)));
             EXPECT_EQ(fs::file_size(left), 0u);
         }},
        {"an earlier export",
         [](ConfigFlowTest& t) { writeAll(t.dir_ / "usb/backup/kwalarm.xml", "earlier export"); },
         [](ConfigFlowTest& t) {
             EXPECT_EQ(readAll(t.dir_ / "usb/backup/kwalarm.xml"), "earlier export");
         }},
        {"a link",
         [](ConfigFlowTest& t) {
             writeAll(t.dir_ / "usb/other", "other file");
             // The relative target "../other" resolves from usb/backup to usb/other, which must
             // still read "other file" afterwards.
             fs::create_symlink("../other", t.dir_ / "usb/backup/kwalarm.xml");
         },
         [](ConfigFlowTest& t) {
             EXPECT_TRUE(fs::is_symlink(t.dir_ / "usb/backup/kwalarm.xml"));
             EXPECT_EQ(readAll(t.dir_ / "usb/other"), "other file");
         }},
    };
    for (const auto& source : sources) {
        for (const auto& stick : sticks) {
            SCOPED_TRACE(std::string(source.what) + ", " + stick.what);
            restartFixture(*this);
            source.arrange(*this);
            stick.arrange(*this);
            EXPECT_EQ(runPicked('e'),
                      std::vector<std::string>{"Export False!\nUSB Storage Device Error!"});
            stick.check(*this);
            // The other two files still export at full size, so a failure on kwalarm.xml does not
            // stop the rest.
            EXPECT_EQ(readAll(dir_ / "usb/backup/kwuser.xml").size(),
                      original("kwuser.xml").size());
            EXPECT_EQ(readAll(dir_ / "usb/backup/kestrelwing.xml").size(),
                      original("kestrelwing.xml").size());
        }
    }
}

// No "env" to export from: each of the three names is marked the same way.
TEST_F(ConfigFlowTest, ExportWithoutAConfigurationFolderMarksAllThree) {
    fs::remove_all(dir_ / "config/env");
    fs::create_directories(dir_ / "elsewhere");
    writeAll(dir_ / "elsewhere/kestrelwing.xml", "<kestrelwing/>\n");
    // env becomes a link to a folder that really holds kestrelwing.xml. The test still expects
    // that file marked with an empty file too, so a linked env is refused as a whole.
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "config/env");
    // The earlier export of kwuser.xml must survive, while the two names with nothing on the stick
    // get empty files.
    writeAll(dir_ / "usb/backup/kwuser.xml", "earlier export");
    EXPECT_EQ(runPicked('e'), std::vector<std::string>{"Export False!\nUSB Storage Device Error!"});
    EXPECT_EQ(readAll(dir_ / "usb/backup/kwuser.xml"), "earlier export");
    for (const char* name : {"kestrelwing.xml", "kwalarm.xml"}) {
        EXPECT_TRUE(fs::exists(dir_ / "usb/backup" / name)) << name;
        EXPECT_EQ(fs::file_size(dir_ / "usb/backup" / name), 0u) << name;
    }
}

TEST_F(ConfigFlowTest, ImportRefusesWhatIsNotAnExportOfThisTool) {
    const std::string good = original("kwuser.xml");
    std::string otherKey;
    {
        ToolSettings settings;
        // A key of kCipherKeyBytes 'x' bytes makes a valid encryption the tool's own settings must
        // refuse. The scoped settings end with the block, so the flows below run on the default
        // settings.
        settings.cipherKey = std::string(kCipherKeyBytes, 'x');
        ScopedSettings scoped(settings);
        std::string error;
        ASSERT_TRUE(cryptBytes(good, true, otherKey, error));
    }
    const struct {
        const char* what;
        std::function<void(ConfigFlowTest&)> arrange;
    } cases[] = {
        {"none of the names", [](ConfigFlowTest&) {}},
        {"empty", [](ConfigFlowTest& t) { writeAll(t.dir_ / "usb/backup/kwuser.xml", ""); }},
        {"not encrypted",
         [&good](ConfigFlowTest& t) { writeAll(t.dir_ / "usb/backup/kwuser.xml", good); }},
        {"another key",
         [&otherKey](ConfigFlowTest& t) { writeAll(t.dir_ / "usb/backup/kwuser.xml", otherKey); }},
        {"damaged",
         [&good](ConfigFlowTest& t) {
             std::string bytes, error;
             ASSERT_TRUE(cryptBytes(good, true, bytes, error));
             // XOR with 0x55 changes the first byte of an otherwise valid encryption.
             bytes[0] = static_cast<char>(bytes[0] ^ 0x55);
             writeAll(t.dir_ / "usb/backup/kwuser.xml", bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restartFixture(*this);
        c.arrange(*this);
        // In the "none of the names" case the stick's backup folder is left empty; every case must
        // end with the same failure text.
        EXPECT_EQ(runPicked('i'), std::vector<std::string>{kImportFailure});
        // Nothing stands in for a refused file: no empty or garbled configuration is imported.
        EXPECT_FALSE(fs::exists(dir_ / "config/env/import/kwuser.xml"));
        EXPECT_FALSE(fs::exists(dir_ / "config/env/import/kestrelwing.xml"));
        // The import folder exists but stays empty: no file at all is written when any of them is
        // refused.
        EXPECT_TRUE(fs::is_directory(dir_ / "config/env/import"));
        EXPECT_TRUE(fs::is_empty(dir_ / "config/env/import"));
    }
}

TEST_F(ConfigFlowTest, ImportNeverWritesThroughALinkOnTheModule) {
    // A valid export comes first, so the only thing wrong for the import is that env/import is a
    // link leading out of the module.
    runPicked('e');
    fs::create_directories(dir_ / "outside");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "config/env/import");
    EXPECT_EQ(runPicked('i'), std::vector<std::string>{kImportFailure});
    EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
}

// In none of these cases may anything reach the stick's backup folder; the two cancels end without
// any message.
TEST_F(ConfigFlowTest, CancelsAndMissingDevicesEndWithTheirMessages) {
    const struct {
        const char* what;
        std::function<void(ConfigFlowTest&, DialogScript&)> arrange;
        std::vector<std::string> messages;
    } cases[] = {
        {"cancel in the USB picker",
         [](ConfigFlowTest&, DialogScript& s) { s.answer("Select USB", GTK_RESPONSE_CANCEL); },
         {}},
        {"cancel in the folder picker",
         [](ConfigFlowTest&, DialogScript& s) {
             s.then("Select USB", chooseUsb("sdb1")).answer("Dir Selector", GTK_RESPONSE_CANCEL);
         },
         {}},
        {"USB partition that does not mount",
         [](ConfigFlowTest& t, DialogScript& s) {
             // sdb1 is registered again with a mount error, so the flow stops after the USB picker
             // with its message.
             t.host_.addDevice(t.dev("sdb1"), {"vfat", "", 100, EINVAL, false});
             s.then("Select USB", chooseUsb("sdb1")).message();
         },
         {"USB Storage Device Error!"}},
        {"no disk module",
         [](ConfigFlowTest& t, DialogScript& s) {
             // With hda1 failing to mount, both pickers still run; the missing module is only
             // reported after the folder is chosen.
             t.host_.addDevice(t.dev("hda1"), {"ext2", "", 100, ENXIO, false});
             t.pick(s, "backup");
             s.message();
         },
         {"Can not find valid dvr dom!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restartFixture(*this);
        DialogScript script;
        c.arrange(*this, script);
        EXPECT_EQ(run('e', script), c.messages);
        EXPECT_TRUE(fs::is_empty(dir_ / "usb/backup"));
    }
}

// The kernel's EBUSY answers (a stick the system still flushes, a reader in the folder): the
// unmount is tried again, and one that keeps failing is told, never left behind in silence.
TEST_F(ConfigFlowTest, BusyUsbUnmountIsRetriedAndAFailureIsTold) {
    // busy is how many unmounts the fake host answers with EBUSY. Three fits inside the wait; 1 <<
    // 20 cannot, so the unmount is given up and its failure message follows the success message.
    const struct {
        const char* what;
        int busy;
        std::vector<std::string> messages;
        bool leftMounted;
    } cases[] = {
        {"busy three times", 3, {"configuration exporting success !"}, false},
        {"busy past the wait",
         1 << 20,
         {"configuration exporting success !", kUsbUnmountFailure},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restartFixture(*this);
        ToolSettings settings;
        // The wait is cut to 300 ms so the case that gives up ends quickly.
        settings.usbUnmountWaitMs = 300;
        ScopedSettings scoped(settings);
        const std::string mountPoint = (root_ / "mnt/usb").string();
        host_.busyUnmounts[mountPoint] = c.busy;
        DialogScript script;
        pick(script, "backup");
        // One message step is queued per expected message; a missing or extra box would leave
        // steps unused or show up as unexpected.
        for (std::size_t i = 0; i < c.messages.size(); ++i) script.message();
        ::testing::internal::CaptureStdout();
        config_backup('e');
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(script.finished()) << out;
        EXPECT_EQ(script.messages, c.messages) << out;
        EXPECT_EQ(host_.mounted.count(mountPoint), c.leftMounted ? 1u : 0u);
        // The failure line must carry errno 16 with its system text, and only in the case that
        // gave up.
        EXPECT_EQ(out.find("umount failure (" + mountPoint +
                           "), code: (16), Device or resource busy\n") != std::string::npos,
                  c.leftMounted)
            << out;
        // The export itself is whole: on the stick, or still under the mount point.
        const fs::path exported = c.leftMounted ? root_ / "mnt/usb/backup" : dir_ / "usb/backup";
        // When the stick was left mounted, the fake host has not written its files back to usb/,
        // so they are read under the mount point.
        EXPECT_EQ(readAll(exported / "kwuser.xml").size(), original("kwuser.xml").size());
    }
}

// The folder picker's reader still holds the folder open when its dialog goes (the fake host
// answers EBUSY then, as the kernel does): answered at once, on a folder with many entries, the
// USB disk is unmounted all the same, without a message.
TEST_F(ConfigFlowTest, PickerAnsweredAtOnceLeavesNothingMounted) {
    // Three thousand entries make the chooser's reading of the folder long enough that it can
    // still be open when the dialog closes.
    fs::create_directories(dir_ / "big");
    for (int i = 0; i < 3000; ++i) writeAll(dir_ / "big" / ("entry-" + std::to_string(i)), "");
    host_.addDevice(dev("sdc1"), {"vfat", (dir_ / "big").string(), 64000, 0, false});
    // The unmount ends as soon as the reader lets go; the long wait only guards a busy machine.
    ToolSettings settings;
    settings.usbUnmountWaitMs = 60000;
    ScopedSettings scoped(settings);
    const struct {
        const char* what;
        std::function<void()> start;
        std::function<void(DialogScript&)> answer;
    } cases[] = {
        {"cancel in the backup's folder picker", [] { config_backup('e'); },
         [](DialogScript& s) { s.answer("Dir Selector", GTK_RESPONSE_CANCEL); }},
        {"OK in the logo function's folder picker", [] { ui_upgrade_logo(); },
         [this](DialogScript& s) {
             s.then("Dir Selector", chooseFolder(usb("")))
                 .answer("Upgrade Logo", GTK_RESPONSE_CLOSE);
         }},
    };
    for (const auto& c : cases) {
        // Five rounds per case, because the outcome depends on timing between the reader and the
        // unmount.
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            DialogScript script;
            script.then("Select USB", chooseUsb("sdc1"));
            c.answer(script);
            ::testing::internal::CaptureStdout();
            c.start();
            const std::string out = ::testing::internal::GetCapturedStdout();
            EXPECT_TRUE(script.finished()) << out;
            EXPECT_TRUE(script.messages.empty()) << out;
            EXPECT_TRUE(host_.mounted.empty()) << out;
            // mounted is cleared so that a round that fails does not also fail every round after
            // it.
            host_.mounted.clear();
        }
    }
}

TEST_F(ConfigFlowTest, ResetCopiesTheDefaultsOnlyAfterYes) {
    // The cp entry must be set again after each host reset in the loop, since a fresh FakeHost
    // starts without it.
    host_.realPrograms["cp"] = "";
    const struct {
        const char* what;
        gint answer;
        std::function<void(ConfigFlowTest&)> arrange;
        std::vector<std::string> messages;
        bool reset;
    } cases[] = {
        {"no", GTK_RESPONSE_NO, [](ConfigFlowTest&) {}, {}, false},
        {"yes", GTK_RESPONSE_YES, [](ConfigFlowTest&) {}, {"Configuration Reset success!"}, true},
        {"older disk module",
         GTK_RESPONSE_YES,
         [](ConfigFlowTest& t) {
             // hda3 registered with a mount error stands for an older disk module; the flow shows
             // the version text and then the failure.
             t.host_.addDevice(t.dev("hda3"), {"cramfs", "", 1, ENXIO});
         },
         {" Please check dvr dom version.\n This function is only valid for dvr 4.0 later",
          "Configuration Reset Failure!"},
         false},
        {"no disk module",
         GTK_RESPONSE_YES,
         [](ConfigFlowTest& t) {
             t.host_.addDevice(t.dev("hda1"), {"ext2", "", 1, ENXIO});
         },
         {" Can find valid dvr dom!", "Configuration Reset Failure!"},
         false},
        {"no defaults",
         GTK_RESPONSE_YES,
         [](ConfigFlowTest& t) { fs::remove_all(t.dir_ / "custom/opt"); },
         {"Configuration Reset Failure!"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // TearDown, host reset and SetUp in this order: the fixture's devices are registered into
        // the fresh host, not the one being dropped.
        TearDown();
        host_ = FakeHost();
        host_.realPrograms["cp"] = "";
        SetUp();
        c.arrange(*this);
        // A link among the configuration files is replaced, never written through.
        writeAll(dir_ / "outside", "host file");
        fs::remove(dir_ / "config/env/kwuser.xml");
        fs::create_symlink(dir_ / "outside", dir_ / "config/env/kwuser.xml");
        DialogScript script;
        // The confirmation dialog's label is checked before the case's answer is given.
        script.then("dialog_yes_no", [&c](GtkWidget* dialog) {
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(lookup_widget(dialog, "label_info"))),
                         "Are you sure?");
            return c.answer;
        });
        for (std::size_t i = 0; i < c.messages.size(); ++i) script.message();
        ::testing::internal::CaptureStdout();
        config_reset();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(script.finished()) << out;
        EXPECT_EQ(script.messages, c.messages) << out;
        EXPECT_TRUE(host_.mounted.empty());
        EXPECT_EQ(readAll(dir_ / "outside"), "host file");
        // kestrelwing.xml equals its default text exactly when the reset ran.
        EXPECT_EQ(readAll(dir_ / "config/env/kestrelwing.xml") ==
                      "<kestrelwing default=\"kestrelwing.xml\"/>\n",
                  c.reset);
        // A reset replaces the kwuser.xml link with a file; otherwise the link is still there and,
        // as checked above, its target is unchanged.
        EXPECT_EQ(fs::is_symlink(dir_ / "config/env/kwuser.xml"), !c.reset);
    }
}

TEST_F(ConfigFlowTest, MenuButtonsStartTheirFunctions) {
    const struct {
        void (*handler)(GtkButton*, gpointer);
        const char* firstDialog;
    } cases[] = {
        {on_button_Export_Config_clicked, "Select USB"},
        {on_button_import_config_clicked, "Select USB"},
        {on_button_upgrade_custom_logo_clicked, "Select USB"},
        {on_button_reset_config_clicked, "dialog_yes_no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstDialog);
        DialogScript script;
        script.answer(c.firstDialog, GTK_RESPONSE_CANCEL);
        // Each handler is called with null button and data. seen must hold only the cancelled
        // first dialog, so nothing else opened after the cancel.
        c.handler(nullptr, nullptr);
        EXPECT_EQ(script.seen, std::vector<std::string>{c.firstDialog});
        EXPECT_TRUE(host_.mounted.empty());
    }
}

}  // namespace
}  // namespace flash
