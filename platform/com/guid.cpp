/*
 * Formats GUIDs as braced upper-case text and provides the Win32 UTF-16 conversions on top of
 * parseGuid. The conversions accept only the braced form, even though parseGuid also takes
 * braceless text.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/com/bstr.h"

namespace nvr {

std::string guidToString(const GUID& g) {
    // 38 characters plus the terminator fit in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

}  // namespace nvr

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
    std::string s = nvr::guidToString(guid);
    // The buffer needs 39 characters. With cchMax 38 nothing is written and 0 is returned.
    if (!buffer || cchMax < static_cast<int>(s.size()) + 1) return 0;
    for (size_t i = 0; i < s.size(); ++i) buffer[i] = static_cast<OLECHAR>(s[i]);
    buffer[s.size()] = 0;
    return static_cast<int>(s.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid) return E_INVALIDARG;
    auto g = nvr::parseGuid(nvr::bstrToUtf8(text));
    // Text without the leading brace is rejected here, even when parseGuid accepted it.
    if (!g || !text || text[0] != u'{') return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!iid) return E_INVALIDARG;
    auto g = nvr::parseGuid(nvr::bstrToUtf8(text));
    if (!g || !text || text[0] != u'{') return E_INVALIDARG;
    *iid = *g;
    return S_OK;
}
