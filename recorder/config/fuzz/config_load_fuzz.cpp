// Fuzz target: a configuration file loaded (with its check), saved and loaded again. Whatever the
// file held, the saved file reads back whole and its check repairs nothing.
#include <cstdlib>
#include <memory>

#include "recorder/config/fuzz/scratch_file.h"
#include "recorder/config/kwconf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The library's fixed files resolve under the scratch folder, where there are none.
    static const bool rooted = setenv("NVR_ROOT", kwfuzz::scratchFolder().c_str(), 1) == 0;
    kwfuzz::require(rooted, "cannot set NVR_ROOT");
    std::string in = kwfuzz::writeInput("kestrelwing.xml", data, size);
    auto record = std::make_unique<KWCONF>();
    int loaded = kwconf_load(record.get(), nullptr, in.c_str());
    if (loaded != 0 && loaded != KWCONF_ERR_DVR) return 0;  // not a configuration file
    std::string out = kwfuzz::scratchFolder() + "/saved.xml";
    kwfuzz::require(kwconf_save(record.get(), out.c_str()) == 0, "the save failed");
    auto back = std::make_unique<KWCONF>();
    kwfuzz::require(kwconf_load(back.get(), nullptr, out.c_str()) == 0,
                    "the saved file does not load without repairs");
    return 0;
}
