// IDispatch-shaped dispatch by DISPID, and our type library: static tables that name every
// member, its DISPID, kind, parameter names and types, and help strings; the library also carries
// its name, LIBID, version and help string.
//
// A dual interface is a C++ interface deriving from IDispatch plus a TypeInfo whose members bind
// to the interface's virtual methods with nvr::dispatchTo<&I::Method>. DispatchImpl<I, info>
// then implements GetIDsOfNames and Invoke from that table: Invoke maps the DISPPARAMS (reversed
// positional arguments, DISPID_PROPERTYPUT for a put) onto the declared parameters, converts each
// argument to its declared type (VariantChangeType), calls the method and returns its HRESULT
// unchanged (no DISP_E_EXCEPTION wrapping); an [out, retval] parameter becomes *pVarResult.
//
// Event (source) interfaces are TypeInfos of kind TKIND_DISPATCH without bindings; the control
// raises them through a ConnectionPoint (connection_point.h) and a host receives them through an
// EventSink.
//
// ITypeInfo is `const nvr::TypeInfo`: static data of the server that lives as long as the process
// (servers are never unloaded), so nothing is released.
//
// Contract: TypeInfos are immutable after construction (build them in a function-local static);
// dispatch itself adds no locking: Invoke runs the method on the calling thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

typedef LONG DISPID;
typedef DISPID MEMBERID;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_HWND = -515;

inline constexpr WORD DISPATCH_METHOD = 1;
inline constexpr WORD DISPATCH_PROPERTYGET = 2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 8;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

struct DISPPARAMS {
    VARIANTARG* rgvarg;         // arguments in reverse order
    DISPID* rgdispidNamedArgs;  // DISPIDs of the first cNamedArgs entries of rgvarg
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    SCODE scode;
};

enum INVOKEKIND : int {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};
enum TYPEKIND : int {
    TKIND_ENUM = 0,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
};
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;
inline constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x8;

namespace nvr {

struct MemberInfo;
// Calls the bound method: args[i] is the VARIANT for params[i] (null for a retval parameter).
using DispatchThunk = HRESULT (*)(void* itf, const MemberInfo& member, VARIANT** args,
                                  VARIANT* result);
struct DispatchBinding {
    DispatchThunk call = nullptr;
    size_t arity = 0;  // C++ parameters of the bound method
};

struct ParamInfo {
    std::string name;
    VARTYPE vt;  // the value type; an out parameter's pointer is implied by its flags
    USHORT flags = PARAMFLAG_FIN;
};

struct MemberInfo {
    DISPID dispid;
    std::string name;
    INVOKEKIND kind = INVOKE_FUNC;
    std::vector<ParamInfo> params;
    VARTYPE result = VT_HRESULT;  // VT_VOID for an event declared without a result
    std::string help;
    DispatchBinding invoke;  // empty in event interfaces
};

struct ImplementedType {
    const struct TypeInfo* type;
    int flags;  // IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE
};

struct TypeInfo {
    // TKIND_INTERFACE (dual: flags has TYPEFLAG_FDUAL), TKIND_DISPATCH, TKIND_COCLASS
    TYPEKIND kind;
    std::string name;
    GUID guid;
    std::string help;
    WORD flags = 0;
    std::vector<MemberInfo> members;           // interfaces
    std::vector<ImplementedType> implemented;  // coclasses

    const MemberInfo* find(DISPID id, INVOKEKIND kind) const;
    const MemberInfo* find(std::string_view name, INVOKEKIND kind) const;  // case-insensitive
    const MemberInfo* findAny(std::string_view name) const;
    // Coclass: the interface flagged default (and source, when source is true).
    const TypeInfo* defaultInterface(bool source) const;
};

struct TypeLibInfo {
    std::string name;
    GUID libid;
    WORD major = 1;
    WORD minor = 0;
    LCID lcid = 0;
    std::string help;
    std::vector<const TypeInfo*> types;
};

// Member factories with the suite's default help strings ("method X" / "property X").
MemberInfo method(DISPID id, std::string name, std::vector<ParamInfo> params,
                  DispatchBinding invoke = {}, std::string help = {});
MemberInfo propertyGet(DISPID id, std::string name, VARTYPE type, DispatchBinding invoke = {},
                       std::string help = {});
MemberInfo propertyPut(DISPID id, std::string name, VARTYPE type, DispatchBinding invoke = {},
                       std::string help = {});
MemberInfo event(DISPID id, std::string name, std::vector<ParamInfo> params,
                 VARTYPE result = VT_HRESULT, std::string help = {});
ParamInfo out(std::string name, VARTYPE type);     // [out]
ParamInfo retval(std::string name, VARTYPE type);  // [out, retval]

// Problems in a type table: bindings whose arity does not match the parameters, duplicate
// (DISPID, kind) pairs, retval not last. Empty when consistent; tests assert that.
std::vector<std::string> validateTypeInfo(const TypeInfo& info);

}  // namespace nvr

typedef const nvr::TypeInfo ITypeInfo;
typedef const nvr::TypeLibInfo ITypeLib;

struct IDispatch : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{00020400-0000-0000-C000-000000000046}")
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) = 0;
};
typedef IDispatch* LPDISPATCH;
inline constexpr IID IID_IDispatch = IDispatch::iid;

namespace nvr {

// ---- table-driven dispatch (the server side) ----

HRESULT idsOfNames(const TypeInfo& info, LPOLESTR* names, UINT count, DISPID* ids);
// Finds the member for (id, flags), maps and converts the arguments and calls its binding on itf.
HRESULT invokeMember(const TypeInfo& info, void* itf, DISPID id, WORD flags, DISPPARAMS* params,
                     VARIANT* result, UINT* argErr);

// Implements IDispatch for interface I from the TypeInfo returned by Info().
template <class I, const TypeInfo& (*Info)()>
class DispatchImpl : public I {
public:
    using ComInterfaces = TypeList<I>;

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        *info = &Info();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return idsOfNames(Info(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT* argErr) override {
        return invokeMember(Info(), static_cast<I*>(this), id, flags, params, result, argErr);
    }
};

// IDispatch for objects that have no type table (event sinks, host-side services): no type
// information and no names; Derived implements Invoke.
template <class I>
class DispatchWithoutTypeInfo : public I {
public:
    using ComInterfaces = TypeList<I>;

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

// ---- argument conversion shared by dispatch and event sinks ----

namespace detail {

template <class T>
inline constexpr bool isNumeric = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <class T>
constexpr VARTYPE naturalVt() {
    if constexpr (std::is_same_v<T, int32_t>)
        return VT_I4;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return VT_UI4;
    else if constexpr (std::is_same_v<T, int16_t>)
        return VT_I2;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return VT_UI2;
    else if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, char>)
        return VT_I1;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return VT_UI1;
    else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, long long>)
        return VT_I8;
    else if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, unsigned long long>)
        return VT_UI8;
    else if constexpr (std::is_same_v<T, float>)
        return VT_R4;
    else if constexpr (std::is_same_v<T, double>)
        return VT_R8;
    else if constexpr (std::is_same_v<T, bool>)
        return VT_BOOL;
    else if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, const OLECHAR*>)
        return VT_BSTR;
    else if constexpr (std::is_same_v<T, IDispatch*>)
        return VT_DISPATCH;
    else if constexpr (std::is_same_v<T, IUnknown*>)
        return VT_UNKNOWN;
    else if constexpr (std::is_same_v<T, VARIANT>)
        return VT_VARIANT;
    else
        static_assert(sizeof(T) == 0, "type not supported by dispatch");
}

// Numeric read/write of a VARIANT of a numeric/bool/error type.
bool readNumber(const VARIANT& v, long double& out);
void writeNumber(VARIANT& v, VARTYPE vt, long double value);
// Converts src to vt into storage (dereferencing VT_BYREF).
HRESULT convertInto(const VARIANT* src, VARTYPE vt, Variant& storage);

template <class T>
struct InSlot {  // [in] by value
    T value{};
    Variant storage;
    HRESULT prepare(VARIANT* src, const ParamInfo* p) {
        if (!src) return DISP_E_PARAMNOTOPTIONAL;
        if constexpr (std::is_same_v<T, VARIANT>) {
            const VARIANT* s = src;
            if (s->vt == (VT_BYREF | VT_VARIANT) && s->pvarVal) s = s->pvarVal;
            value = *s;  // shallow: an [in] VARIANT stays the caller's
            return S_OK;
        } else {
            // Strings and interfaces already of the right type are passed as they are: an
            // [in] string stays the caller's, an event's string stays the control's.
            if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, const OLECHAR*>) {
                if (src->vt == VT_BSTR) {
                    value = src->bstrVal;
                    return S_OK;
                }
                if (src->vt == (VT_BYREF | VT_BSTR) && src->pbstrVal) {
                    value = *src->pbstrVal;
                    return S_OK;
                }
            } else if constexpr (std::is_same_v<T, IDispatch*>) {
                if (src->vt == VT_DISPATCH) {
                    value = src->pdispVal;
                    return S_OK;
                }
            } else if constexpr (std::is_same_v<T, IUnknown*>) {
                if (src->vt == VT_UNKNOWN) {
                    value = src->punkVal;
                    return S_OK;
                }
            }
            VARTYPE vt = p ? p->vt : naturalVt<T>();
            if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, const OLECHAR*>)
                vt = VT_BSTR;
            if (vt == VT_VARIANT) vt = naturalVt<T>();
            HRESULT hr = convertInto(src, vt, storage);
            if (FAILED(hr)) return hr;
            if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, const OLECHAR*>) {
                value = storage.bstrVal;
            } else if constexpr (std::is_same_v<T, IDispatch*>) {
                value = storage.pdispVal;
            } else if constexpr (std::is_same_v<T, IUnknown*>) {
                value = storage.punkVal;
            } else if constexpr (std::is_same_v<T, bool>) {
                long double n = 0;
                readNumber(storage, n);
                value = n != 0;
            } else {
                long double n = 0;
                if (!readNumber(storage, n)) return DISP_E_TYPEMISMATCH;
                value = static_cast<T>(n);
            }
            return S_OK;
        }
    }
    T get() { return value; }
    void finish(VARIANT*, const ParamInfo*) {}
};

template <class T>
struct ArgSlot : InSlot<T> {};

template <class U>
struct ArgSlot<U*> {  // [out] or [in, out] through a pointer
    U local{};
    U* target = &local;
    bool isRetval = false;
    HRESULT prepare(VARIANT* src, const ParamInfo* p) {
        isRetval = p ? (p->flags & PARAMFLAG_FRETVAL) != 0 : false;
        if (isRetval || !src) return S_OK;
        VARTYPE want = (p && p->vt != VT_VARIANT) ? p->vt : naturalVt<U>();
        if constexpr (std::is_same_v<U, VARIANT>) want = VT_VARIANT;
        if (src->vt & VT_BYREF) {
            if ((src->vt & VT_TYPEMASK) != want) return DISP_E_TYPEMISMATCH;
            target = static_cast<U*>(src->byref);
        }
        return S_OK;
    }
    U* get() { return target; }
    void finish(VARIANT* result, const ParamInfo* p) {
        if (!isRetval) return;
        if (!result) {
            if constexpr (std::is_same_v<U, BSTR>)
                SysFreeString(local);
            else if constexpr (std::is_same_v<U, VARIANT>)
                VariantClear(&local);
            else if constexpr (std::is_pointer_v<U>) {
                if (local) local->Release();
            }
            return;
        }
        VariantInit(result);
        if constexpr (std::is_same_v<U, BSTR>) {
            result->vt = VT_BSTR;
            result->bstrVal = local;
        } else if constexpr (std::is_same_v<U, VARIANT>) {
            *result = local;
        } else if constexpr (std::is_same_v<U, IDispatch*>) {
            result->vt = VT_DISPATCH;
            result->pdispVal = local;
        } else if constexpr (std::is_same_v<U, IUnknown*>) {
            result->vt = VT_UNKNOWN;
            result->punkVal = local;
        } else {
            VARTYPE vt = p ? p->vt : naturalVt<U>();
            writeNumber(*result, vt, static_cast<long double>(local));
        }
    }
};

// Pointers that are [in] values, not out parameters.
template <>
struct ArgSlot<OLECHAR*> : InSlot<OLECHAR*> {};
template <>
struct ArgSlot<const OLECHAR*> : InSlot<const OLECHAR*> {};
template <>
struct ArgSlot<IDispatch*> : InSlot<IDispatch*> {};
template <>
struct ArgSlot<IUnknown*> : InSlot<IUnknown*> {};

template <class M>
struct MethodTraits;
template <class C, class... A>
struct MethodTraits<HRESULT (C::*)(A...)> {
    using Class = C;
    using Args = std::tuple<A...>;
    static constexpr size_t arity = sizeof...(A);
};

template <class C, auto Method, class... A, size_t... N>
HRESULT callBound(C* obj, [[maybe_unused]] const MemberInfo& m, [[maybe_unused]] VARIANT** args,
                  [[maybe_unused]] VARIANT* result, std::tuple<A...>*, std::index_sequence<N...>) {
    std::tuple<ArgSlot<std::decay_t<A>>...> argSlots;
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? std::get<N>(argSlots).prepare(args[N], &m.params[N]) : hr), ...);
    if (FAILED(hr)) return hr;
    hr = (obj->*Method)(std::get<N>(argSlots).get()...);
    if (SUCCEEDED(hr)) (std::get<N>(argSlots).finish(result, &m.params[N]), ...);
    return hr;
}

template <auto Method>
HRESULT dispatchThunk(void* itf, const MemberInfo& m, VARIANT** args, VARIANT* result) {
    using Traits = MethodTraits<decltype(Method)>;
    if (m.params.size() != Traits::arity) return DISP_E_BADPARAMCOUNT;
    return callBound<typename Traits::Class, Method>(
        static_cast<typename Traits::Class*>(itf), m, args, result,
        static_cast<typename Traits::Args*>(nullptr), std::make_index_sequence<Traits::arity>{});
}

}  // namespace detail

// Binding of a member to an interface method: nvr::dispatchTo<&Idxsurface::Initialize>.
template <auto Method>
inline constexpr DispatchBinding dispatchTo{&detail::dispatchThunk<Method>,
                                            detail::MethodTraits<decltype(Method)>::arity};

// ---- calling through IDispatch (the client side) ----

HRESULT getDispId(IDispatch* disp, std::string_view name, DISPID* id);
// Calls member id with args in declared order (reversed into DISPPARAMS here); a put passes the
// value as the DISPID_PROPERTYPUT argument.
HRESULT invoke(IDispatch* disp, DISPID id, WORD flags, std::vector<Variant> args,
               Variant* result = nullptr);
HRESULT callMethod(IDispatch* disp, std::string_view name, std::vector<Variant> args = {},
                   Variant* result = nullptr);
HRESULT getProperty(IDispatch* disp, std::string_view name, Variant* result);
HRESULT putProperty(IDispatch* disp, std::string_view name, Variant value);

}  // namespace nvr
