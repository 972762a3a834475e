/*
 * Manages the lifetime of VARIANT values and converts between their types. VariantInit,
 * VariantClear and VariantCopy keep ownership rules: a non-byref VARIANT owns its BSTR or one
 * interface reference, while a byref one owns nothing. VariantChangeType first takes a shallow,
 * byref-free view of the source through deref. Numbers then go through a long double: readNumber
 * or parseNumber produce it, then rounding, a range check and writeNumber store it. Numbers become
 * strings through formatNumber. The Variant to* helpers convert into a temporary and return the
 * caller's fallback on any failure.
 */
#include "platform/com/variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

namespace {

// VT_ERROR counts as an integer because its scode is a 32-bit signed code, so it converts and
// range-checks like VT_I4.
bool isIntegerVt(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
        case VT_ERROR:
            return true;
        default:
            return false;
    }
}

bool isNumericVt(VARTYPE vt) {
    return isIntegerVt(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL;
}

// Gives the inclusive bounds an integer result must fit, and ±FLT_MAX for VT_R4; it returns false
// for VT_R8 and VT_BOOL, so those targets are never range-checked.
bool rangeOf(VARTYPE vt, long double& lo, long double& hi) {
    switch (vt) {
        case VT_I1:
            lo = -128;
            hi = 127;
            return true;
        case VT_UI1:
            lo = 0;
            hi = 255;
            return true;
        case VT_I2:
            lo = -32768;
            hi = 32767;
            return true;
        case VT_UI2:
            lo = 0;
            hi = 65535;
            return true;
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            lo = -2147483648.0L;
            hi = 2147483647.0L;
            return true;
        case VT_UI4:
        case VT_UINT:
            lo = 0;
            hi = 4294967295.0L;
            return true;
        case VT_I8:
            lo = -9223372036854775808.0L;
            hi = 9223372036854775807.0L;
            return true;
        case VT_UI8:
            lo = 0;
            hi = 18446744073709551615.0L;
            return true;
        case VT_R4:
            lo = -std::numeric_limits<float>::max();
            hi = std::numeric_limits<float>::max();
            return true;
        default:
            return false;
    }
}

// A non-owning, non-byref view of src (by-reference values read through).
bool deref(const VARIANT* src, VARIANT& out) {
    // A non-byref source is copied bit for bit without AddRef or BSTR duplication, so out must not
    // be cleared or outlive src.
    if (!(src->vt & VT_BYREF)) {
        out = *src;
        return true;
    }
    VariantInit(&out);
    // A null byref pointer, or a base type not listed below, makes VariantChangeType fail with
    // DISP_E_BADVARTYPE.
    if (!src->byref) return false;
    VARTYPE base = src->vt & VT_TYPEMASK;
    switch (base) {
        case VT_VARIANT:
            // A byref VARIANT is read through recursively, so a pointer to a VARIANT holding a
            // pointer to a long yields a plain VT_I4.
            return deref(src->pvarVal, out);
        case VT_I1:
            out.cVal = *src->pcVal;
            break;
        case VT_UI1:
            out.bVal = *src->pbVal;
            break;
        case VT_I2:
            out.iVal = *src->piVal;
            break;
        case VT_UI2:
            out.uiVal = *src->puiVal;
            break;
        case VT_I4:
            out.lVal = *src->plVal;
            break;
        case VT_UI4:
            out.ulVal = *src->pulVal;
            break;
        case VT_INT:
            out.intVal = *src->pintVal;
            break;
        case VT_UINT:
            out.uintVal = *src->puintVal;
            break;
        case VT_I8:
            out.llVal = *src->pllVal;
            break;
        case VT_UI8:
            out.ullVal = *src->pullVal;
            break;
        case VT_R4:
            out.fltVal = *src->pfltVal;
            break;
        case VT_R8:
            out.dblVal = *src->pdblVal;
            break;
        case VT_BOOL:
            out.boolVal = *src->pboolVal;
            break;
        case VT_ERROR:
            out.scode = *src->pscode;
            break;
        case VT_BSTR:
            out.bstrVal = *src->pbstrVal;
            break;
        case VT_DISPATCH:
            out.pdispVal = *src->ppdispVal;
            break;
        case VT_UNKNOWN:
            out.punkVal = *src->ppunkVal;
            break;
        default:
            return false;
    }
    out.vt = base;
    return true;
}

// Strips spaces, tabs, CR and LF from both ends; an all-whitespace string becomes empty.
std::string trim(std::string s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Only a's characters are lowered, so b must already be lowercase.
bool equalsIgnoreCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// Yields true as -1, to match VARIANT_TRUE; the words true and false are accepted only when
// converting to VT_BOOL.
HRESULT parseNumber(BSTR text, bool forBool, long double& out) {
    std::string s = trim(nvr::bstrToUtf8Len(text));
    if (forBool) {
        if (equalsIgnoreCase(s, "true")) {
            out = -1;
            return S_OK;
        }
        if (equalsIgnoreCase(s, "false")) {
            out = 0;
            return S_OK;
        }
    }
    if (s.empty()) return DISP_E_TYPEMISMATCH;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // std::from_chars rejects a leading '+', so it is skipped here; "+5" parses as 5.
    if (*first == '+') ++first;
    // Integers first, so that 64-bit values keep every digit.
    long long ll = 0;
    auto [p1, e1] = std::from_chars(first, last, ll);
    if (e1 == std::errc() && p1 == last) {
        out = static_cast<long double>(ll);
        return S_OK;
    }
    // Reached for values above LLONG_MAX: "18446744073709551615" overflows long long but fits
    // unsigned long long.
    unsigned long long ull = 0;
    auto [p2, e2] = std::from_chars(first, last, ull);
    if (e2 == std::errc() && p2 == last) {
        out = static_cast<long double>(ull);
        return S_OK;
    }
    double d = 0;
    auto [p3, e3] = std::from_chars(first, last, d);
    // "1e400" overflows a double and reports DISP_E_OVERFLOW; trailing text such as "12abc" leaves
    // p3 short of last and is a type mismatch.
    if (e3 == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (e3 != std::errc() || p3 != last) return DISP_E_TYPEMISMATCH;
    out = d;
    return S_OK;
}

std::string formatNumber(const VARIANT& v, USHORT flags) {
    char buf[64];
    switch (v.vt) {
        case VT_BOOL:
            // VARIANT_ALPHABOOL selects words; without it, true formats as "-1", the numeric value
            // of VARIANT_TRUE.
            if (flags & VARIANT_ALPHABOOL) return v.boolVal ? "True" : "False";
            return v.boolVal ? "-1" : "0";
        case VT_R4: {
            // to_chars without a precision writes the shortest text that reads back to the same
            // float.
            auto r = std::to_chars(buf, buf + sizeof buf, v.fltVal);
            return std::string(buf, r.ptr);
        }
        case VT_R8: {
            auto r = std::to_chars(buf, buf + sizeof buf, v.dblVal);
            return std::string(buf, r.ptr);
        }
        // The unsigned types are formatted directly, because the default path casts to long long
        // and would wrap values above LLONG_MAX.
        case VT_UI8:
            return std::to_string(v.ullVal);
        case VT_UI4:
            return std::to_string(v.ulVal);
        case VT_UINT:
            return std::to_string(v.uintVal);
        default: {
            long double n = 0;
            nvr::detail::readNumber(v, n);
            return std::to_string(static_cast<long long>(n));
        }
    }
}

}  // namespace

void VariantInit(VARIANT* v) {
    if (!v) return;
    // Zeroes the whole union, so any stale pointer in it is discarded without being released.
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // Byref payloads belong to someone else and are never freed here.
    if (!(v->vt & VT_BYREF)) {
        switch (v->vt) {
            case VT_BSTR:
                SysFreeString(v->bstrVal);
                break;
            case VT_DISPATCH:
                if (v->pdispVal) v->pdispVal->Release();
                break;
            case VT_UNKNOWN:
                if (v->punkVal) v->punkVal->Release();
                break;
            default:
                break;
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    // Without this check, clearing dst would free the very BSTR or reference that is about to be
    // copied.
    if (dst == src) return S_OK;
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        switch (src->vt) {
            case VT_BSTR:
                // The length is copied explicitly, so embedded NUL characters survive the copy.
                copy.bstrVal = src->bstrVal
                                   ? SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal))
                                   : nullptr;
                if (src->bstrVal && !copy.bstrVal) return E_OUTOFMEMORY;
                break;
            case VT_DISPATCH:
                if (copy.pdispVal) copy.pdispVal->AddRef();
                break;
            case VT_UNKNOWN:
                if (copy.punkVal) copy.punkVal->AddRef();
                break;
            default:
                break;
        }
    }
    // dst is cleared only after the copy succeeded, so a failed allocation leaves dst unchanged.
    VariantClear(dst);
    *dst = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE vt) {
    if (!dst || !src) return E_INVALIDARG;
    VARIANT in;
    if (!deref(src, in)) return DISP_E_BADVARTYPE;
    VARIANT out;
    VariantInit(&out);
    // Copying an identical type goes through VariantCopy because in is a non-owning view; the copy
    // duplicates the BSTR or AddRefs the interface.
    if (vt == VT_VARIANT || vt == in.vt) {
        HRESULT hr = VariantCopy(&out, &in);
        if (FAILED(hr)) return hr;
    } else if (vt == VT_EMPTY) {
        // stays empty
    } else if (isNumericVt(vt)) {
        long double n = 0;
        if (in.vt == VT_EMPTY) {
            n = 0;
        } else if (in.vt == VT_BSTR) {
            HRESULT hr = parseNumber(in.bstrVal, vt == VT_BOOL, n);
            if (FAILED(hr)) return hr;
        } else if (isNumericVt(in.vt)) {
            nvr::detail::readNumber(in, n);
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        // Integer targets round to nearest under the default rounding mode, ties to even: 2.5
        // becomes 2 and 3.5 becomes 4. The range check then sees the rounded value, so 255.6 to
        // VT_UI1 rounds to 256 and overflows.
        if (isIntegerVt(vt)) n = std::nearbyint(n);
        long double lo, hi;
        if (vt != VT_BOOL && rangeOf(vt, lo, hi) && (n < lo || n > hi)) return DISP_E_OVERFLOW;
        nvr::detail::writeNumber(out, vt, n);
    } else if (vt == VT_BSTR) {
        if (in.vt == VT_EMPTY) {
            // An empty source converts to an allocated empty string, not to a null BSTR.
            out.bstrVal = SysAllocStringLen(nullptr, 0);
        } else if (isNumericVt(in.vt)) {
            out.bstrVal = nvr::bstrFromUtf8(formatNumber(in, flags));
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        out.vt = VT_BSTR;
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (in.vt != VT_DISPATCH && in.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        IUnknown* unk = in.vt == VT_DISPATCH ? static_cast<IUnknown*>(in.pdispVal) : in.punkVal;
        void* p = nullptr;
        if (unk) {
            HRESULT hr =
                unk->QueryInterface(vt == VT_DISPATCH ? IDispatch::iid : IUnknown::iid, &p);
            if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        }
        out.vt = vt;
        out.byref = p;
    } else {
        return DISP_E_BADVARTYPE;
    }
    // dst is cleared only once out is complete, so converting a variant onto itself works: out
    // already holds its own copy or reference, and a failure leaves dst untouched.
    VariantClear(dst);
    *dst = out;
    return S_OK;
}

namespace nvr {

namespace detail {

// Booleans read as -1 or 0 and an empty variant reads as 0; any non-numeric type returns false and
// leaves out unchanged.
bool readNumber(const VARIANT& v, long double& out) {
    switch (v.vt) {
        case VT_I1:
            out = v.cVal;
            return true;
        case VT_UI1:
            out = v.bVal;
            return true;
        case VT_I2:
            out = v.iVal;
            return true;
        case VT_UI2:
            out = v.uiVal;
            return true;
        case VT_I4:
            out = v.lVal;
            return true;
        case VT_UI4:
            out = v.ulVal;
            return true;
        case VT_INT:
            out = v.intVal;
            return true;
        case VT_UINT:
            out = v.uintVal;
            return true;
        case VT_I8:
            out = static_cast<long double>(v.llVal);
            return true;
        case VT_UI8:
            out = static_cast<long double>(v.ullVal);
            return true;
        case VT_R4:
            out = v.fltVal;
            return true;
        case VT_R8:
            out = v.dblVal;
            return true;
        case VT_BOOL:
            out = v.boolVal;
            return true;
        case VT_ERROR:
            out = v.scode;
            return true;
        case VT_EMPTY:
            out = 0;
            return true;
        default:
            return false;
    }
}

void writeNumber(VARIANT& v, VARTYPE vt, long double n) {
    VariantInit(&v);
    v.vt = vt;
    switch (vt) {
        case VT_I1:
            // Narrowing goes through long long first because converting an out-of-range long
            // double straight to a small integer type is undefined. VariantChangeType has already
            // range-checked n.
            v.cVal = static_cast<CHAR>(static_cast<long long>(n));
            break;
        case VT_UI1:
            v.bVal = static_cast<BYTE>(static_cast<long long>(n));
            break;
        case VT_I2:
            v.iVal = static_cast<SHORT>(static_cast<long long>(n));
            break;
        case VT_UI2:
            v.uiVal = static_cast<USHORT>(static_cast<long long>(n));
            break;
        case VT_I4:
            v.lVal = static_cast<LONG>(static_cast<long long>(n));
            break;
        case VT_UI4:
            v.ulVal = static_cast<ULONG>(static_cast<long long>(n));
            break;
        case VT_INT:
            v.intVal = static_cast<INT>(static_cast<long long>(n));
            break;
        case VT_UINT:
            v.uintVal = static_cast<UINT>(static_cast<long long>(n));
            break;
        case VT_I8:
            v.llVal = static_cast<LONGLONG>(n);
            break;
        case VT_UI8:
            v.ullVal = static_cast<ULONGLONG>(n);
            break;
        case VT_R4:
            v.fltVal = static_cast<FLOAT>(n);
            break;
        case VT_R8:
            v.dblVal = static_cast<DOUBLE>(n);
            break;
        case VT_BOOL:
            v.boolVal = n != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_ERROR:
            v.scode = static_cast<SCODE>(static_cast<long long>(n));
            break;
        // An unsupported target type leaves v empty rather than half-written.
        default:
            v.vt = VT_EMPTY;
            break;
    }
}

HRESULT convertInto(const VARIANT* src, VARTYPE vt, Variant& storage) {
    // Clearing first releases whatever storage held before; flag 0 means booleans become "-1" or
    // "0" when converted to strings.
    storage.clear();
    return VariantChangeType(&storage, src, 0, vt);
}

}  // namespace detail

// The Variant takes its own reference; clearing it releases that reference.
Variant::Variant(IDispatch* p) {
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = p;
    if (p) p->AddRef();
}

Variant::Variant(IUnknown* p) {
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = p;
    if (p) p->AddRef();
}

// Values round and range-check as VT_I4: "3.7" gives 4, while "abc" or 3e9 returns fallback.
int32_t Variant::toInt(int32_t fallback) const {
    Variant v;
    if (FAILED(VariantChangeType(&v, this, 0, VT_I4))) return fallback;
    return v.lVal;
}

double Variant::toDouble(double fallback) const {
    Variant v;
    if (FAILED(VariantChangeType(&v, this, 0, VT_R8))) return fallback;
    return v.dblVal;
}

// Any non-zero number gives true, and so does the text "TRUE" in any letter case.
bool Variant::toBool(bool fallback) const {
    Variant v;
    if (FAILED(VariantChangeType(&v, this, 0, VT_BOOL))) return fallback;
    return v.boolVal != 0;
}

std::string Variant::toUtf8(std::string_view fallback) const {
    Variant v;
    // VARIANT_ALPHABOOL makes booleans read as "True" or "False"; interface values cannot become
    // strings and return fallback.
    if (FAILED(VariantChangeType(&v, this, VARIANT_ALPHABOOL, VT_BSTR)))
        return std::string(fallback);
    return bstrToUtf8Len(v.bstrVal);
}

}  // namespace nvr
