// BSTR-like strings: UTF-16, length-prefixed, NUL-terminated, allocated only by SysAlloc* and
// freed only by SysFreeString. A null BSTR counts as the empty string everywhere.
//
// Ownership rules, the same for every interface of the suite: an input string stays the caller's
// (the callee copies what it keeps); every returned string ([out] BSTR*) is a new copy that the
// caller frees; an event's string stays the control's for the duration of the event (a sink copies
// what it keeps).
//
// nvr::Bstr is the RAII holder our code uses; it converts to and from UTF-8 (the text encoding
// inside the suite). Contract: plain values; any thread; SysFreeString(nullptr) is a no-op.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

typedef OLECHAR* BSTR;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: length NULs
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);      // in characters; 0 for null
UINT SysStringByteLen(BSTR bstr);  // in bytes; 0 for null
// Replace *bstr with a new copy of text (freeing the old); TRUE on success.
INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);

namespace nvr {

// New BSTR from UTF-8 text (invalid sequences become U+FFFD). Never null.
BSTR bstrFromUtf8(std::string_view utf8);
// UTF-8 text of a BSTR or of any NUL-terminated UTF-16 string; "" for null.
std::string bstrToUtf8(const OLECHAR* bstr);
// UTF-8 of a BSTR using its stored length (it may hold NULs).
std::string bstrToUtf8Len(BSTR bstr);
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Owns one BSTR (or null).
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8) : str_(bstrFromUtf8(utf8)) {}
    explicit Bstr(const char* utf8) : str_(bstrFromUtf8(utf8 ? utf8 : "")) {}
    explicit Bstr(const OLECHAR* utf16) : str_(utf16 ? SysAllocString(utf16) : nullptr) {}
    Bstr(const Bstr& other)
        : str_(other.str_ ? SysAllocStringLen(other.str_, other.length()) : nullptr) {}
    Bstr(Bstr&& other) noexcept : str_(other.str_) { other.str_ = nullptr; }
    Bstr& operator=(const Bstr& other) {
        if (this != &other)
            reset(other.str_ ? SysAllocStringLen(other.str_, other.length()) : nullptr);
        return *this;
    }
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            reset(other.str_);
            other.str_ = nullptr;
        }
        return *this;
    }
    ~Bstr() { SysFreeString(str_); }

    // Takes ownership of an existing BSTR (for instance one returned through [out] BSTR*).
    static Bstr attach(BSTR owned) {
        Bstr b;
        b.str_ = owned;
        return b;
    }
    BSTR detach() {
        BSTR s = str_;
        str_ = nullptr;
        return s;
    }
    void reset(BSTR owned = nullptr) {
        if (owned != str_) SysFreeString(str_);
        str_ = owned;
    }
    // For [out] BSTR* arguments: frees the held string and returns the slot to fill.
    BSTR* out() {
        reset();
        return &str_;
    }
    // A new copy for the caller to own: what a method returns through [out] BSTR*.
    BSTR copy() const { return str_ ? SysAllocStringLen(str_, length()) : nullptr; }

    BSTR get() const { return str_; }
    operator BSTR() const { return str_; }
    UINT length() const { return SysStringLen(str_); }
    bool empty() const { return length() == 0; }
    std::string utf8() const { return bstrToUtf8Len(str_); }

private:
    BSTR str_ = nullptr;
};

}  // namespace nvr
