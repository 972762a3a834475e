// Fuzz target: a posted recorder section applied by the remote set handler to a defaulted record.
// Whether it was taken or repaired, the record then passes the check.
#include <cstring>
#include <memory>

#include "recorder/config/fuzz/scratch_file.h"
#include "recorder/config/rmapi_conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool rooted = setenv("NVR_ROOT", kwfuzz::scratchFolder().c_str(), 1) == 0;
    kwfuzz::require(rooted, "cannot set NVR_ROOT");
    std::string in = kwfuzz::writeInput("posted.xml", data, size);
    auto rs = std::make_unique<RMAPI_RSCONF>();
    std::memset(rs.get(), 0, sizeof *rs);
    kwconf_load_default(&rs->kwcnf);
    kwconf_check(&rs->kwcnf, 16);
    rmapi_rsconf_set(rs.get(), in.c_str(), RMAPI_RSCONF_DVR);
    kwfuzz::require(kwconf_check(&rs->kwcnf, 16) == 0, "the check did not settle");
    return 0;
}
