// Users and their camera rights: the user elements of the configuration document (new layout)
// or of the user document (old layout).
#include <cstring>

#include "controls/link/cvovura_dadiv.h"

namespace {

// Each camera takes two hexadecimal digits of "perm", so 16 cameras give 32 characters.
constexpr int kCameras = 16;
constexpr size_t kPermLength = 2 * kCameras;

std::string text(BSTR bstr) { return nvr::bstrToUtf8Len(bstr); }

// The bit of a camera-rights pseudo-attribute, or 0 for any other name.
int rightsMask(const std::string& attr) {
    // These are the bits that EncodeCameraRights sets, so each pseudo-attribute selects one bit of
    // every camera's byte.
    if (attr == "perm_monitor") return 0x80;
    if (attr == "perm_playback") return 0x40;
    if (attr == "perm_ptz") return 0x20;
    return 0;
}

// One right of every camera from a stored "perm": 16 "0"/"1" characters; false when the text
// is not 32 characters or a high digit is not an upper-case hexadecimal digit.
bool decodeRights(const char* perm, int mask, std::string& out) {
    // Only each camera's high digit is read; the low one is skipped. Lower-case digits are
    // refused.
    if (std::strlen(perm) != kPermLength) return false;
    std::string answer(kCameras, '0');
    for (size_t p = 0; p < kPermLength; p += 2) {
        const char c = perm[p];
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return false;
        // Multiplying by 16 rebuilds the byte's high half. For example, "A0" gives 0xA0, which has
        // 0x80 and 0x20 set, so monitor and ptz read "1" and playback reads "0".
        if ((value * 16) & mask) answer[p / 2] = '1';
    }
    out = answer;
    return true;
}

}  // namespace

std::string CVovuraDadiv::userPath() const {
    return newLayout_ ? "kestrelwing\\userinfo\\user" : "kestrelwing\\user";
}

// Each camera's byte is the sum of its rights. Monitor "1", playback "0" and ptz "1" give 0x80 +
// 0x20 = 0xA0, written as "A0". On false, the cameras before the failing one are already written.
bool CVovuraDadiv::EncodeCameraRights(char* perm, const char* monitor, const char* playback,
                                      const char* ptz) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const struct {
        const char* mask;
        int bit;
    } rights[] = {{monitor, 0x80}, {playback, 0x40}, {ptz, 0x20}};
    for (int i = 0; i < kCameras; ++i) {
        int byte = 0;
        for (const auto& right : rights) {
            // A short string fails at its terminating zero: nothing past it is read.
            const char c = right.mask[i];
            if (c == '1')
                byte += right.bit;
            else if (c != '0')
                return false;
        }
        // Upper-case digits are used, which decodeRights requires; the low digit is always "0"
        // because the three bits lie in the high half.
        perm[2 * i] = kHex[byte >> 4];
        perm[2 * i + 1] = kHex[byte & 0xF];
    }
    return true;
}

HRESULT CVovuraDadiv::AddUser(BSTR name, BSTR passwd, LONG type, LONG DialIn, LONG Playback,
                              LONG Expire, LONG Day, BSTR RemoteMonitor, BSTR RemotePlayback,
                              BSTR RemotePTZ, LONG RemoteControl) {
    auto flag = [](LONG v) { return v == 0 || v == 1; };
    // The lengths are counted in BSTR characters before conversion; each mask must be exactly 16
    // characters long.
    if (SysStringLen(name) == 0 || SysStringLen(passwd) == 0) return E_INVALIDARG;
    if (SysStringLen(RemoteMonitor) != kCameras || SysStringLen(RemotePlayback) != kCameras ||
        SysStringLen(RemotePTZ) != kCameras)
        return E_INVALIDARG;
    // Day and RemoteControl are not checked. yesNo writes "0" for any value other than 1, so
    // RemoteControl = 5 is stored as "0".
    if (!flag(type) || !flag(DialIn) || !flag(Playback) || !flag(Expire)) return E_INVALIDARG;

    const std::string userName = text(name);
    const std::string password = text(passwd);
    const std::string monitor = text(RemoteMonitor);
    const std::string playback = text(RemotePlayback);
    const std::string ptz = text(RemotePTZ);
    char perm[kPermLength + 1];
    std::memset(perm, '0', kPermLength);
    perm[kPermLength] = 0;
    if (!EncodeCameraRights(perm, monitor.c_str(), playback.c_str(), ptz.c_str()))
        return E_INVALIDARG;

    CXmlPathDocument& doc = userDocument();
    const std::string path = userPath();
    // A name that already exists answers E_FAIL and adds nothing.
    if (doc.IndexOf(path.c_str(), "name", userName.c_str()) >= 0) return E_FAIL;
    if (!doc.AddElement(path.c_str(), "name", userName.c_str())) return E_FAIL;
    // The new user's index is looked up again by name rather than assumed from its position.
    const int index = doc.IndexOf(path.c_str(), "name", userName.c_str());
    auto set = [&](const char* attr, const std::string& value) {
        doc.SetAttrAt(path.c_str(), index, attr, value.c_str());
    };
    auto yesNo = [](LONG v) { return std::string(v == 1 ? "1" : "0"); };
    set("passwd", password);
    set("admin", yesNo(type));
    set("net", "0");
    set("dial", yesNo(DialIn));
    set("play", yesNo(Playback));
    // Expiry and remote output control are written only in the new layout; Day is stored as
    // decimal text.
    if (newLayout_) {
        set("expire_enable", yesNo(Expire));
        set("remote_do_control", yesNo(RemoteControl));
        set("expire_day", std::to_string(Day));
    }
    set("perm", perm);
    return S_OK;
}

HRESULT CVovuraDadiv::GetUserCount(LONG* pCount) {
    if (!pCount) return E_POINTER;
    *pCount = userDocument().Count(userPath().c_str());
    return S_OK;
}

bool CVovuraDadiv::userAttribute(int index, const std::string& attr, std::string& out) {
    const std::string path = userPath();
    const int mask = rightsMask(attr);
    // The rights pseudo-attributes all read the stored "perm"; any other name reads the attribute
    // as it is stored.
    const char* stored =
        userDocument().GetAttrAt(path.c_str(), index, mask ? "perm" : attr.c_str());
    if (!stored) return false;
    if (mask) return decodeRights(stored, mask, out);
    out = stored;
    return true;
}

HRESULT CVovuraDadiv::GetUserByIndex(LONG no, BSTR attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    std::string value;
    if (!userAttribute(no, text(attr), value)) return E_FAIL;
    *pVal = nvr::bstrFromUtf8(value);
    return S_OK;
}

HRESULT CVovuraDadiv::GetUser(BSTR name, BSTR attr, BSTR* pVal) {
    if (!pVal) return E_POINTER;
    // The name must match exactly; an unknown name answers E_FAIL.
    const int index = userDocument().IndexOf(userPath().c_str(), "name", text(name).c_str());
    if (index < 0) return E_FAIL;
    return GetUserByIndex(index, attr, pVal);
}

HRESULT CVovuraDadiv::SetUser(BSTR name, BSTR attr, BSTR value) {
    const std::string userName = text(name);
    const std::string attrName = text(attr);
    if (userName == "admin" && attrName == "admin") return E_FAIL;  // the admin keeps its type
    CXmlPathDocument& doc = userDocument();
    const std::string path = userPath();
    const int index = doc.IndexOf(path.c_str(), "name", userName.c_str());
    if (index < 0) return E_FAIL;
    // Changing one right rebuilds "perm" from all three masks: the given one, plus the other two
    // decoded from the stored value. Bits outside the three rights are not carried over.
    if (rightsMask(attrName)) {
        std::string masks[3];
        const char* names[3] = {"perm_monitor", "perm_playback", "perm_ptz"};
        for (int i = 0; i < 3; ++i) {
            if (attrName == names[i])
                masks[i] = text(value);
            else if (!userAttribute(index, names[i], masks[i]))
                return E_FAIL;
            // Checking the length before encoding means EncodeCameraRights never reads past a
            // mask.
            if (masks[i].size() != kCameras) return E_FAIL;
        }
        char perm[kPermLength + 1];
        std::memset(perm, '0', kPermLength);
        perm[kPermLength] = 0;
        if (!EncodeCameraRights(perm, masks[0].c_str(), masks[1].c_str(), masks[2].c_str()))
            return E_FAIL;
        return doc.SetAttrAt(path.c_str(), index, "perm", perm) ? S_OK : E_FAIL;
    }
    return doc.SetAttrAt(path.c_str(), index, attrName.c_str(), text(value).c_str()) ? S_OK
                                                                                     : E_FAIL;
}

HRESULT CVovuraDadiv::DeleteUser(BSTR name) {
    const std::string userName = text(name);
    if (userName == "admin") return E_FAIL;  // never deleted
    CXmlPathDocument& doc = userDocument();
    const std::string path = userPath();
    const int index = doc.IndexOf(path.c_str(), "name", userName.c_str());
    if (index < 0) return E_FAIL;
    return doc.RemoveAt(path.c_str(), index) ? S_OK : E_FAIL;
}

HRESULT CVovuraDadiv::ClearUsers() {
    CXmlPathDocument& doc = userDocument();
    const std::string path = userPath();
    const int count = doc.Count(path.c_str());
    // The admin's index is taken before anything is removed. Removing from the end down keeps
    // every lower index valid, so the admin stays where it was found; with no admin, every user is
    // removed.
    const int admin = doc.IndexOf(path.c_str(), "name", "admin");
    for (int i = count - 1; i >= 0; --i)
        if (i != admin) doc.RemoveAt(path.c_str(), i);
    return S_OK;
}
