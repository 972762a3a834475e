/*
 * Implements BSTR strings on malloc. Each string is one block holding a 32-bit byte count, the
 * UTF-16 characters and a closing NUL. The BSTR points past the count, so the free and length
 * calls step back sizeof(uint32_t) bytes to reach the block. The nvr helpers convert between UTF-8
 * and UTF-16 through QString and build or read BSTRs with those conversions.
 */
#include "platform/com/bstr.h"

#include <QString>
#include <cstdlib>
#include <cstring>

namespace {

// Layout: [uint32 byte length][UTF-16 characters][NUL]; the BSTR points at the characters.
BSTR allocate(const OLECHAR* text, UINT length) {
    // For length 3: 4 bytes for the count plus 4 * 2 bytes for the characters and the terminator,
    // 12 bytes in all.
    size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block) return nullptr;
    // The stored count is in bytes, not characters, and leaves out the terminator.
    uint32_t byteLength = length * sizeof(OLECHAR);
    std::memcpy(block, &byteLength, sizeof byteLength);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
    if (text) {
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    } else {
        // A null text gives a zero-filled string of the requested length.
        std::memset(chars, 0, length * sizeof(OLECHAR));
    }
    chars[length] = 0;
    return chars;
}

size_t length16(const OLECHAR* s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return allocate(text, static_cast<UINT>(length16(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) { return allocate(text, length); }

void SysFreeString(BSTR bstr) {
    // Frees from the start of the block, which lies just before the byte count.
    if (bstr) std::free(reinterpret_cast<char*>(bstr) - sizeof(uint32_t));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, reinterpret_cast<char*>(bstr) - sizeof(uint32_t), sizeof byteLength);
    return byteLength;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

INT SysReAllocString(BSTR* bstr, const OLECHAR* text) {
    if (!bstr) return FALSE;
    return SysReAllocStringLen(bstr, text, static_cast<UINT>(length16(text)));
}

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
    if (!bstr) return FALSE;
    // The new string is built before the old one is freed, so a failed allocation leaves *bstr
    // unchanged.
    BSTR fresh = allocate(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

namespace nvr {

std::u16string utf8ToUtf16(std::string_view utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<size_t>(s.size()));
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    QByteArray b = QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size())).toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

BSTR bstrFromUtf8(std::string_view utf8) {
    std::u16string w = utf8ToUtf16(utf8);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// Stops at the first NUL, so any characters after an embedded NUL are dropped.
std::string bstrToUtf8(const OLECHAR* bstr) {
    if (!bstr) return {};
    return utf16ToUtf8(std::u16string_view(bstr, length16(bstr)));
}

// Uses the stored byte count, so embedded NULs and the characters after them are kept.
std::string bstrToUtf8Len(BSTR bstr) {
    if (!bstr) return {};
    return utf16ToUtf8(std::u16string_view(bstr, SysStringLen(bstr)));
}

}  // namespace nvr
