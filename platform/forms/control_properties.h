// A form control's stored standard properties (Visible, AutoScroll, Color, ...) as its dispatch
// interface's getters and setters hand them over. answer() writes a value into the caller's
// out-parameter: E_POINTER for a null one, VARIANT_TRUE or VARIANT_FALSE for a VARIANT_BOOL (a
// true flag is -1, not 1, as callers test it), any other type converted. store() keeps a value in
// the control's field (a plain or atomic member). Contract: plain functions, any thread; the
// field's own type says whether a store is safe from several threads.
#pragma once

#include <type_traits>

#include "platform/base/hresult.h"
#include "platform/com/variant.h"

namespace nvr::forms {

inline VARIANT_BOOL vbool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

template <class T, class V>
HRESULT answer(T* out, V value) {
    if (!out) return E_POINTER;
    if constexpr (std::is_same_v<T, VARIANT_BOOL>)
        *out = vbool(value);
    else
        *out = static_cast<T>(value);
    return S_OK;
}

template <class A, class V>
HRESULT store(A& field, V value) {
    field = value;
    return S_OK;
}

}  // namespace nvr::forms
