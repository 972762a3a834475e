// The message the setup form shows for each result code of a configuration load or save, as a key
// of its string table (the table gives the text in the active language).
#pragma once

#include <string_view>

namespace configdesk {

// The message after a load that did not end in TransferLoadDone.
std::string_view LoadFailureMessage(long code);
// The message after a save that did not end in TransferSaveDone.
std::string_view SaveFailureMessage(long code);

}  // namespace configdesk
