/*
 * Implements the table side of dispatch: lookups on a TypeInfo's member list, factories that build
 * MemberInfo rows with default help strings, a consistency check for tables, and idsOfNames and
 * invokeMember, which DispatchImpl forwards to. invokeMember picks the member matching the DISPID
 * and call flags, lines the DISPPARAMS entries up with the declared parameters and hands them to
 * the member's binding thunk, which converts and calls. The client helpers at the end go the other
 * way: they resolve a name with GetIDsOfNames and build reversed DISPPARAMS for IDispatch::Invoke.
 * All name matching goes through sameName and ignores case.
 */
#include "platform/com/dispatch.h"

#include <cctype>
#include <set>

namespace nvr {

namespace {

// Compares byte by byte after tolower. The casts keep bytes above 127 from reaching tolower as
// negative values.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Counts what a caller must pass. A row from propertyGet has only its retval and counts 0; a row
// from propertyPut counts 1.
size_t inParamCount(const MemberInfo& m) {
    size_t n = 0;
    for (const ParamInfo& p : m.params)
        if (!(p.flags & PARAMFLAG_FRETVAL)) ++n;
    return n;
}

// Tries kinds in a fixed order. A PUTREF falls back to a plain put, and a put looks only at puts.
// METHOD is tried before PROPERTYGET, so flags 3 (method and get) on an id that has both calls the
// method, while an id with only a get still resolves.
const MemberInfo* findForFlags(const TypeInfo& info, DISPID id, WORD flags, bool& idKnown) {
    idKnown = false;
    for (const MemberInfo& m : info.members)
        if (m.dispid == id) idKnown = true;
    if (!idKnown) return nullptr;
    if (flags & DISPATCH_PROPERTYPUTREF) {
        if (auto* m = info.find(id, INVOKE_PROPERTYPUTREF)) return m;
        return info.find(id, INVOKE_PROPERTYPUT);
    }
    if (flags & DISPATCH_PROPERTYPUT) return info.find(id, INVOKE_PROPERTYPUT);
    if (flags & DISPATCH_METHOD)
        if (auto* m = info.find(id, INVOKE_FUNC)) return m;
    if (flags & DISPATCH_PROPERTYGET)
        if (auto* m = info.find(id, INVOKE_PROPERTYGET)) return m;
    return nullptr;
}

}  // namespace

// Linear scans where the first match wins, so a repeated (DISPID, kind) row shadows later ones;
// validateTypeInfo reports such repeats.
const MemberInfo* TypeInfo::find(DISPID id, INVOKEKIND kind) const {
    for (const MemberInfo& m : members)
        if (m.dispid == id && m.kind == kind) return &m;
    return nullptr;
}

const MemberInfo* TypeInfo::find(std::string_view n, INVOKEKIND kind) const {
    for (const MemberInfo& m : members)
        if (m.kind == kind && sameName(m.name, n)) return &m;
    return nullptr;
}

// Ignores kind, so for a property with get and put rows the first row in the table supplies the
// DISPID.
const MemberInfo* TypeInfo::findAny(std::string_view n) const {
    for (const MemberInfo& m : members)
        if (sameName(m.name, n)) return &m;
    return nullptr;
}

// The first pass wants the default flag together with the requested source-ness. The second pass
// takes the first type of that source-ness, with or without the flag. For {I, default} and {E,
// default|source}, defaultInterface(true) gives E.
const TypeInfo* TypeInfo::defaultInterface(bool source) const {
    for (const ImplementedType& t : implemented) {
        bool isSource = (t.flags & IMPLTYPEFLAG_FSOURCE) != 0;
        if ((t.flags & IMPLTYPEFLAG_FDEFAULT) && isSource == source) return t.type;
    }
    for (const ImplementedType& t : implemented)
        if (((t.flags & IMPLTYPEFLAG_FSOURCE) != 0) == source) return t.type;
    return nullptr;
}

MemberInfo method(DISPID id, std::string name, std::vector<ParamInfo> params,
                  DispatchBinding invoke, std::string help) {
    if (help.empty()) help = "method " + name;
    return MemberInfo{id,         std::move(name), INVOKE_FUNC, std::move(params),
                      VT_HRESULT, std::move(help), invoke};
}

// The single retval parameter means invokeMember expects no positional argument, and the value
// comes back through the result VARIANT.
MemberInfo propertyGet(DISPID id, std::string name, VARTYPE type, DispatchBinding invoke,
                       std::string help) {
    if (help.empty()) help = "property " + name;
    return MemberInfo{id,
                      std::move(name),
                      INVOKE_PROPERTYGET,
                      {retval("pVal", type)},
                      VT_HRESULT,
                      std::move(help),
                      invoke};
}

MemberInfo propertyPut(DISPID id, std::string name, VARTYPE type, DispatchBinding invoke,
                       std::string help) {
    if (help.empty()) help = "property " + name;
    return MemberInfo{id,
                      std::move(name),
                      INVOKE_PROPERTYPUT,
                      {ParamInfo{"newVal", type}},
                      VT_HRESULT,
                      std::move(help),
                      invoke};
}

// Rows built here carry no binding, so invokeMember answers DISP_E_MEMBERNOTFOUND for them.
MemberInfo event(DISPID id, std::string name, std::vector<ParamInfo> params, VARTYPE result,
                 std::string help) {
    if (help.empty()) help = "method " + name;
    return MemberInfo{id,     std::move(name), INVOKE_FUNC, std::move(params),
                      result, std::move(help), {}};
}

ParamInfo out(std::string name, VARTYPE type) {
    return ParamInfo{std::move(name), type, PARAMFLAG_FOUT};
}

ParamInfo retval(std::string name, VARTYPE type) {
    return ParamInfo{std::move(name), type,
                     static_cast<USHORT>(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)};
}

// The key is (DISPID, kind), so a get and a put may share a DISPID, but two gets on one DISPID are
// reported. Arity is checked only for bound rows, and unbound rows are reported only in
// TKIND_INTERFACE tables.
std::vector<std::string> validateTypeInfo(const TypeInfo& info) {
    std::vector<std::string> problems;
    std::set<std::pair<DISPID, int>> seen;
    for (const MemberInfo& m : info.members) {
        if (!seen.insert({m.dispid, m.kind}).second)
            problems.push_back(m.name + ": DISPID " + std::to_string(m.dispid) +
                               " used twice for one kind");
        if (m.invoke.call && m.invoke.arity != m.params.size())
            problems.push_back(m.name + ": the bound method takes " +
                               std::to_string(m.invoke.arity) + " parameters, the table declares " +
                               std::to_string(m.params.size()));
        if (info.kind == TKIND_INTERFACE && !m.invoke.call)
            problems.push_back(m.name + ": no binding in a dual interface");
        for (size_t i = 0; i < m.params.size(); ++i)
            if ((m.params[i].flags & PARAMFLAG_FRETVAL) && i + 1 != m.params.size())
                problems.push_back(m.name + ": retval parameter is not the last");
    }
    return problems;
}

// Only names[0] is a member name. Later names are parameter names of that member, mapped to their
// index in params, retval included. For names {"Move", "y"} and params (x, y), ids become {Move's
// DISPID, 1}. An unknown parameter leaves DISPID_UNKNOWN and makes the call return
// DISP_E_UNKNOWNNAME, but the known ids are still filled.
HRESULT idsOfNames(const TypeInfo& info, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    // Prefilled, so that when the member name is unknown the caller sees DISPID_UNKNOWN in every
    // slot.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    const MemberInfo* m = info.findAny(bstrToUtf8(names[0]));
    if (!m) return DISP_E_UNKNOWNNAME;
    ids[0] = m->dispid;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        std::string n = bstrToUtf8(names[i]);
        for (size_t p = 0; p < m->params.size(); ++p)
            if (sameName(m->params[p].name, n)) ids[i] = static_cast<DISPID>(p);
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT invokeMember(const TypeInfo& info, void* itf, DISPID id, WORD flags, DISPPARAMS* params,
                     VARIANT* result, UINT* argErr) {
    bool idKnown = false;
    const MemberInfo* m = findForFlags(info, id, flags, idKnown);
    if (!m || !m->invoke.call) return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS empty{nullptr, nullptr, 0, 0};
    // A null DISPPARAMS is taken as no arguments, so zero-argument calls need not build one.
    if (!params) params = &empty;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;

    bool isPut = m->kind == INVOKE_PROPERTYPUT || m->kind == INVOKE_PROPERTYPUTREF;
    size_t declared = inParamCount(*m);
    std::vector<VARIANT*> args(m->params.size(), nullptr);
    UINT named = params->cNamedArgs;
    // A put must carry exactly one named argument, DISPID_PROPERTYPUT, held in rgvarg[0]; every
    // other kind must have none.
    if (isPut) {
        if (named != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTOPTIONAL;
    } else if (named != 0) {
        return DISP_E_NONAMEDARGS;
    }
    size_t positional = params->cArgs - named;
    // For a put declared with (index, newVal), cArgs is 2 and cNamedArgs is 1, so positional is 1,
    // which equals 2 - 1.
    size_t expectedPositional = declared - (isPut ? 1 : 0);
    if (positional != expectedPositional) return DISP_E_BADPARAMCOUNT;
    size_t next = 0;
    // rgvarg holds arguments in reverse, so the first declared in-parameter reads rgvarg[cArgs-1].
    // For method(a, b) with cArgs 2, a is rgvarg[1] and b is rgvarg[0]. A put's last parameter
    // takes the named value at rgvarg[0]. Retval slots stay null, so the thunk writes the value
    // into result instead.
    for (size_t i = 0; i < m->params.size(); ++i) {
        if (m->params[i].flags & PARAMFLAG_FRETVAL) continue;
        if (isPut && i + 1 == m->params.size()) {
            args[i] = &params->rgvarg[0];
        } else {
            args[i] = &params->rgvarg[params->cArgs - 1 - next];
            ++next;
        }
    }
    // Initialised before the call, so a method that writes no retval leaves result empty.
    if (result) VariantInit(result);
    HRESULT hr = m->invoke.call(itf, *m, args.data(), result);
    // Only these two conversion failures set argErr, and they always set it to 0.
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) && argErr) *argErr = 0;
    return hr;
}

HRESULT getDispId(IDispatch* disp, std::string_view name, DISPID* id) {
    if (!disp || !id) return E_POINTER;
    Bstr wide(name);
    LPOLESTR names[1] = {wide.get()};
    // Asks for one name with IID_NULL and the default locale, so id receives only the member's
    // DISPID.
    return disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

HRESULT invoke(IDispatch* disp, DISPID id, WORD flags, std::vector<Variant> args, Variant* result) {
    if (!disp) return E_POINTER;
    // Arguments come in declared order and are reversed for DISPPARAMS: {a, b} becomes rgvarg {b,
    // a}. putId must stay alive until Invoke returns, because params points at it.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    // A put marks its single argument, at rgvarg[0], as the named DISPID_PROPERTYPUT argument,
    // which invokeMember requires.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    Variant local;
    // When the caller wants no result, a local Variant receives it, so the server always gets a
    // place for a retval.
    Variant* target = result ? result : &local;
    target->clear();
    UINT argErr = 0;
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, target, nullptr,
                        &argErr);
}

HRESULT callMethod(IDispatch* disp, std::string_view name, std::vector<Variant> args,
                   Variant* result) {
    DISPID id;
    HRESULT hr = getDispId(disp, name, &id);
    if (FAILED(hr)) return hr;
    return invoke(disp, id, DISPATCH_METHOD, std::move(args), result);
}

HRESULT getProperty(IDispatch* disp, std::string_view name, Variant* result) {
    DISPID id;
    HRESULT hr = getDispId(disp, name, &id);
    if (FAILED(hr)) return hr;
    return invoke(disp, id, DISPATCH_PROPERTYGET, {}, result);
}

HRESULT putProperty(IDispatch* disp, std::string_view name, Variant value) {
    DISPID id;
    HRESULT hr = getDispId(disp, name, &id);
    if (FAILED(hr)) return hr;
    std::vector<Variant> args;
    args.push_back(std::move(value));
    return invoke(disp, id, DISPATCH_PROPERTYPUT, std::move(args));
}

}  // namespace nvr
