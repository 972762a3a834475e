// The dialogs under a private X server (the program re-starts itself under xvfb-run): every
// dialog builds, every widget name the tool uses resolves, the first visibility is right, and
// the selection handlers set their labels and buttons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recorder/flash/burn.h"
#include "recorder/flash/callbacks.h"
#include "recorder/flash/interface.h"
#include "recorder/flash/support.h"
#include "recorder/flash/tests/fake_host.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

// Owns one built dialog for a test.
class Dialog {
public:
    // The Dialog wrapper owns the built dialog and destroys it when it goes out of scope;
    // operator[] finds a registered widget by name and yields null for an unknown one.
    explicit Dialog(GtkWidget* dialog) : dialog_(dialog) {}
    ~Dialog() { gtk_widget_destroy(dialog_); }
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    GtkWidget* get() const { return dialog_; }
    GtkWidget* operator[](const char* name) const { return lookup_widget(dialog_, name); }

private:
    GtkWidget* dialog_;
};

// Each entry gives the builder, the name the dialog is registered under, its title, default size,
// modality and every widget name the tool looks up in it.
struct Layout {
    GtkWidget* (*build)();
    const char* name;
    const char* title;
    int width;
    int height;
    bool modal;
    std::vector<const char*> widgets;
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = {
        {create_dialog_menu,
         "dialog_menu",
         "Tools Menu",
         300,
         200,
         false,
         {"dialog_vbox5", "dialog_action_area5", "label19", "table9", "button_image_upgrade",
          "button_upgrade_custom_logo", "button_export_config", "button_import_config",
          "button_reset_config", "cancelbutton3"}},
        {create_dialog_select_image,
         "dialog_select_image",
         "Select Image",
         600,
         400,
         false,
         {"dialog_vbox2", "dialog_action_area2", "table3", "scrolledwindow1", "treeview_product",
          "label_prod", "label_ver", "label_file", "cancelbutton1", "button_ok"}},
        {create_dialog_note,
         "dialog_note",
         "dialog1",
         780,
         500,
         true,
         {"dialog_vbox10", "dialog_action_area10", "scrolledwindow4", "textview", "closebutton2"}},
        {create_dialog_progress,
         "dialog_progress",
         "Update Progress",
         400,
         200,
         false,
         {"dialog_vbox3",
          "dialog_action_area3",
          "table4",
          "table6",
          "table5",
          "label6",
          "label_prod",
          "label8",
          "label_ver",
          "label12",
          "label_file",
          "check_button_config",
          "hseparator1",
          "label5",
          "table2",
          "label_check_prod_ti",
          "label_check_prod",
          "label_prod_error",
          "label_check_dom_ti",
          "label_check_dom",
          "label_check_source_ti",
          "label_check_source",
          "label_md5_error",
          "label_burn_ti",
          "label_burn",
          "label_checksum_ti",
          "label_checksum",
          "label_copy_config_ti",
          "label_copy_config",
          "label_read_part",
          "label_upgrade_ti",
          "label_upgrade",
          "button_start",
          "alignment1",
          "hbox1",
          "image1",
          "label13",
          "progressbar",
          "button_close"}},
        {create_dialog_upgrade_logo,
         "dialog_upgrade_logo",
         "Upgrade Logo",
         400,
         500,
         false,
         {"dialog_vbox4", "dialog_action_area4", "label15", "scrolledwindow2", "logo_textview",
          "logo_button_start", "alignment2", "hbox2", "image2", "label17", "label_source_png_dir",
          "label_mount_usb", "logo_button_close"}},
        {create_dialog_usb_selector,
         "dialog_usb_selector",
         "Select USB",
         400,
         300,
         true,
         {"dialog_vbox6", "dialog_action_area6", "scrolledwindow3", "treeview_usb",
          "label_usb_selection", "cancelbutton4", "but_sel_usb_ok"}},
        {create_dialog_dir_selector,
         "dialog_dir_selector",
         "Dir Selector",
         500,
         400,
         true,
         {"dialog_vbox7", "dialog_action_area7", "table8", "label18", "label_current_dir",
          "filechooserwidget_dir", "label_valid_dir", "cancelbutton5", "okbutton2"}},
        {create_dialog_msg,
         "dialog_msg",
         "Message Box",
         400,
         300,
         true,
         {"dialog_vbox8", "dialog_action_area8", "label_msg", "closebutton1"}},
        {create_dialog_yes_no,
         "dialog_yes_no",
         "dialog_yes_no",
         400,
         300,
         true,
         {"dialog_vbox9", "dialog_action_area9", "label_info", "cancelbutton6", "okbutton3"}},
    };
    return all;
}

TEST(DialogsTest, EveryDialogBuildsAndEveryNameResolves) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        Dialog d(layout.build());
        // The dialog is registered under its own name, so lookups from any of its widgets can
        // reach it.
        EXPECT_EQ(d[layout.name], d.get());
        // Builders return the dialog not yet shown; showing it is the caller's step.
        EXPECT_FALSE(gtk_widget_get_visible(d.get()));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d.get())), layout.title);
        gint width = 0, height = 0;
        gtk_window_get_default_size(GTK_WINDOW(d.get()), &width, &height);
        EXPECT_EQ(width, layout.width);
        EXPECT_EQ(height, layout.height);
        EXPECT_EQ(gtk_window_get_modal(GTK_WINDOW(d.get())), layout.modal ? TRUE : FALSE);
        for (const char* name : layout.widgets) {
            GtkWidget* widget = d[name];
            ASSERT_NE(widget, nullptr) << name;
            // Registered widgets belong to this dialog.
            EXPECT_EQ(gtk_widget_get_toplevel(widget), d.get()) << name;
        }
        EXPECT_EQ(d["no_such_widget"], nullptr);
    }
}

bool visible(const Dialog& d, const char* name) { return gtk_widget_get_visible(d[name]); }

TEST(DialogsTest, MenuOffersOnlyFirmwareUpgradeAtFirst) {
    Dialog d(create_dialog_menu());
    EXPECT_TRUE(visible(d, "button_image_upgrade"));
    for (const char* name : {"button_upgrade_custom_logo", "button_export_config",
                             "button_import_config", "button_reset_config"}) {
        EXPECT_FALSE(visible(d, name)) << name;
    }
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(d["button_export_config"])),
                 " Configuration Backup");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(d["label19"])), "FLASH KIT 1.01");
}

TEST(DialogsTest, FreshProgressDialogShowsOnlyItsStaticLines) {
    Dialog d(create_dialog_progress());
    for (const char* name :
         {"label6", "label_prod", "label8", "label_ver", "label12", "label_file",
          "check_button_config", "label5", "label_check_prod_ti", "label_check_dom_ti",
          "label_check_source_ti", "label_burn_ti", "label_checksum_ti", "label_copy_config_ti",
          "label_upgrade_ti", "button_start", "progressbar", "button_close"}) {
        EXPECT_TRUE(visible(d, name)) << name;
    }
    for (const char* name :
         {"label_check_prod", "label_prod_error", "label_check_dom", "label_check_source",
          "label_md5_error", "label_burn", "label_checksum", "label_copy_config", "label_read_part",
          "label_upgrade"}) {
        EXPECT_FALSE(visible(d, name)) << name;
    }
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d["check_button_config"])));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(d["label5"])),
                 "Please click \"Start\" to update DVR DOM.");
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(d["progressbar"])), 0.0);
}

TEST(DialogsTest, OkButtonsStartInsensitive) {
    Dialog image(create_dialog_select_image());
    // The image and USB pickers start with OK insensitive until a valid row is chosen, while the
    // folder picker's OK starts sensitive.
    EXPECT_FALSE(gtk_widget_get_sensitive(image["button_ok"]));
    Dialog usb(create_dialog_usb_selector());
    EXPECT_FALSE(gtk_widget_get_sensitive(usb["but_sel_usb_ok"]));
    Dialog dir(create_dialog_dir_selector());
    EXPECT_TRUE(gtk_widget_get_sensitive(dir["okbutton2"]));
}

// A one-column (or two-column) store attached to the dialog's tree view.
GtkTreeView* fillTree(const Dialog& d, const char* tree, const std::vector<std::string>& rows) {
    // The store has two string columns: the first holds the row's text and the second the same
    // text for every row.
    GtkTreeStore* store = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    for (const std::string& row : rows) {
        GtkTreeIter iter;
        gtk_tree_store_append(store, &iter, nullptr);
        gtk_tree_store_set(store, &iter, 0, row.c_str(), 1, " Model", -1);
    }
    GtkTreeView* view = GTK_TREE_VIEW(d[tree]);
    gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
    // The view holds its own reference to the model, so dropping this one leaves the store owned
    // by the view.
    g_object_unref(store);
    return view;
}

void selectRow(GtkTreeView* view, int row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    // Moving the cursor also selects the row, which is what runs the dialog's cursor handler in
    // these tests.
    gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
    gtk_tree_path_free(path);
}

TEST(DialogsTest, ImageChoiceSetsTheLabelsOnlyForValidNames) {
    Dialog d(create_dialog_select_image());
    // Row 1 differs from row 0 only by a seventh digit in its last part and is refused, as is
    // "notes". Row 0 is chosen again between them, so the labels are shown to be cleared after
    // being set.
    GtkTreeView* view =
        fillTree(d, "treeview_product", {"4871340-abcd-010203", "4871340-abcd-0102030", "notes"});
    const struct {
        int row;
        bool ok;
        const char* prod;
        const char* ver;
        const char* file;
    } cases[] = {
        {0, true, "4871340", "010203", "4871340-abcd-010203"},
        {1, false, "", "", ""},
        {0, true, "4871340", "010203", "4871340-abcd-010203"},
        {2, false, "", "", ""},
    };
    for (const auto& c : cases) {
        selectRow(view, c.row);
        EXPECT_EQ(gtk_widget_get_sensitive(d["button_ok"]), c.ok ? TRUE : FALSE) << c.row;
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(d["label_prod"])), c.prod);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(d["label_ver"])), c.ver);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(d["label_file"])), c.file);
    }
}

TEST(DialogsTest, UsbChoiceSetsTheSelection) {
    Dialog d(create_dialog_usb_selector());
    GtkTreeView* view = fillTree(d, "treeview_usb", {"sdb1", "sdc1"});
    selectRow(view, 1);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(d["label_usb_selection"])), "sdc1");
    EXPECT_TRUE(gtk_widget_get_sensitive(d["but_sel_usb_ok"]));
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(view));
    // Clearing the selection is followed by a direct call to the handler, so the OK button is
    // checked against an empty selection.
    on_treeview_usb_cursor_changed(view, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(d["but_sel_usb_ok"]));
}

// Runs the main loop until done() holds; the bound only stops a hang.
template <typename Done>
void pumpUntil(Done done) {
    // Sixty seconds bounds the wait; a passing case ends as soon as done() holds.
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) {
        // With nothing pending it sleeps 2 ms rather than spinning on the check.
        if (!gtk_events_pending()) g_usleep(2000);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
}

TEST(DialogsTest, FolderChooserIsHeldInsideTheValidFolder) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    const fs::path usb = dir / "mnt" / "usb";
    fs::create_directories(usb / "logo");
    fs::create_directories(dir / "mnt" / "usb2");
    Dialog d(create_dialog_dir_selector());
    // The chooser is held inside label_valid_dir. Its parent mnt and the sibling usb2, whose name
    // merely starts with usb, are both shown as usb, while the subfolder logo is kept.
    gtk_label_set_text(GTK_LABEL(d["label_valid_dir"]), usb.c_str());
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d["filechooserwidget_dir"]);
    const struct {
        fs::path folder;
        fs::path shown;
    } cases[] = {
        {usb / "logo", usb / "logo"},
        {dir / "mnt", usb},
        {dir / "mnt" / "usb2", usb},
        {usb, usb},
    };
    for (const auto& c : cases) {
        gtk_file_chooser_set_current_folder(chooser, c.folder.c_str());
        // The chooser changes folder asynchronously and then notifies the handler.
        pumpUntil([&] {
            gchar* now = gtk_file_chooser_get_current_folder(chooser);
            // The wait ends only when the chooser and the label both show the expected folder,
            // since the handler's correction arrives after the first change.
            const bool there = now && c.shown == now &&
                               c.shown == gtk_label_get_text(GTK_LABEL(d["label_current_dir"]));
            g_free(now);
            return there;
        });
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(d["label_current_dir"])), c.shown.string())
            << c.folder;
        gchar* now = gtk_file_chooser_get_current_folder(chooser);
        EXPECT_EQ(std::string(now ? now : ""), c.shown.string()) << c.folder;
        g_free(now);
    }
}

TEST(DialogsTest, BurnShowsItsStepsAndProgress) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    // The image covers two full blocks and three bytes, on a disk file of the same size filled
    // with other bytes.
    const std::string image(2 * kTransferBlock + 3, 'i');
    std::ofstream(dir / "image", std::ios::binary) << image;
    std::ofstream(dir / "disk", std::ios::binary) << std::string(image.size(), 'd');
    FakeHost host;
    ScopedHost scoped(host);
    const struct {
        const char* what;
        int flushError;
        gboolean result;
        const char* burn;
        const char* checksum;  // nullptr: the step did not run
    } cases[] = {
        {"written and verified", 0, TRUE, "ok", "ok"},
        {"flush fails", EIO, FALSE, "failure", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One host serves both cases; only flushError changes, starting at 0 for the successful
        // case.
        host.flushError = c.flushError;
        Dialog d(create_dialog_progress());
        ::testing::internal::CaptureStdout();
        // The burn's printed output is captured and thrown away; only its labels and progress bar
        // are checked.
        EXPECT_EQ(burn_dom((dir / "image").c_str(), (dir / "disk").c_str(), d["progressbar"]),
                  c.result);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(visible(d, "label_burn"));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(d["label_burn"])), c.burn);
        // The checksum line is shown only when verification ran; a failed flush stops before it.
        EXPECT_EQ(visible(d, "label_checksum"), c.checksum != nullptr);
        if (c.checksum) {
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(d["label_checksum"])), c.checksum);
            EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(d["progressbar"])),
                             1.0);
            EXPECT_STREQ(gtk_progress_bar_get_text(GTK_PROGRESS_BAR(d["progressbar"])), "100 %");
        }
    }
}

}  // namespace
}  // namespace flash

// Runs the cases on a private X server: without one yet, the program starts itself again under
// xvfb-run (the test listing needs no display).
int main(int argc, char** argv) {
    bool listing = false;
    // A prefix of 12 characters matches --gtest_list_tests, so listing runs without a display and
    // without re-starting.
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list", 12) == 0;
    // The re-started program finds FLASH_TEST_XVFB set by env, so it runs the tests instead of
    // starting itself again.
    if (!listing && !std::getenv("FLASH_TEST_XVFB")) {
        // A home folder of its own, beside the folders the tests pick rather than above them (as
        // /mnt/usb is not below the recorder's home): GTK's chooser shows the home folder on its
        // path bar with an icon it fetches, and does not survive being destroyed meanwhile.
        const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
        const std::filesystem::path homeDir =
            scratch ? std::filesystem::path(scratch) / "home" : std::filesystem::path("/tmp");
        std::error_code ec;
        // The error_code form keeps a failure from throwing; a folder that cannot be made is not
        // reported here.
        std::filesystem::create_directories(homeDir, ec);
        const std::string home = "HOME=" + homeDir.string();
        // The starting display number lies in 300 to 799, for example 645 for process 12345; -a
        // lets xvfb-run move on to a free number if that one is taken.
        const std::string display = std::to_string(300 + getpid() % 500);
        std::vector<const char*> args = {
            "xvfb-run", "-a", "-n", display.c_str(), "env", "FLASH_TEST_XVFB=1", home.c_str()};
        // All of argv, argv[0] included, follows env, so env runs this same program with the same
        // arguments.
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        // execvp returns only when it failed to start xvfb-run.
        execvp(args[0], const_cast<char* const*>(args.data()));
        std::perror("xvfb-run");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // GTK is not initialised when only listing; gtk_init_check fails when no display can be
    // opened.
    if (!listing && !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
