/*
 * Builds the alarm notice list rows and the notice dialog's decisions from plain strings. A
 * notice's camera and input texts hold one character per source. AlarmRowFor turns them into
 * "1,3,5" lists and ORs every marked source into a shared AlarmSourceFlags. Calling it for each
 * notice in turn leaves flags holding the sources any notice uses, and UsedByOthers then removes
 * the edited notice's own sources for the dialog.
 */
#include "forms/setup/pages/alarm_notice_rules.h"

#include <algorithm>

#include "forms/setup/input_filters.h"

namespace configdesk {

namespace {

// "1,3,5" for the characters of text that read as 1, over its first limit characters.
std::string NumberList(std::string_view text, int limit, Marks16& flags) {
    std::string list;
    const int n = std::min<int>(static_cast<int>(text.size()), limit);
    for (int i = 0; i < n; ++i) {
        if (LeadingInt(text.substr(static_cast<std::size_t>(i), 1)) != 1) continue;
        if (!list.empty()) list += ',';
        list += std::to_string(i + 1);
        if (i < kSourceCount) flags[static_cast<std::size_t>(i)] = true;
    }
    return list;
}

}  // namespace

AlarmNoticeRow AlarmRowFor(int index, const AlarmNoticeValues& notice, int inputCount,
                           AlarmSourceFlags& flags) {
    AlarmNoticeRow row;
    row.number = index + 1;
    // Both lists go through the same caller-owned flags, so repeated calls accumulate the sources
    // of every notice shown so far.
    row.cameras = NumberList(notice.cam, kSourceCount, flags.motion);
    // A negative input count is clamped to 0, giving an empty list; with inputCount 4, only the
    // first four characters of di are read.
    row.inputs = NumberList(notice.di, std::clamp(inputCount, 0, kSourceCount), flags.input);
    const bool err = LeadingInt(notice.syserr) == 1;
    const bool warn = LeadingInt(notice.syswarn) == 1;
    // ORed, so a later notice without the event does not clear what an earlier notice set.
    flags.sysError = flags.sysError || err;
    flags.sysWarning = flags.sysWarning || warn;
    row.sysError = err ? "Y" : "N";
    row.sysWarning = warn ? "Y" : "N";
    return row;
}

int NextAlarmNoticeNumber(const std::vector<AlarmNoticeRow>& rows) {
    int highest = 0;
    // Going by the highest number rather than the row count keeps numbers unique even when notices
    // were removed from the middle.
    for (const AlarmNoticeRow& row : rows) highest = std::max(highest, row.number);
    return highest + 1;
}

Marks16 UsedByOthers(const Marks16& usedByAny, const Marks16& own) {
    Marks16 others{};
    // Example: usedByAny {1,3} and own {3} give {1}, so panel 3 stays choosable for the notice
    // that owns it.
    for (std::size_t i = 0; i < others.size(); ++i) others[i] = usedByAny[i] && !own[i];
    return others;
}

std::string AlarmNoticeRefusal(const AlarmNoticeChoice& c) {
    // The source check runs first, so a notice that has neither a source nor an action gets the
    // source key.
    if (c.chosenPanels + (c.sysError ? 1 : 0) + (c.sysWarning ? 1 : 0) == 0) return kNoSourceKey;
    if (!(c.mail || c.ftp || c.sms || c.voiceDialer)) return kNoActionKey;
    return {};
}

std::string FilterNoticeText(std::string_view attribute, std::string_view value) {
    std::string text;
    std::size_t limit = 0;
    // Prefix match, so every "mailtoN" uses the first mail box's filter and length, and every
    // "smstoN" the first SMS box's.
    if (attribute.starts_with("mailto")) {
        text = ApplyFilter(InputFilter::OnCheckTypeC, "EDIT_mailto1", value).text;
        limit = static_cast<std::size_t>(FilterMaxLength("EDIT_mailto1"));
    } else if (attribute.starts_with("smsto")) {
        text = ApplyFilter(InputFilter::OnCheckTypeE, "EDIT_smsto1", value).text;
        limit = static_cast<std::size_t>(FilterMaxLength("EDIT_smsto1"));
    } else {
        return std::string(value);
    }
    // Truncation happens after filtering, so the limit counts only the characters the filter kept.
    if (text.size() > limit) text.resize(limit);
    return text;
}

std::string NoticeDuration(std::string_view text) {
    // Example: "2000" gives "1440" and "0" gives "1".
    return std::to_string(std::clamp(LeadingInt(text), 1, 1440));
}

std::vector<std::string> SmsBaudItems(int apiVersion) {
    // ApiVersion 130 is still the short list; 131 gets all eleven rates.
    if (apiVersion <= 130) return {"2400", "4800", "9600"};
    return {"1200",  "2400",   "4800",   "9600",   "19200", "38400",
            "57600", "115200", "230400", "460800", "921600"};
}

}  // namespace configdesk
