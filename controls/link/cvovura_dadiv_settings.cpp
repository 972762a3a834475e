// Cameras, inputs and outputs; device, time and network settings: attributes of the
// configuration document, by a type word and an attribute name.
#include <array>
#include <cstring>
#include <string_view>

#include "controls/link/cvovura_dadiv.h"

namespace {

std::string text(BSTR bstr) { return nvr::bstrToUtf8Len(bstr); }

// Camera attributes that the old configuration layout does not carry.
bool missingInOldLayout(const std::string& attr) {
    // In the old layout, GetCam answers these names with empty text and SetCam accepts them
    // without storing anything.
    static constexpr std::array<std::string_view, 6> kNames = {
        "motion", "di", "event_rec_mode", "event_high_frate", "event_low_frate", "save_disk_space"};
    for (std::string_view name : kNames)
        if (attr == name) return true;
    return false;
}

// The number of a text's leading decimal digits; 0 when there are none.
LONG leadingDigits(const char* text) {
    // Digits are read only while the value is below 1000000000. Examples: "12abc" gives 12, "abc"
    // gives 0 and "-4" gives 0, because the sign is not a digit.
    long long value = 0;
    for (; *text >= '0' && *text <= '9' && value < 1000000000; ++text)
        value = value * 10 + (*text - '0');
    return static_cast<LONG>(value);
}

// Attributes that the current layout or API version lacks read as empty text with S_OK, not as a
// failure.
HRESULT answerEmpty(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nvr::bstrFromUtf8("");
    return S_OK;
}

// The host's names map to the stored names: playback_volume to sound, live_volume to mic,
// monitor_sound to live. Any other name passes through unchanged.
std::string audioAlias(const std::string& attr) {
    if (attr == "playback_volume") return "sound";
    if (attr == "live_volume") return "mic";
    if (attr == "monitor_sound") return "live";
    return attr;
}

// The host sees a mode's position in this table, not its text; for example, a stored "pal-b" reads
// as "3". The order is therefore part of the interface.
constexpr std::array<const char*, 10> kTvout = {"disable", "ntsc-j", "ntsc-m", "pal-b", "pal-d",
                                                "pal-g",   "pal-h",  "pal-i",  "pal-m", "pal-n"};
// A stored "25" reads as "3". SetWatchdogSetting writes back the entry at the position it is
// given.
constexpr std::array<const char*, 11> kWatchdog = {"0",  "15", "20", "25", "30", "35",
                                                   "40", "45", "50", "55", "60"};

// The index of text in a table, or -1.
template <size_t N>
int indexIn(const std::array<const char*, N>& table, const char* text) {
    // The comparison is exact and case-sensitive, and the first match wins.
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(table[i], text) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace

// For example, dvrPath("cam") gives "kestrelwing\\dvrinfo\\cam" in the new layout and
// "kestrelwing\\cam" in the old one.
std::string CVovuraDadiv::dvrPath(const char* element) const {
    return std::string(newLayout_ ? "kestrelwing\\dvrinfo\\" : "kestrelwing\\") + element;
}

// The document answers null when it has nothing at that path, index and attribute; the result is
// then E_FAIL and *pVal is not written. On success the caller owns the new BSTR, as usual for an
// out BSTR.
HRESULT CVovuraDadiv::readSetting(CXmlPathDocument& doc, const std::string& path, int index,
                                  const std::string& attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const char* value = doc.GetAttrAt(path.c_str(), index, attr.c_str());
    if (!value) return E_FAIL;
    *pVal = nvr::bstrFromUtf8(value);
    return S_OK;
}

// No pointer check is needed because only strings are passed; the document's refusal becomes
// E_FAIL.
HRESULT CVovuraDadiv::writeSetting(CXmlPathDocument& doc, const std::string& path, int index,
                                   const std::string& attr, const std::string& value) {
    return doc.SetAttrAt(path.c_str(), index, attr.c_str(), value.c_str()) ? S_OK : E_FAIL;
}

// ---- cameras, inputs and outputs ----

HRESULT CVovuraDadiv::GetCameras(BSTR attr, BSTR* pVal) {
    // The camera model lives in the first "model" element.
    if (!pVal) return E_POINTER;
    return readSetting(configDoc_, dvrPath("model"), 0, text(attr), pVal);
}

HRESULT CVovuraDadiv::GetCam(LONG no, BSTR attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const std::string name = text(attr);
    // This check comes before the read, so in the old layout these names answer empty even though
    // the element exists.
    if (!newLayout_ && missingInOldLayout(name)) return answerEmpty(pVal);
    return readSetting(configDoc_, dvrPath("cam"), no, name, pVal);
}

HRESULT CVovuraDadiv::SetCam(LONG no, BSTR attr, BSTR value) {
    const std::string name = text(attr);
    // In the old layout the write is accepted and dropped, so a host can use one code path for
    // both layouts.
    if (!newLayout_ && missingInOldLayout(name)) return S_OK;
    return writeSetting(configDoc_, dvrPath("cam"), no, name, text(value));
}

// Both attributes are read before either output is written, so a failure leaves both untouched. A
// stored "8" gives 8.
HRESULT CVovuraDadiv::GetDIDO(LONG* pDI, LONG* pDO) {
    if (!pDI || !pDO) return E_POINTER;
    const std::string path = dvrPath("dido");
    const char* di = configDoc_.GetAttr(path.c_str(), "di");
    if (!di) return E_FAIL;
    const char* dout = configDoc_.GetAttr(path.c_str(), "do");
    if (!dout) return E_FAIL;
    *pDI = leadingDigits(di);
    *pDO = leadingDigits(dout);
    return S_OK;
}

HRESULT CVovuraDadiv::SetDIDO(LONG DI, LONG DO) {
    // Only the counts 0, 4, 8, 12 and 16 are accepted; anything else answers E_INVALIDARG before
    // the document changes.
    auto allowed = [](LONG n) { return n == 0 || n == 4 || n == 8 || n == 12 || n == 16; };
    if (!allowed(DI) || !allowed(DO)) return E_INVALIDARG;
    const std::string path = dvrPath("dido");
    if (!configDoc_.SetAttr(path.c_str(), "di", std::to_string(DI).c_str())) return E_FAIL;
    // When this write fails, the "di" value written just before it stays in place.
    if (!configDoc_.SetAttr(path.c_str(), "do", std::to_string(DO).c_str())) return E_FAIL;
    return S_OK;
}

HRESULT CVovuraDadiv::GetDI(LONG no, BSTR attr, BSTR* pVal) {
    return readSetting(configDoc_, dvrPath("di"), no, text(attr), pVal);
}

HRESULT CVovuraDadiv::SetDI(LONG no, BSTR attr, BSTR value) {
    return writeSetting(configDoc_, dvrPath("di"), no, text(attr), text(value));
}

HRESULT CVovuraDadiv::GetDO(LONG no, BSTR attr, BSTR* pVal) {
    return readSetting(configDoc_, dvrPath("do"), no, text(attr), pVal);
}

HRESULT CVovuraDadiv::SetDO(LONG no, BSTR attr, BSTR value) {
    return writeSetting(configDoc_, dvrPath("do"), no, text(attr), text(value));
}

// ---- type dispatch ----

HRESULT CVovuraDadiv::GetDeviceInfo(BSTR type, LONG no, BSTR attr, BSTR* pVal) {
    // The number is used only for "audio"; the other words read their group's single element.
    const std::string word = text(type);
    if (word == "audio")
        GetAudioSetting(no, attr, pVal);
    else if (word == "tvout")
        GetTvoutSetting(attr, pVal);
    else if (word == "watchdog")
        GetWatchdogSetting(attr, pVal);
    else if (word == "comport")
        GetComportSetting(attr, pVal);
    else
        return E_FAIL;
    return S_OK;
}

HRESULT CVovuraDadiv::SetDeviceInfo(BSTR type, LONG no, BSTR attr, BSTR value) {
    // Only audio and watchdog can be written; tvout and comport are read-only here.
    const std::string word = text(type);
    if (word == "audio")
        SetAudioSetting(no, attr, value);
    else if (word == "watchdog")
        SetWatchdogSetting(attr, value);
    else
        return E_FAIL;
    return S_OK;
}

HRESULT CVovuraDadiv::GetNetworkService(BSTR type, BSTR attr, BSTR* pVal) {
    const std::string word = text(type);
    if (word == "rmapi")
        GetRmapiSetting(attr, pVal);
    else if (word == "samba")
        GetSambaSetting(attr, pVal);
    else
        return E_FAIL;
    return S_OK;
}

HRESULT CVovuraDadiv::SetNetworkService(BSTR type, BSTR attr, BSTR value) {
    const std::string word = text(type);
    if (word == "rmapi")
        SetRmapiSetting(attr, value);
    else if (word == "samba")
        SetSambaSetting(attr, value);
    else
        return E_FAIL;
    return S_OK;
}

HRESULT CVovuraDadiv::GetTimeInfo(BSTR type, BSTR attr, BSTR* pVal) {
    const std::string word = text(type);
    if (word == "timezone")
        GetTimezoneSetting(attr, pVal);
    else if (word == "datetime")
        GetDatetimeSetting(attr, pVal);
    else
        return E_FAIL;
    return S_OK;
}

HRESULT CVovuraDadiv::GetNetworkInterface(BSTR type, BSTR attr, BSTR* pVal) {
    // The word "ipaddress" selects the "net" element under dvr_status\\network.
    const std::string word = text(type);
    if (word == "ipaddress")
        GetNetSetting(attr, pVal);
    else if (word == "ddns")
        GetDdnsSetting(attr, pVal);
    else if (word == "pppoe")
        GetPppoeSetting(attr, pVal);
    else
        return E_FAIL;
    return S_OK;
}

// ---- section accessors ----

HRESULT CVovuraDadiv::GetAudioSetting(LONG no, BSTR attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    if (no < 1) return E_FAIL;  // devices count from 1
    // Devices count from 1 for the host, so no = 1 addresses index 0.
    return readSetting(configDoc_, dvrPath("audio\\device"), no - 1, audioAlias(text(attr)), pVal);
}

HRESULT CVovuraDadiv::SetAudioSetting(LONG no, BSTR attr, BSTR value) {
    if (no < 1) return E_FAIL;
    return writeSetting(configDoc_, dvrPath("audio\\device"), no - 1, audioAlias(text(attr)),
                        text(value));
}

HRESULT CVovuraDadiv::GetTvoutSetting(BSTR attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const char* stored = configDoc_.GetAttr(dvrPath("tvout").c_str(), text(attr).c_str());
    if (!stored) return E_FAIL;
    // A stored mode that is not in the table answers E_FAIL rather than a position.
    const int index = indexIn(kTvout, stored);
    if (index < 0) return E_FAIL;
    *pVal = nvr::bstrFromUtf8(std::to_string(index));
    return S_OK;
}

HRESULT CVovuraDadiv::GetWatchdogSetting(BSTR attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const char* stored = configDoc_.GetAttr(dvrPath("watchdog").c_str(), text(attr).c_str());
    if (!stored) return E_FAIL;
    const int index = indexIn(kWatchdog, stored);
    if (index < 0) return E_FAIL;
    *pVal = nvr::bstrFromUtf8(std::to_string(index));
    return S_OK;
}

HRESULT CVovuraDadiv::SetWatchdogSetting(BSTR attr, BSTR value) {
    const std::string given = text(value);
    // Exactly one digit from "0" to "9" selects that entry, so "3" writes "25". Anything else,
    // such as "10" or an empty text, selects entry 10, which is "60".
    const int index = given.size() == 1 && given[0] >= '0' && given[0] <= '9' ? given[0] - '0' : 10;
    return writeSetting(configDoc_, dvrPath("watchdog"), 0, text(attr), kWatchdog[index]);
}

HRESULT CVovuraDadiv::GetComportSetting(BSTR attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const std::string name = text(attr);
    // The old layout has no raidbox attribute, so it reads as empty text.
    if (!newLayout_ && name == "raidbox") return answerEmpty(pVal);
    return readSetting(configDoc_, dvrPath("comport"), 0, name, pVal);
}

HRESULT CVovuraDadiv::GetRmapiSetting(BSTR attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    const std::string name = text(attr);
    // monitor_framerate reads as empty unless the layout is new and the API version is 131 or
    // higher.
    if (name == "monitor_framerate" && (!newLayout_ || apiVersion_ < 131)) return answerEmpty(pVal);
    return readSetting(configDoc_, dvrPath("rmapi"), 0, name, pVal);
}

HRESULT CVovuraDadiv::SetRmapiSetting(BSTR attr, BSTR value) {
    const std::string name = text(attr);
    if (name == "setup") return E_FAIL;  // the recorder's own switch for remote setup
    // In the old layout a monitor_framerate write is accepted and dropped, as SetCam does with its
    // missing names.
    if (!newLayout_ && name == "monitor_framerate") return S_OK;
    return writeSetting(configDoc_, dvrPath("rmapi"), 0, name, text(value));
}

HRESULT CVovuraDadiv::GetSambaSetting(BSTR attr, BSTR* pVal) {
    return readSetting(configDoc_, dvrPath("samba"), 0, text(attr), pVal);
}

HRESULT CVovuraDadiv::SetSambaSetting(BSTR attr, BSTR value) {
    return writeSetting(configDoc_, dvrPath("samba"), 0, text(attr), text(value));
}

HRESULT CVovuraDadiv::GetTimezoneSetting(BSTR attr, BSTR* pVal) {
    return readSetting(configDoc_, dvrPath("timezone"), 0, text(attr), pVal);
}

HRESULT CVovuraDadiv::GetDatetimeSetting(BSTR attr, BSTR* pVal) {
    return readSetting(configDoc_, dvrPath("datetime"), 0, text(attr), pVal);
}

HRESULT CVovuraDadiv::GetNetSetting(BSTR attr, BSTR* pVal) {
    return readSetting(configDoc_, dvrPath("dvr_status\\network\\net"), 0, text(attr), pVal);
}

HRESULT CVovuraDadiv::GetDdnsSetting(BSTR attr, BSTR* pVal) {
    return readSetting(configDoc_, dvrPath("ddns"), 0, text(attr), pVal);
}

HRESULT CVovuraDadiv::GetPppoeSetting(BSTR attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    // Before API version 131 PPPoE reads as empty. From 131 on, the path is fixed in the new
    // layout's form rather than built by dvrPath.
    if (apiVersion_ < 131) return answerEmpty(pVal);
    return readSetting(configDoc_, "kestrelwing\\dvrinfo\\dvr_status\\network\\pppoe", 0,
                       text(attr), pVal);
}
