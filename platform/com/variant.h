// A small VARIANT: the tagged value that dispatch calls and events carry. Only the types the
// system's interfaces use are converted (integers, R4/R8, BOOL, BSTR, IUnknown/IDispatch, ERROR,
// and by-reference forms of these); others are carried but not converted (DISP_E_BADVARTYPE /
// DISP_E_TYPEMISMATCH).
//
// Ownership: a VARIANT owns its BSTR and holds one reference on its interface pointer, unless it
// is VT_BYREF. VariantClear frees them. nvr::Variant is the RAII holder. Conversions between text
// and numbers use the "C" locale whatever the process locale. Contract: plain values, any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/hresult.h"
#include "platform/com/bstr.h"

struct IUnknown;
struct IDispatch;

typedef uint16_t VARTYPE;
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_USERDEFINED = 29,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

typedef SHORT VARIANT_BOOL;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        void* byref;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};
typedef VARIANT VARIANTARG;

inline constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x2;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
// dst is cleared first; BSTRs are duplicated and interface pointers AddRef'd.
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// dst (may equal src) becomes src converted to vt. BSTR <-> numbers in the "C" locale; BSTR ->
// BOOL accepts "true"/"false" (any case) and numbers; BOOL -> BSTR gives "True"/"False" with
// VARIANT_ALPHABOOL, else "-1"/"0". A by-reference src is read through. DISP_E_TYPEMISMATCH for
// text that is not a number, DISP_E_OVERFLOW for a value out of range.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE vt);

namespace nvr {

// Owning VARIANT. Constructors pick the natural VARTYPE: int32 VT_I4, uint32 VT_UI4, int16 VT_I2,
// double VT_R8, float VT_R4, bool VT_BOOL, text VT_BSTR (a copy), IDispatch*/IUnknown* AddRef'd.
class Variant : public VARIANT {
public:
    Variant() { VariantInit(this); }
    Variant(const VARIANT& v) {  // NOLINT: copies
        VariantInit(this);
        VariantCopy(this, &v);
    }
    Variant(const Variant& v) : Variant(static_cast<const VARIANT&>(v)) {}
    Variant(Variant&& v) noexcept {
        *static_cast<VARIANT*>(this) = v;
        VariantInit(&v);
    }
    Variant& operator=(const Variant& v) {
        if (this != &v) VariantCopy(this, &v);
        return *this;
    }
    Variant& operator=(Variant&& v) noexcept {
        if (this != &v) {
            VariantClear(this);
            *static_cast<VARIANT*>(this) = v;
            VariantInit(&v);
        }
        return *this;
    }
    ~Variant() { VariantClear(this); }

    Variant(int32_t x) { set(VT_I4).lVal = x; }                                      // NOLINT
    Variant(uint32_t x) { set(VT_UI4).ulVal = x; }                                   // NOLINT
    Variant(int16_t x) { set(VT_I2).iVal = x; }                                      // NOLINT
    Variant(uint8_t x) { set(VT_UI1).bVal = x; }                                     // NOLINT
    Variant(int64_t x) { set(VT_I8).llVal = x; }                                     // NOLINT
    Variant(double x) { set(VT_R8).dblVal = x; }                                     // NOLINT
    Variant(float x) { set(VT_R4).fltVal = x; }                                      // NOLINT
    Variant(bool x) { set(VT_BOOL).boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; }     // NOLINT
    Variant(std::string_view utf8) { set(VT_BSTR).bstrVal = bstrFromUtf8(utf8); }    // NOLINT
    Variant(const char* utf8) : Variant(std::string_view(utf8 ? utf8 : "")) {}       // NOLINT
    Variant(const std::string& utf8) : Variant(std::string_view(utf8)) {}            // NOLINT
    Variant(const OLECHAR* utf16) { set(VT_BSTR).bstrVal = SysAllocString(utf16); }  // NOLINT
    Variant(IDispatch* p);                                                           // NOLINT
    Variant(IUnknown* p);                                                            // NOLINT

    // A VT_ERROR value (scode), for instance DISP_E_PARAMNOTFOUND for an omitted argument.
    static Variant error(SCODE code) {
        Variant v;
        v.vt = VT_ERROR;
        v.scode = code;
        return v;
    }
    // A by-reference VARIANT pointing at caller storage (not owned): VT_BYREF | vt.
    static Variant byRef(VARTYPE type, void* target) {
        Variant v;
        v.vt = static_cast<VARTYPE>(VT_BYREF | type);
        v.byref = target;
        return v;
    }

    void clear() { VariantClear(this); }
    // Converts in place; the HRESULT of VariantChangeType.
    HRESULT changeType(VARTYPE type, USHORT flags = 0) {
        return VariantChangeType(this, this, flags, type);
    }
    // Converted copies; fallback when not convertible.
    int32_t toInt(int32_t fallback = 0) const;
    double toDouble(double fallback = 0) const;
    bool toBool(bool fallback = false) const;
    std::string toUtf8(std::string_view fallback = {}) const;

private:
    VARIANT& set(VARTYPE type) {
        VariantInit(this);
        vt = type;
        return *this;
    }
};

}  // namespace nvr
