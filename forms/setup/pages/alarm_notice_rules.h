// The alarm notice page's rules without controls: the list row of a notice, which sources the
// other notices already use, the dialog's two checks, the notice number and the texts a notice
// may hold.
//
// Contract: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/setup/pages/page_values.h"

namespace configdesk {

// What one notice holds as the configuration gives it.
struct AlarmNoticeValues {
    std::string duration, cam, di, syserr, syswarn;
};

// The sources that some notice uses.
struct AlarmSourceFlags {
    Marks16 motion{};
    Marks16 input{};
    bool sysError = false;
    bool sysWarning = false;
};

// A row of the notice list: number, camera and input lists ("1,3,5"), "Y"/"N" twice.
struct AlarmNoticeRow {
    int number = 0;
    std::string cameras, inputs, sysError, sysWarning;
};

// The row of notice index and the sources it adds to flags. Only the first min(length of di,
// inputCount) input characters count.
AlarmNoticeRow AlarmRowFor(int index, const AlarmNoticeValues& notice, int inputCount,
                           AlarmSourceFlags& flags);

// The number the next added notice gets: one above the highest number in the list (1 when it is
// empty), so no two notices share a number even when the list was read out of order.
int NextAlarmNoticeNumber(const std::vector<AlarmNoticeRow>& rows);

// Which source panels the dialog offers disabled: those another notice uses. own are the
// notice's own sources (empty when adding); a source it uses itself stays choosable.
Marks16 UsedByOthers(const Marks16& usedByAny, const Marks16& own);

// The dialog's OK check: the string-table key of the refusal, or empty when the notice is
// accepted. chosenPanels counts marked and enabled panels.
struct AlarmNoticeChoice {
    int chosenPanels = 0;
    bool sysError = false, sysWarning = false;
    bool mail = false, ftp = false, sms = false, voiceDialer = false;
};
std::string AlarmNoticeRefusal(const AlarmNoticeChoice& choice);
inline constexpr const char* kNoSourceKey = "Select Source Event";
inline constexpr const char* kNoActionKey = "Select Action EMAIL, FTP,  SMS or Voice Dialer";

// A notice's mail address or SMS number as it may be stored: the mail boxes' filter and 50
// characters for "mailtoN", digits and '+' and 200 characters for "smstoN"; other attributes are
// returned unchanged. Applied to what the recorder gives as well as to what is typed.
std::string FilterNoticeText(std::string_view attribute, std::string_view value);

// The duration kept within 1 to 1440 minutes (a text without digits counts as 1).
std::string NoticeDuration(std::string_view text);

// The SMS baud rate items: three for ApiVersion 130 and below, eleven above.
std::vector<std::string> SmsBaudItems(int apiVersion);

}  // namespace configdesk
