/*
 * Turns a load or save result code into the message key the setup form shows. Each kind of
 * transfer has its own fixed table of code and key pairs, searched in order, and a default key for
 * any code its table does not list. The keys are English texts that the form's string table
 * translates.
 */
#include "forms/setup/transfer_messages.h"

#include <array>
#include <utility>

#include "controls/link/vovura_dadiv.h"

namespace configdesk {

namespace {

using Entry = std::pair<long, std::string_view>;

// Load codes with a message of their own; LoadFailureMessage gives every other load code its
// fallback.
constexpr std::array<Entry, 6> kLoadMessages{{
    {TransferLoadBusy, "Unknown error occurred!"},
    {TransferConnectFailed, "Unable to connect to the server!"},
    {TransferUnauthorized, "Unauthorized! username or password was invalid!"},
    {TransferLoadFailed, "Unable to load server configuration!"},
    {TransferLoadDenied, "Permission denied!"},
    {TransferLoadDisabled, "The server has disabled the remote setup!"},
}};

// Save codes with a message of their own, including the connect and authorization codes that a
// save shares with a load.
constexpr std::array<Entry, 12> kSaveMessages{{
    {TransferLoadBusy, "Unknown error occurred!"},
    {TransferConnectFailed, "Unable to connect to the server!"},
    {TransferUnauthorized, "Unauthorized! username or password was invalid!"},
    {TransferSaveFailed, "Unable to save server configuration!"},
    {TransferSaveDenied, "Unknow Error!"},
    {TransferSaveDisabled, "The server has disabled the remote setup!"},
    {TransferSaveRefused, "DVR deny to save server configuration!"},
    {TransferSaveWrongType, "The config data type is wrong!"},
    {TransferSaveInSetup, "DVR is in setup status!"},
    {TransferSaveNeedsReboot, "The config data will reboot DVR!"},
    {TransferSaveChanged, "DVR config has been changed!"},
    {TransferSaveNotMonitoring, "DVR isn't in monitor status!"},
}};

// Linear search over a table of at most twelve entries. The first entry with a matching code wins,
// so a code listed twice only ever shows its first text.
template <size_t N>
std::string_view find(const std::array<Entry, N>& table, long code, std::string_view fallback) {
    for (const Entry& e : table)
        if (e.first == code) return e.second;
    return fallback;
}

}  // namespace

std::string_view LoadFailureMessage(long code) {
    // For example, a code missing from kLoadMessages shows the connect-failure key.
    return find(kLoadMessages, code, "Unable to connect to the server!");
}

std::string_view SaveFailureMessage(long code) {
    // A code missing from kSaveMessages gets the same key that TransferSaveDenied maps to.
    return find(kSaveMessages, code, "Unknow Error!");
}

}  // namespace configdesk
