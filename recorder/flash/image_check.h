// Firmware image check: the listing of the image folder, the image name check and the table that
// turns a disk module's model string into the product code that image names start with.
//
// Contract: plain functions without state (scan_dir fills a GTK tree store and so belongs to the
// GUI thread). Folder and file paths are used as given; callers resolve fixed paths under the root
// prefix.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// 1 when str matches the POSIX basic regular expression pattern, else 0 (a pattern that does not
// compile, or a matching error, counts as no match and is printed).
int is_str_match(const char* str, const char* pattern);
// Replaces the model string in product (a buffer of len_product bytes) by its product code, or by
// an empty text when the model is not in the table.
void product_to_num(char* product, int len_product);
// Adds one row per offered entry of dir to store (only with depth 0; subfolders are never read).
void scan_dir(const char* dir, GtkTreeStore* store, GtkTreeIter* par_iter, int depth);

namespace flash {

inline constexpr char kImageFolder[] = "/mnt/cdrom/dom_root";
inline constexpr char kImageNamePattern[] = "\\(^[0-9]\\{7\\}-.\\{4\\}-.\\{6\\}$\\)";
inline constexpr int kProductBufferSize = 32;

struct ImageName {
    std::string product;  // characters 0..6
    std::string version;  // characters 13..18
};

// True when name is a firmware image name; then its product code and version.
bool parseImageName(const std::string& name, ImageName& out);

// The entries of dir that are offered as images, in directory order: every name except "." and
// ".." and those containing ".md5" or ".img". False (and nothing) when dir does not open.
bool listImageFolder(const std::string& dir, std::vector<std::string>& names);

// The product code of a model string ("" when the model is not in the table).
std::string productCode(const std::string& model);

// Reads the model file (first line, at most 31 characters, a final line feed removed) and turns
// it into a product code. False with errno's value in err when the file does not open.
bool readProductCode(const std::string& modelFile, std::string& code, int& err);

}  // namespace flash
