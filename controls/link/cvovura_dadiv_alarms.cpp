// Alarm channels and alarm notices: the alarm sections of the configuration document (new
// layout) or of the alarm document (old layout).
#include "controls/link/cvovura_dadiv.h"

namespace {

std::string text(BSTR bstr) { return nvr::bstrToUtf8Len(bstr); }

// The attributes a new notice gets after "no", all empty.
constexpr const char* kNoticeAttributes[] = {
    "duration", "mailto1", "mailto2",     "mailto3", "smsto1",  "smsto2", "smsto3", "ftp",
    "mail",     "sms",     "voicedialer", "syserr",  "syswarn", "cam",    "di"};

}  // namespace

// For example, alarmPath("email") gives "kestrelwing\\alarminfo\\email" in the new layout and
// "kestrelwing\\email" in the old one, where the alarm document holds its sections directly under
// the root.
std::string CVovuraDadiv::alarmPath(const char* element) const {
    return std::string(newLayout_ ? "kestrelwing\\alarminfo\\" : "kestrelwing\\") + element;
}

// The type word must match exactly, case included; any other word answers E_FAIL and leaves *pVal
// untouched.
HRESULT CVovuraDadiv::GetAlarm(BSTR type, BSTR attr, BSTR* pVal) {
    const std::string word = text(type);
    if (word == "email")
        GetEmailSetting(attr, pVal);
    else if (word == "ftp")
        GetFtpSetting(attr, pVal);
    else if (word == "sms")
        GetSmsSetting(attr, pVal);
    else if (word == "voicedialer")
        GetVoiceDialerSetting(attr, pVal);
    else
        return E_FAIL;
    return S_OK;
}

// The same four words as GetAlarm are accepted; any other word answers E_FAIL and changes nothing.
HRESULT CVovuraDadiv::SetAlarm(BSTR type, BSTR attr, BSTR value) {
    const std::string word = text(type);
    if (word == "email")
        SetEmailSetting(attr, value);
    else if (word == "ftp")
        SetFtpSetting(attr, value);
    else if (word == "sms")
        SetSmsSetting(attr, value);
    else if (word == "voicedialer")
        SetVoiceDialerSetting(attr, value);
    else
        return E_FAIL;
    return S_OK;
}

HRESULT CVovuraDadiv::GetEmailSetting(BSTR attr, BSTR* pVal) {
    return readSetting(alarmDocument(), alarmPath("email"), 0, text(attr), pVal);
}
HRESULT CVovuraDadiv::SetEmailSetting(BSTR attr, BSTR value) {
    return writeSetting(alarmDocument(), alarmPath("email"), 0, text(attr), text(value));
}
HRESULT CVovuraDadiv::GetFtpSetting(BSTR attr, BSTR* pVal) {
    return readSetting(alarmDocument(), alarmPath("ftp"), 0, text(attr), pVal);
}
HRESULT CVovuraDadiv::SetFtpSetting(BSTR attr, BSTR value) {
    return writeSetting(alarmDocument(), alarmPath("ftp"), 0, text(attr), text(value));
}
HRESULT CVovuraDadiv::GetSmsSetting(BSTR attr, BSTR* pVal) {
    return readSetting(alarmDocument(), alarmPath("sms"), 0, text(attr), pVal);
}
HRESULT CVovuraDadiv::SetSmsSetting(BSTR attr, BSTR value) {
    return writeSetting(alarmDocument(), alarmPath("sms"), 0, text(attr), text(value));
}
HRESULT CVovuraDadiv::GetVoiceDialerSetting(BSTR attr, BSTR* pVal) {
    // The element is "voice_dialer", although the host's type word is "voicedialer".
    return readSetting(alarmDocument(), alarmPath("voice_dialer"), 0, text(attr), pVal);
}
HRESULT CVovuraDadiv::SetVoiceDialerSetting(BSTR attr, BSTR value) {
    return writeSetting(alarmDocument(), alarmPath("voice_dialer"), 0, text(attr), text(value));
}

// Every "alarm" element at the path counts, so an empty or absent list answers 0.
HRESULT CVovuraDadiv::GetAlarmNoticeCount(LONG* pCount) {
    if (!pCount) return E_POINTER;
    *pCount = alarmDocument().Count(alarmPath("alarm").c_str());
    return S_OK;
}

// Notice i carries the number i + 1, so no two notices share a number whatever the recorder
// sent or the host added and removed.
void CVovuraDadiv::renumberNotices() {
    CXmlPathDocument& doc = alarmDocument();
    const std::string path = alarmPath("alarm");
    const int count = doc.Count(path.c_str());
    // For example, after deleting the second of notices numbered 1, 2 and 3, the two that are left
    // carry 1 and 2.
    for (int i = 0; i < count; ++i)
        doc.SetAttrAt(path.c_str(), i, "no", std::to_string(i + 1).c_str());
}

HRESULT CVovuraDadiv::AddAlarmNotice(LONG* pIndex) {
    CXmlPathDocument& doc = alarmDocument();
    const std::string path = alarmPath("alarm");
    // The count is taken before adding, so it is also the zero-based index at which the new notice
    // is addressed.
    const int count = doc.Count(path.c_str());
    if (!doc.AddElement(path.c_str(), "no", std::to_string(count + 1).c_str())) return E_FAIL;
    // The renumbering runs after adding, so the numbering stays consistent with the notices'
    // positions.
    renumberNotices();
    // pIndex is optional. With two notices already present, the new one is numbered "3" and its
    // index is 2.
    if (pIndex) *pIndex = count;
    // Each of the fifteen attributes is created empty, so the host can read every one of them
    // before it sets any.
    for (const char* attr : kNoticeAttributes) doc.SetAttrAt(path.c_str(), count, attr, "");
    return S_OK;
}

// The index is zero-based, while the "no" attribute counts from 1; the document checks the index.
HRESULT CVovuraDadiv::GetAlarmNotice(LONG index, BSTR attr, BSTR* pVal) {
    return readSetting(alarmDocument(), alarmPath("alarm"), index, text(attr), pVal);
}

HRESULT CVovuraDadiv::SetAlarmNotice(LONG index, BSTR attr, BSTR value) {
    return writeSetting(alarmDocument(), alarmPath("alarm"), index, text(attr), text(value));
}

// When the removal fails, nothing is renumbered and E_FAIL is returned.
HRESULT CVovuraDadiv::DeleteAlarmNotice(LONG index) {
    if (!alarmDocument().RemoveAt(alarmPath("alarm").c_str(), index)) return E_FAIL;
    renumberNotices();
    return S_OK;
}

// Clearing always answers S_OK, even when the list is already empty.
HRESULT CVovuraDadiv::ClearAlarmNotice() {
    CXmlPathDocument& doc = alarmDocument();
    const std::string path = alarmPath("alarm");
    // From the last one down, so that the document's list of them is kept, not rebuilt.
    for (int n = doc.Count(path.c_str()); n > 0; --n) doc.RemoveAt(path.c_str(), n - 1);
    return S_OK;
}
