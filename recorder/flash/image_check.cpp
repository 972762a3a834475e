/*
 * Lists the firmware image folder into a GTK tree store, checks a chosen entry's name against
 * kImageNamePattern, and turns a disk module's model string into a product code through a fixed
 * table. listImageFolder feeds scan_dir, and parseImageName feeds the cursor handler, which fills
 * the select-image dialog's labels and enables OK only for a well-formed name. readProductCode
 * reads the model file and passes it through product_to_num, which overwrites the buffer with the
 * table's code.
 */
#include "recorder/flash/image_check.h"

#include <dirent.h>
#include <regex.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "recorder/flash/callbacks.h"
#include "recorder/flash/support.h"

namespace flash {

namespace {

// One model string and its product code; productCode compares the model exactly, case included,
// and the first matching row wins.
struct ProductRow {
    const char* model;
    const char* code;
};

// The tool's own table: it differs from the configuration library's product table (models
// without a firmware image code are missing here on purpose).
const ProductRow kProductCodes[] = {
    {"kw", "4871320"},      {"kw+", "4871330"},     {"kw-3120", "4871340"},
    {"kw-3240", "4871350"}, {"rx-5210", "4872400"}, {"rx-5250", "4872410"},
    {"rx-5256", "4872440"}, {"rx-5420", "4872520"}, {"jn-7700", "4871380"},
};

// Deleter for the directory handle, so closedir runs on every exit of listImageFolder.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool parseImageName(const std::string& name, ImageName& out) {
    if (!is_str_match(name.c_str(), kImageNamePattern)) return false;
    // The pattern fixes the layout: seven digits, a dash, four characters, a dash and six
    // characters, 19 in all. For "1234567-abcd-000102" the product is "1234567" and the version,
    // from offset 13, is "000102".
    out.product = name.substr(0, 7);
    out.version = name.substr(13, 6);
    return true;
}

bool listImageFolder(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return false;
    while (const dirent* entry = readdir(handle.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // A substring test, not a suffix test, so "a.img.txt" is skipped as well; the names that
        // remain keep readdir's order, unsorted.
        if (name.find(".md5") != std::string::npos || name.find(".img") != std::string::npos) {
            continue;
        }
        names.push_back(name);
    }
    return true;
}

std::string productCode(const std::string& model) {
    for (const ProductRow& row : kProductCodes) {
        if (model == row.model) return row.code;
    }
    return "";
}

bool readProductCode(const std::string& modelFile, std::string& code, int& err) {
    code.clear();
    err = 0;
    std::FILE* file = std::fopen(modelFile.c_str(), "r");
    if (!file) {
        err = errno;
        return false;
    }
    // fgets keeps at most 31 characters here, so a longer first line is cut. An empty file leaves
    // an empty line, which maps to an empty code while the call still returns true.
    char line[kProductBufferSize] = {};
    if (!std::fgets(line, sizeof line, file)) line[0] = '\0';
    std::fclose(file);
    const std::size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
    product_to_num(line, sizeof line);
    code = line;
    return true;
}

}  // namespace flash

int is_str_match(const char* str, const char* pattern) {
    if (!str || !pattern) return 0;
    regex_t re;
    // Compiled afresh on every call with flags 0, so the pattern is read as a POSIX basic
    // expression, in which \( \) group and \{ \} count.
    const int compiled = regcomp(&re, pattern, 0);
    if (compiled != 0) {
        std::printf("regcomp fail! str: %s, pattern: %s\n", str, pattern);
        return 0;
    }
    const int rc = regexec(&re, str, 0, nullptr, 0);
    if (rc != 0 && rc != REG_NOMATCH) {
        char text[2048];
        regerror(rc, &re, text, sizeof text);
        std::printf("regexec error: %s\n", text);
    }
    regfree(&re);
    return rc == 0 ? 1 : 0;
}

void product_to_num(char* product, int len_product) {
    if (!product || len_product <= 0) return;
    // The code is copied into a string before snprintf overwrites product, so source and
    // destination never overlap; a code longer than len_product - 1 is cut.
    const std::string code = flash::productCode(product);
    std::snprintf(product, static_cast<std::size_t>(len_product), "%s", code.c_str());
}

void scan_dir(const char* dir, GtkTreeStore* store, GtkTreeIter* par_iter, int depth) {
    if (depth > 0 || !dir || !store) return;
    std::vector<std::string> names;
    if (!flash::listImageFolder(dir, names)) {
        std::printf("opendir failure: (%s)\n", dir);
        return;
    }
    for (const std::string& name : names) {
        GtkTreeIter iter;
        gtk_tree_store_append(store, &iter, par_iter);
        gtk_tree_store_set(store, &iter, 0, name.c_str(), -1);
    }
}

void on_treeview_product_cursor_changed(GtkTreeView* treeview, gpointer) {
    GtkWidget* widget = GTK_WIDGET(treeview);
    GtkLabel* prod = GTK_LABEL(lookup_widget(widget, "label_prod"));
    GtkLabel* ver = GTK_LABEL(lookup_widget(widget, "label_ver"));
    GtkLabel* file = GTK_LABEL(lookup_widget(widget, "label_file"));
    GtkWidget* ok = lookup_widget(widget, "button_ok");
    // Everything is cleared and OK disabled first, so a missing selection or a name that fails the
    // check leaves nothing from the previous row.
    gtk_label_set_text(prod, "");
    gtk_label_set_text(ver, "");
    gtk_label_set_text(file, "");
    gtk_widget_set_sensitive(ok, FALSE);
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(treeview), &model, &iter)) {
        return;
    }
    gchar* name = nullptr;
    gtk_tree_model_get(model, &iter, 0, &name, -1);
    flash::ImageName parsed;
    if (name && flash::parseImageName(name, parsed)) {
        gtk_label_set_text(file, name);
        gtk_label_set_text(prod, parsed.product.c_str());
        gtk_label_set_text(ver, parsed.version.c_str());
        gtk_widget_set_sensitive(ok, TRUE);
    }
    g_free(name);
}
