#include "recorder/flash/config_backup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rootpath/root_path.h"
#include "recorder/flash/dom_tool.h"
#include "recorder/flash/evp.h"
#include "recorder/flash/host.h"
#include "recorder/flash/interface.h"
#include "recorder/flash/safe_file.h"
#include "recorder/flash/support.h"
#include "recorder/flash/usb_mount.h"
#include "recorder/flash/usb_storage.h"

namespace {

// An export whose source could not be read leaves an empty file of its name in the chosen
// folder, as exports have always done, but only where no file of that name is: an earlier export
// there is kept, never emptied, and a link there is not followed.
void markMissingExport(int toFd, const char* name) {
    const int err = flash::createEmptyIfAbsent(toFd, name, 0644);
    if (err == EEXIST) {
        std::printf("%s: the file already in the folder is kept\n", name);
    } else if (err != 0) {
        std::printf("%s: %s\n", name, std::strerror(err));
    }
}

// Reads name from one folder, runs it through the cipher and writes it into the other. An export
// (encrypt) whose source is missing, empty or refused marks it (markMissingExport); an import
// instead (the result must then be a configuration document: a file encrypted with another key,
// damaged or not an export at all decrypts to something else) writes nothing in its place. errno
// value for the report, -1 for a failure without one, 0 on success.
int cryptOne(int fromFd, int toFd, const char* name, bool encrypt) {
    std::string bytes;
    int err = flash::readRegularFile(fromFd, name, flash::kMaxConfigBytes, bytes);
    if (err != 0 || bytes.empty()) {
        if (err != 0) {
            std::printf("%s: %s\n", name, std::strerror(err));
        } else {
            std::printf("%s: the file is empty\n", name);
        }
        if (encrypt) markMissingExport(toFd, name);
        return err != 0 ? err : -1;
    }
    std::string out;
    std::string error;
    if (!flash::cryptBytes(bytes, encrypt, out, error)) {
        std::printf("%s: %s\n", name, error.c_str());
        return -1;
    }
    if (!encrypt && !flash::looksLikeConfiguration(out)) {
        std::printf("%s: not a configuration export of this tool (another key, or damaged)\n",
                    name);
        return -1;
    }
    err = flash::replaceFile(toFd, name, out, 0644);
    if (err != 0) std::printf("%s: write failure: %s\n", name, std::strerror(err));
    return err;
}

// Runs the three files from one folder into the other, all three always attempted; the errno
// value of the last failure (-1 without one), or 0 when all three went through.
int cryptAll(const std::string& fromBase, const std::string& fromRelative,
             const std::string& toBase, const std::string& toRelative, bool encrypt) {
    UniqueFd from;
    UniqueFd to;
    int err = flash::openFolderNoLinks(toBase, toRelative, !encrypt, to);
    if (err != 0) {
        std::printf("%s/%s: %s\n", toBase.c_str(), toRelative.c_str(), std::strerror(err));
        return err;
    }
    err = flash::openFolderNoLinks(fromBase, fromRelative, false, from);
    if (err != 0) {
        std::printf("%s/%s: %s\n", fromBase.c_str(), fromRelative.c_str(), std::strerror(err));
        if (encrypt) {
            for (const char* name : flash::kConfigNames) markMissingExport(to.get(), name);
        }
        return err;
    }
    int result = 0;
    for (const char* name : flash::kConfigNames) {
        const int one = cryptOne(from.get(), to.get(), name, encrypt);
        if (one != 0) result = one;
    }
    return result;
}

void exportConfig(const dom_info& dom, const std::string& folder) {
    const int err = cryptAll(dom.mnt_config, "env", folder, "", true);
    if (err != 0) {
        const int code = err > 0 ? err : 0;
        std::printf("export false , code(%d), strerror: %s\n", code, std::strerror(code));
        ui_msg_box("Export False!\nUSB Storage Device Error!");
        return;
    }
    ui_msg_box("configuration exporting success !");
}

void importConfig(const dom_info& dom, const std::string& folder) {
    const int err = cryptAll(folder, "", dom.mnt_config, flash::kImportFolder, false);
    if (err != 0) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Some error occurs.\nPlease check the following files in source "
                      "folder:\n%s\n\n",
                      "{kestrelwing.xml,kwuser.xml,kwalarm.xml}");
        if (err > 0) std::printf("Import false , code(%d), %s\n", err, std::strerror(err));
        std::printf("%s", text);
        ui_msg_box(text);
        return;
    }
    ui_msg_box("configuration importing success !");
}

}  // namespace

void config_backup(char option) {
    std::string device;
    if (flash::pickAndMountUsb(device)) {
        char folder[1024] = "";
        const std::string usb = nvr::rootPath(flash::kMntUsb);
        if (ui_dir_selector(usb.c_str(), folder, sizeof folder)) {
            dom_info dom{};
            if (!mount_dvr_dom(&dom)) {
                ui_msg_box("Can not find valid dvr dom!");
            } else {
                // The message box is shown while the disk module is still mounted.
                if (option == 'e') exportConfig(dom, folder);
                if (option == 'i') importConfig(dom, folder);
                umount_dvr_dom();
            }
        }
    }
    flash::umountUsbOrTell();
}

void config_reset() {
    GtkWidget* ask = create_dialog_yes_no();
    gtk_label_set_text(GTK_LABEL(lookup_widget(ask, "label_info")), "Are you sure?");
    if (gtk_dialog_run(GTK_DIALOG(ask)) != GTK_RESPONSE_YES) {
        gtk_widget_destroy(ask);
        return;
    }
    dom_info dom{};
    if (!mount_dvr_dom(&dom)) {
        ui_msg_box(" Can find valid dvr dom!");
        ui_msg_box("Configuration Reset Failure!");
        gtk_widget_destroy(ask);
        return;
    }
    bool failed = false;
    if (dom.ver == DVR_VER_400) {
        // The defaults go into "env" itself, never through a link standing in its place, and
        // replace links among its files instead of writing through them.
        UniqueFd env;
        const int err = flash::openFolderNoLinks(dom.mnt_config, "env", false, env);
        std::vector<std::string> argv = {
            "cp", "-a", "--remove-destination", "-t", std::string(dom.mnt_config) + "/env/", "--"};
        for (const std::string& entry :
             flash::folderEntries(std::string(dom.mnt_custom) + flash::kDefaultConfigFolder)) {
            argv.push_back(entry);
        }
        if (err != 0) {
            std::printf("error code(%d), %s\n", err, std::strerror(err));
            failed = true;
        } else if (const int status = flash::currentHost().runProgram(argv, {}); status != 0) {
            std::printf("error code(%d), %s: %s\n", status, "copy failure",
                        flash::commandText(argv).c_str());
            failed = true;
        }
    } else if (dom.ver == DVR_VER_400_BEFORE) {
        ui_msg_box(
            " Please check dvr dom version.\n This function is only valid for dvr 4.0 later");
        failed = true;
    } else {
        const std::string text = std::string("Can not read the custom partition of dvr dom: ") +
                                 std::strerror(dom.custom_errno);
        ui_msg_box(text.c_str());
        failed = true;
    }
    umount_dvr_dom();
    ui_msg_box(failed ? "Configuration Reset Failure!" : "Configuration Reset success!");
    gtk_widget_destroy(ask);
}
