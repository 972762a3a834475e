/*
 * Runs the firmware upgrade dialogs. ui_image_upgrade lists the images in the image folder, shows
 * the chosen image's release note from its mounted custom partition, then opens the progress
 * dialog with the chosen product, version and file in its labels. The Start handler calls
 * runUpgrade, which chains these steps: checkProduct, the configuration save through copyConfig,
 * checkSource, burn_dom, rereadPartitions and, when the keep box is ticked, the copy back. The
 * first failing step ends the run. The target device name from the product check and the mkdtemp
 * save folder carry state between steps, and widgets are found by name from any widget of the
 * dialog.
 */
#include "recorder/flash/upgrade.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/rootpath/root_path.h"
#include "recorder/config/kwconf_sysinfo.h"
#include "recorder/flash/burn.h"
#include "recorder/flash/callbacks.h"
#include "recorder/flash/dom_tool.h"
#include "recorder/flash/host.h"
#include "recorder/flash/image_check.h"
#include "recorder/flash/interface.h"
#include "recorder/flash/safe_file.h"
#include "recorder/flash/support.h"

namespace flash {

// Declared ahead because checkProduct and runUpgrade in the unnamed namespace read labels before
// its definition below.
std::string labelText(GtkWidget* any, const char* name);

namespace {

// The configuration files saved before the burn and copied back after it; each becomes its own cp
// argument, so a missing one makes that cp run fail.
const char* const kConfigFiles[] = {"kestrelwing.xml", "kwuser.xml", "kwalarm.xml"};

GtkWidget* find(GtkWidget* any, const char* name) { return lookup_widget(any, name); }

// One non-blocking pass of the GTK main loop, so pending redraws of changed labels happen while
// the handler is still running.
void iterate() { gtk_main_iteration_do(FALSE); }

// Marks a step as running and paints that state before the step's slow work begins.
void startStep(GtkWidget* label) {
    gtk_label_set_text(GTK_LABEL(label), "execute...");
    gtk_widget_show(label);
    iterate();
}

void setText(GtkWidget* label, const std::string& text) {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_widget_show(label);
}

// Step 1: the image must be made for the attached disk module's model.
bool checkProduct(GtkWidget* any, std::string& target) {
    GtkWidget* label = find(any, "label_check_prod");
    startStep(label);
    const std::string expected = labelText(any, "label_prod");
    std::string error;
    dom_info dom{};
    if (!mount_dvr_dom(&dom)) {
        error = "Can not find DVR DOM!";
    } else {
        // The device is kept even when the model check fails; copyConfig later compares against it
        // to make sure the same module is still attached.
        target = dom.device;
        // Only the 4.0 layout is checked against a product code file; any other known version
        // passes without a product check, and an unknown one fails with the errno the mount helper
        // recorded.
        if (dom.ver == DVR_VER_400) {
            std::string code;
            int err = 0;
            if (!readProductCode(std::string(dom.mnt_custom) + KWCONF_PRODUCT_FILE, code, err)) {
                std::printf("fopen failure, code(%d), %s\n", err, std::strerror(err));
                error = "Some error occurs in dvr dom!";
            } else if (code != expected) {
                error =
                    "The product of dvr dom is " + code + " and you selected one is " + expected;
            }
        } else if (dom.ver == DVR_VER_UNKNOWN) {
            error = std::string("Can not read the model of dvr dom: ") +
                    std::strerror(dom.custom_errno);
        }
        // Unmounted before returning, so each later step mounts the module afresh.
        umount_dvr_dom();
    }
    // The step label shows only ok or failure; the detailed reason goes to a separate error label.
    setText(label, error.empty() ? "ok" : "failure");
    if (!error.empty()) setText(find(any, "label_prod_error"), error);
    iterate();
    return error.empty();
}

// Copies the configuration files between the disk module's "env" folder and the save folder.
bool copyConfig(const std::string& target, bool toSave, const std::string& saveDir,
                std::string& text) {
    dom_info dom{};
    // A module mounted on a device other than the one checkProduct found fails; a mount that did
    // happen, seen through a non-empty configuration mount path, is undone first.
    if (!mount_dvr_dom(&dom) || target != dom.device) {
        if (dom.mnt_config[0] != '\0') umount_dvr_dom();
        text = "Can not find valid dvr dom!";
        return false;
    }
    const std::string env = std::string(dom.mnt_config) + "/env";
    // The copy back goes onto the new contents of the disk module, which came with the image: it
    // goes into "env" itself, never through a link standing in its place, and replaces a link
    // among the configuration files instead of writing through it to a file of this machine.
    std::vector<std::string> argv = {"cp", "-a"};
    if (!toSave) {
        UniqueFd envFd;
        // Opened only to prove that env is a real folder; the descriptor closes at the end of this
        // block.
        if (const int err = openFolderNoLinks(dom.mnt_config, "env", false, envFd); err != 0) {
            text = env + ": " + std::strerror(err);
            std::printf("%s\n", text.c_str());
            umount_dvr_dom();
            return false;
        }
        argv.push_back("--remove-destination");
    }
    // Ends the options, so a path starting with a dash is still taken as a file.
    argv.push_back("--");
    // Saving builds cp -a -- <env>/f1 <env>/f2 <env>/f3 <saveDir>; restoring builds cp -a
    // --remove-destination -- <saveDir>/f1 … <env>/, with the file names taken from kConfigFiles.
    for (const char* file : kConfigFiles) argv.push_back((toSave ? env : saveDir) + "/" + file);
    argv.push_back(toSave ? saveDir : env + "/");
    const bool ok = currentHost().runProgram(argv, RunOptions{}) == 0;
    // On failure the label shows the command line as built, so the operator sees what ran.
    text = ok ? "ok" : "cmd error: " + commandText(argv);
    umount_dvr_dom();
    return ok;
}

// Returning TRUE keeps the timeout installed; its only job is to wake a blocking main-loop
// iteration once a second.
gboolean wakeUp(gpointer) { return TRUE; }

// Step 3: the image's MD5 sum, checked by md5sum in the image folder while the dialog stays
// painted.
bool checkSource(GtkWidget* any, const std::string& name) {
    GtkWidget* label = find(any, "label_check_source");
    startStep(label);
    const std::string folder = nvr::rootPath(kImageFolder);
    // The check file must name exactly this image before md5sum runs, so a check file listing
    // other files cannot make the step pass.
    bool ok = md5FileNamesImage(folder + "/" + name + ".md5", name);
    if (!ok) std::printf("the check file does not name the image %s\n", name.c_str());
    Child child;
    if (ok) {
        RunOptions options;
        // md5sum resolves the name inside the check file relative to its working folder, so it
        // runs in the image folder.
        options.workDir = folder;
        const int err =
            currentHost().startProgram({"md5sum", "-c", "--", name + ".md5"}, options, child);
        if (err != 0) {
            std::printf("spawn failed: %s\n", std::strerror(err));
            ok = false;
        }
    }
    if (ok) {
        // Each blocking iteration handles GTK events, and the one-second timeout makes sure one
        // returns even with no events, so pollProgram is asked at least once a second whether
        // md5sum has ended.
        const guint source = g_timeout_add(1000, wakeUp, nullptr);
        int status = kNotStarted;
        while (!currentHost().pollProgram(child, status)) gtk_main_iteration_do(TRUE);
        g_source_remove(source);
        // Only exit status zero passes, meaning every listed sum matched.
        ok = status == 0;
    }
    setText(label, ok ? "ok" : "failure");
    if (!ok) gtk_widget_show(find(any, "label_md5_error"));
    return ok;
}

// Has the kernel re-read the target's partition table; the label shows only a failure.
bool rereadPartitions(GtkWidget* any, const std::string& target) {
    GtkWidget* label = find(any, "label_read_part");
    UniqueFd fd;
    // Opened read-write on the block device; the re-read request goes through this descriptor.
    if (currentHost().openBlock(target, O_RDWR, 0, fd) != 0) {
        setText(label, "open file failed, for re-read partition");
        return false;
    }
    const int err = currentHost().rereadPartitions(fd.get());
    if (err != 0) {
        setText(label,
                "ioctl BLK re-read partition for " + target + " failed: " + std::strerror(err));
        return false;
    }
    std::printf("re-read partition ok\n");
    return true;
}

// Returns at the first failing step and leaves the later labels untouched. It also returns true
// when the keep box is unticked and the copy back is skipped.
bool runUpgrade(GtkWidget* any) {
    std::string target;
    if (!checkProduct(any, target)) return false;

    GtkWidget* domLabel = find(any, "label_check_dom");
    startStep(domLabel);
    std::string saveDir = nvr::rootPath(kSaveFolderTemplate);
    std::string text;
    // mkdtemp replaces the template's trailing XXXXXX in place inside saveDir's buffer, creating a
    // new private folder whose name the copy back uses later.
    bool saved = mkdtemp(saveDir.data()) != nullptr;
    if (!saved) {
        text = std::string("Can not make the save folder: ") + std::strerror(errno);
    } else {
        saved = copyConfig(target, true, saveDir, text);
        std::printf("configuration saved in %s\n", saveDir.c_str());
    }
    // copyConfig puts "ok" into text on success and the reason on failure, so this label shows
    // either.
    setText(domLabel, text);
    iterate();
    if (!saved) return false;

    const std::string name = labelText(any, "label_file");
    if (!checkSource(any, name)) return false;

    // The burned file is the one checkSource just verified, built from the same folder and name.
    const std::string source = nvr::rootPath(kImageFolder) + "/" + name;
    if (!burn_dom(source.c_str(), target.c_str(), find(any, "progressbar"))) return false;

    // Must succeed before copyConfig mounts the configuration partition of the new contents.
    if (!rereadPartitions(any, target)) return false;

    GtkWidget* keep = find(any, "check_button_config");
    // Unticked keeps the image's own configuration: the run ends as a success without restoring
    // the saved files.
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(keep))) return true;
    GtkWidget* copyLabel = find(any, "label_copy_config");
    gtk_label_set_text(GTK_LABEL(copyLabel), "execute...");
    gtk_widget_show(copyLabel);
    const bool copied = copyConfig(target, false, saveDir, text);
    setText(copyLabel, text);
    return copied;
}

}  // namespace

// Returns a copy of the label's text; lookup_widget finds the named widget starting from any
// widget of the same dialog.
std::string labelText(GtkWidget* any, const char* name) {
    return gtk_label_get_text(GTK_LABEL(lookup_widget(any, name)));
}

// Reads at most kMaxNoteBytes, so a longer file is cut at that byte. A multibyte character split
// by the cut is replaced by g_utf8_make_valid, like any other invalid bytes.
bool readReleaseNote(const std::string& path, std::string& text) {
    text.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The buffer is sized to the limit first, then shrunk to what gcount reports was read, so a
    // short file leaves no trailing zeros.
    std::string bytes(kMaxNoteBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    text = valid;
    g_free(valid);
    return true;
}

bool md5FileNamesImage(const std::string& md5File, const std::string& imageName) {
    std::ifstream in(md5File);
    std::string line;
    // A missing or empty file fails, since no first line is read.
    if (!std::getline(in, line)) return false;
    std::string rest;
    // A second non-empty line fails. An empty second line, as with a blank line at the end,
    // passes, and lines after it are not read.
    if (std::getline(in, rest) && !rest.empty()) return false;  // more than one file checked
    const std::size_t space = line.find(' ');
    // For a line of 32 hex digits, two spaces and image.img, the first space is at index 32,
    // line[33] is a space and named is "image.img"; a shorter hash or a line under 34 characters
    // fails.
    if (space != 32 || line.size() < 34) return false;
    const std::string named = line.substr(34);
    return (line[33] == ' ' || line[33] == '*') && named == imageName;
}

}  // namespace flash

namespace {

// Mounts the image file to read its release note through the image's custom mount. A failed mount
// or an unreadable note still shows the dialog, with a message in place of the note.
void show_upgrade_note(const std::string& image) {
    GtkWidget* dialog = create_dialog_note();
    GtkTextBuffer* buffer =
        gtk_text_view_get_buffer(GTK_TEXT_VIEW(lookup_widget(dialog, "textview")));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    dvr_img img{};
    if (mount_dvr_img(image.c_str(), &img) != 0) {
        gtk_text_buffer_insert(buffer, &end, "Mounting dvr img fail!", -1);
    } else {
        std::string text;
        if (flash::readReleaseNote(std::string(img.mnt_custom) + flash::kReleaseNote, text)) {
            gtk_text_buffer_insert(buffer, &end, text.c_str(), static_cast<gint>(text.size()));
        } else {
            gtk_text_buffer_insert(buffer, &end, "The README lost!", -1);
        }
        umount_dvr_img();
    }
    // Blocks until the operator closes the note; the progress dialog opens only after that.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace

void ui_image_upgrade() {
    GtkWidget* select = create_dialog_select_image();
    GdkScreen* screen = gtk_window_get_screen(GTK_WINDOW(select));
    gtk_window_set_default_size(GTK_WINDOW(select), gdk_screen_get_width(screen),
                                gdk_screen_get_height(screen));
    // One string column, filled by scan_dir from the image folder.
    GtkTreeStore* store = gtk_tree_store_new(1, G_TYPE_STRING);
    const std::string folder = nvr::rootPath(flash::kImageFolder);
    scan_dir(folder.c_str(), store, nullptr, 0);
    GtkWidget* tree = lookup_widget(select, "treeview_product");
    gtk_tree_view_set_model(GTK_TREE_VIEW(tree), GTK_TREE_MODEL(store));
    // The tree view holds its own reference, so dropping the store's reference here leaves the
    // view as its only owner.
    g_object_unref(store);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree),
                                gtk_tree_view_column_new_with_attributes(
                                    "Product", gtk_cell_renderer_text_new(), "text", 0, nullptr));
    // The selection dialog is reused: after each progress dialog closes it is shown again, and
    // only a response other than OK ends the loop.
    for (;;) {
        gtk_widget_show(tree);
        if (gtk_dialog_run(GTK_DIALOG(select)) != GTK_RESPONSE_OK) break;
        gtk_widget_hide(select);
        // Read from the selection dialog's labels and copied into the same-named labels of the
        // progress dialog, where runUpgrade reads label_prod and label_file.
        const std::string prod = flash::labelText(select, "label_prod");
        const std::string ver = flash::labelText(select, "label_ver");
        const std::string file = flash::labelText(select, "label_file");
        show_upgrade_note(folder + "/" + file);
        GtkWidget* progress = create_dialog_progress();
        gtk_label_set_text(GTK_LABEL(lookup_widget(progress, "label_prod")), prod.c_str());
        gtk_label_set_text(GTK_LABEL(lookup_widget(progress, "label_ver")), ver.c_str());
        gtk_label_set_text(GTK_LABEL(lookup_widget(progress, "label_file")), file.c_str());
        gtk_dialog_run(GTK_DIALOG(progress));
        gtk_widget_destroy(progress);
    }
    gtk_widget_destroy(select);
}

void on_button_start_clicked(GtkButton* button, gpointer) {
    // Drops clicks that arrive while runUpgrade's main-loop iterations are still inside this
    // handler.
    static gboolean tag = FALSE;
    if (tag) return;
    tag = TRUE;
    GtkWidget* any = GTK_WIDGET(button);
    GtkWidget* keep = lookup_widget(any, "check_button_config");
    GtkWidget* start = lookup_widget(any, "button_start");
    GtkWidget* close = lookup_widget(any, "button_close");
    gtk_widget_set_sensitive(keep, FALSE);
    gtk_widget_set_sensitive(start, FALSE);
    gtk_widget_set_sensitive(close, FALSE);
    const bool ok = flash::runUpgrade(any);
    gtk_label_set_text(GTK_LABEL(lookup_widget(any, "label_upgrade")),
                       ok ? "success!" : "failure!");
    gtk_widget_show(lookup_widget(any, "label_upgrade"));
    // Start stays insensitive afterwards, so a progress dialog runs the upgrade at most once; only
    // Close and the checkbox become usable again.
    gtk_widget_set_sensitive(keep, TRUE);
    gtk_widget_set_sensitive(close, TRUE);
    tag = FALSE;
}
