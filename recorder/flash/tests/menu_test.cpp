// The menu's buttons by the disk module found at start-up (fake host, fixture tree under
// $NVR_ROOT), and the root window set-up on the private X server.
#include "recorder/flash/menu.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "recorder/flash/interface.h"
#include "recorder/flash/support.h"
#include "recorder/flash/tests/fake_host.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Button visibility for each start-up situation: only the 4.0 layout with the logo marker shows
// the logo button, the 4.0 layout shows backup, restore and reset whatever the marker, and every
// other layout hides all four.
TEST(MenuTest, ButtonsFollowTheDiskModuleAndTheLogoMarker) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    const fs::path root = dir / "root";
    fs::create_directories(root / "dev");
    fs::create_directories(root / "mnt/cdrom/config");
    // dir/config is the folder the fake hda1 serves; it holds env/kestrelwing.xml, so the
    // configuration partition looks valid whenever the disk is present.
    fs::create_directories(dir / "config/env");
    std::ofstream(dir / "config/env/kestrelwing.xml") << "x";
    setenv("NVR_ROOT", root.c_str(), 1);
    const struct {
        const char* what;
        bool disk;
        // The value goes into hda3's error field; -1 means hda3 is not registered at all.
        int customError;  // -1: no partition 3
        bool marker;
        std::vector<bool> shown;  // logo, backup, restore, reset
    } cases[] = {
        {"no disk module", false, -1, true, {false, false, false, false}},
        {"4.0 without marker", true, 0, false, {false, true, true, true}},
        {"4.0 with marker", true, 0, true, {true, true, true, true}},
        {"older with marker", true, -1, true, {false, false, false, false}},
        {"unknown layout", true, ENODEV, true, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake host per case, so devices and mount records from one case never reach the
        // next.
        FakeHost host;
        ScopedHost scoped(host);
        if (c.disk)
            host.addDevice((root / "dev/hda1").string(),
                           {"ext2", (dir / "config").string(), 100, 0});
        if (c.customError >= 0) {
            host.addDevice((root / "dev/hda3").string(), {"cramfs", "", 100, c.customError});
        }
        // The marker is removed first so a previous case's marker never leaks into a case without
        // one.
        fs::remove(root / "mnt/cdrom/config/logo_customize");
        if (c.marker) std::ofstream(root / "mnt/cdrom/config/logo_customize");
        GtkWidget* menu = create_dialog_menu();
        ::testing::internal::CaptureStderr();
        prepareMenu(menu);
        ::testing::internal::GetCapturedStderr();
        std::vector<bool> shown;
        for (const char* name : {"button_upgrade_custom_logo", "button_export_config",
                                 "button_import_config", "button_reset_config"}) {
            shown.push_back(gtk_widget_get_visible(lookup_widget(menu, name)));
        }
        EXPECT_EQ(shown, c.shown);
        // The image upgrade button stays visible in every case, disk module or not.
        EXPECT_TRUE(gtk_widget_get_visible(lookup_widget(menu, "button_image_upgrade")));
        // Whatever prepareMenu mounted while probing must be unmounted again before it returns.
        EXPECT_TRUE(host.mounted.empty());
        gtk_widget_destroy(menu);
    }
    unsetenv("NVR_ROOT");
}

// screen_init succeeds on the test's display and fails once DISPLAY names display 9999; DISPLAY is
// then restored.
TEST(MenuTest, RootWindowSetUpNeedsADisplay) {
    EXPECT_TRUE(screen_init());
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":9999", 1);
    EXPECT_FALSE(screen_init());
    // When DISPLAY was unset at the start, it is restored as an empty value, not unset.
    setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace flash
