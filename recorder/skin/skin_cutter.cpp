/*
 * Runs a whole cut. It checks the three folder arguments, gives each of the seven layouts its own
 * plane and skin record, points each plane at the source folder and its output sub-folder, loads
 * the layouts and images, prints and crops every plane, and finally writes vendor.rc. The records
 * live in PlanePtr and SkinPtr handles, so every return frees them. The order matters: the folders
 * must be copied into a plane before loading, because images are resolved against source_png_path,
 * and the output folders must exist before cropping, because newFileInside needs the parent folder
 * to resolve. Any cut-out or vendor.rc that is not written makes the status 1.
 */
#include "recorder/skin/skin_cutter.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "recorder/skin/qm_ui.h"
#include "recorder/skin/qm_ui_ptr.h"
#include "recorder/skin/skin_crop.h"
#include "recorder/skin/vendor_rc.h"

namespace skin {

namespace {

// The comparison is "longer than", so an argument of exactly OBJECT_STR_LEN characters passes.
constexpr size_t kMaxArgument = OBJECT_STR_LEN;  // longer arguments are refused

struct Argument {
    const char* announce;  // printed before the length check
    const char* too_long;  // printed when the argument is longer than kMaxArgument
};
// Entry i belongs to argv[i+1]; announce takes the argument text and too_long takes the limit.
constexpr Argument kArguments[3] = {
    {"Use input path of xml source files : %s \n",
     "input argument -- path of xml source file string length is larger than OBJECT_STR_LEN:%d\n"},
    {"Use input path of PNG source files : %s \n",
     "input argument -- path of PNG source file string length is larger than OBJECT_STR_LEN:%d\n"},
    {"Use input dest path of cropped PNG source files : %s \n",
     "input argument -- dest path of cropped PNG source file string length is larger than "
     "OBJECT_STR_LEN:%d\n"},
};

void printUsage() {
    std::puts(
        "Usage : ./skin-cutter [path of xml source files] [path of PNG source file] [dest path "
        "of cropped png files]");
    std::puts("You must input the argv[1] -- path of xml source files, ex : ../kw3120/ui-svga/ ");
    std::puts("You must input the argv[2] -- path of PNG source files, ex : ../art/kw3120/888/ ");
    std::puts("You must input the argv[3] -- dest path of cropped png files, ex : ./work/ ");
}

bool isFolder(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    closedir(dir);
    return true;
}

// A folder that exists already is left as it is; one that cannot be made shows later as
// cut-outs that cannot be written.
void makeFolder(const std::string& path) { mkdir(path.c_str(), 0755); }

}  // namespace

int runSkinCutter(int argc, char** argv) {
    // The records are made before the arguments are checked, and the handles free them on every
    // return, including the usage error.
    std::array<PlanePtr, std::size(kLayouts)> planes;
    std::array<SkinPtr, std::size(kLayouts)> skins;
    for (size_t k = 0; k < planes.size(); ++k) {
        planes[k].reset(qm_ui_plane_create());
        skins[k].reset(qm_ui_skin_create());
    }

    if (argc < 4) {
        printUsage();
        std::puts("Program error and exit ");
        return 1;
    }

    // Each folder with "/" appended; the length is checked before anything is kept.
    std::array<std::string, 3> folders;
    for (int i = 0; i < 3; ++i) {
        const char* arg = argv[i + 1];
        std::printf(kArguments[i].announce, arg);
        if (std::strlen(arg) > kMaxArgument) {
            std::printf(kArguments[i].too_long, static_cast<int>(kMaxArgument));
            std::puts("Program error and exit ");
            return 1;
        }
        // The "/" is added even when the argument already ends in one; "out/" becomes "out//",
        // which realpath reduces again, though the stored text is one character longer.
        folders[i] = std::string(arg) + "/";
    }
    for (int i = 0; i < 3; ++i) {
        // The test is whether opendir succeeds, so a folder that exists but cannot be opened is
        // reported as not existing.
        if (!isFolder(folders[i])) {
            std::printf("input argument[%d]  path dir -- %s is not exist\n", i + 1, argv[i + 1]);
            std::puts("Program exit ");
            return 1;
        }
    }
    const std::string& layout_dir = folders[0];
    const std::string& source_dir = folders[1];
    const std::string& output_dir = folders[2];

    for (size_t k = 0; k < planes.size(); ++k) {
        ui_plane* plane = planes[k].get();
        // An empty subfolder sends that plane's cut-outs straight into the output folder.
        std::string dest = output_dir + kLayouts[k].subfolder;
        ui_text_copy(plane->source_png_path, sizeof plane->source_png_path, source_dir.c_str());
        ui_text_copy(plane->dest_path, sizeof plane->dest_path, dest.c_str());
        // The root is the whole output folder, not the plane's sub-folder, so an output name such
        // as "../common/x.png" is accepted, because it still resolves below the output folder.
        ui_text_copy(plane->dest_root, sizeof plane->dest_root, output_dir.c_str());
        // The folder is made before cropping, since cropState rejects any path whose parent folder
        // does not resolve.
        makeFolder(dest);
    }
    for (const char* extra : kExtraFolders) makeFolder(output_dir + extra);
    const std::string vendor_dir = output_dir + "vendor/";

    for (size_t k = 0; k < planes.size(); ++k) {
        std::string layout = layout_dir + kLayouts[k].file;
        // The result is not checked, because the loader returns 0 whenever it returns at all.
        qm_ui_conf_load(planes[k].get(), skins[k].get(), layout.c_str());
        std::printf("xml_source_filename[%d] = %s\n", static_cast<int>(k), layout.c_str());
        // This must come after the layout load, which fills in the file names and alpha flags it
        // reads.
        qm_ui_plane_load_source_files(planes[k].get());
    }

    int failures = 0;
    for (size_t k = 0; k < planes.size(); ++k) {
        qm_ui_skin_print(skins[k].get());
        std::printf("\n");
        qm_ui_plane_print_sources(planes[k].get());
        std::printf("\n");
        // The failures add up over all planes; "crop ui -- ok!!!" is printed whatever the count
        // is.
        failures += qm_ui_plane_crop_all(planes[k].get());
        std::printf("\ncrop ui -- ok!!!\n");
    }

    // The maintenance tool burns whatever the cutter leaves, so anything not written fails the run.
    if (!writeVendorRc(vendor_dir)) ++failures;
    // A single unwritten cut-out or a missing vendor.rc is enough to make the status 1.
    return failures == 0 ? 0 : 1;
}

}  // namespace skin
