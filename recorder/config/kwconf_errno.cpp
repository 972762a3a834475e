// Module-wide error code and message table.
#include "recorder/config/kwconf_errno.h"

#include <atomic>

namespace {

// Starts at 0 and keeps the last stored code; relaxed ordering keeps only the value itself whole
// and orders no other memory around it.
std::atomic<int> cnferrno{0};

// cnf_errlist: the texts of the codes 100 to 114.
const char* const cnf_errlist[15] = {
    "file reading error",       "file writing error",
    "xml head error",           "xml reading error, reload last configuration",
    "xml parsed error",         "reboot system failed",
    "user configuration error", "alarm configuration error",
    "dvr configuration error",  "camera format dismatched",
    "dio format dismatched",    "system format dismatched",
    "audio format dismatched",  "split format dismatched",
    "screen format dismatched",
};

}  // namespace

extern "C" void conf_seterrno(int errid) { cnferrno.store(errid, std::memory_order_relaxed); }

extern "C" int conf_geterrno(void) { return cnferrno.load(std::memory_order_relaxed); }

// Codes 100 to 114 map to table indices 0 to 14, so 103 gives index 3; any other code returns a
// static empty text.
extern "C" const char* conf_strerror(int errid) {
    if (errid < 100 || errid > 114) return "";
    return cnf_errlist[errid - 100];
}
