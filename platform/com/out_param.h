// An [out] parameter of a getter answered: answerOut(out, value) refuses a null out-parameter
// with E_POINTER, else writes the value and gives S_OK; answerLocked(out, mutex, read) does the
// same with the value read() gives while the mutex is held (read runs only for a non-null
// out-parameter). Contract: plain functions, for any thread the value and the mutex allow.
#pragma once

#include <mutex>
#include <utility>

#include "platform/base/hresult.h"

namespace nvr {

template <class T, class V>
HRESULT answerOut(T* out, V&& value) {
    if (!out) return E_POINTER;
    *out = std::forward<V>(value);
    return S_OK;
}

template <class T, class Mutex, class Read>
HRESULT answerLocked(T* out, Mutex& mutex, Read&& read) {
    if (!out) return E_POINTER;
    std::lock_guard lock(mutex);
    *out = read();
    return S_OK;
}

}  // namespace nvr
