// A form control's stored standard properties (Visible, AutoScroll, Color, ...) as its dispatch
// interface's getters and setters hand them over. answer() writes a value into the caller's
// out-parameter: E_POINTER for a null one, VARIANT_TRUE or VARIANT_FALSE for a VARIANT_BOOL (a
// true flag is -1, not 1, as callers test it), any other type converted. store() keeps a value in
// the control's field (a plain or atomic member). KeptFlag and KeptNumber are such fields with
// their getter and setter: a flag keeps any non-zero value as true; a number outside its range
// is refused with E_INVALIDARG and the one kept stays. Contract: answer and store are plain
// functions for any thread, the field's own type says whether a store is safe from several
// threads; KeptFlag and KeptNumber are atomic.
#pragma once

#include <atomic>
#include <limits>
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

class KeptFlag {
public:
    explicit KeptFlag(bool initial) : value_(initial) {}
    HRESULT get(VARIANT_BOOL* out) const { return answer(out, value_.load()); }
    HRESULT put(VARIANT_BOOL value) { return store(value_, value != 0); }

private:
    std::atomic<bool> value_;
};

class KeptNumber {
public:
    explicit KeptNumber(LONG initial, LONG min = std::numeric_limits<LONG>::min(),
                        LONG max = std::numeric_limits<LONG>::max())
        : value_(initial), min_(min), max_(max) {}
    HRESULT get(LONG* out) const { return answer(out, value_.load()); }
    HRESULT put(LONG value) {
        if (value < min_ || value > max_) return E_INVALIDARG;
        return store(value_, value);
    }

private:
    std::atomic<LONG> value_;
    const LONG min_, max_;
};

}  // namespace nvr::forms
