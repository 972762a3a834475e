// IObjectSafety and the one helper every control of the suite uses:
// - GetInterfaceSafetyOptions: E_POINTER for a null output; for an interface the object does not
//   have, the QueryInterface error with 0 and 0 reported; otherwise supported = the class's
//   supported set and enabled = the current options.
// - SetInterfaceSafetyOptions: E_NOINTERFACE for an interface the object does not have; E_FAIL
//   for a mask with any bit outside the supported set; otherwise
//   enabled = (enabled & ~mask) | (mask & options).
// - Enabled options start at 0.
// The supported set is INTERFACESAFE_FOR_UNTRUSTED_CALLER (1) for every control; the setup form
// is the one class that passes 3 (also INTERFACESAFE_FOR_UNTRUSTED_DATA).
// Contract: the options are an atomic value; any thread.
#pragma once

#include <atomic>
#include <tuple>

#include "platform/com/unknown.h"

inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

struct IObjectSafety : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{CB5BDC81-93C1-11CF-8F20-00805F2CD064}")
    virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions,
                                              DWORD* pdwEnabledOptions) = 0;
    virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask,
                                              DWORD dwEnabledOptions) = 0;
};
inline constexpr IID IID_IObjectSafety = IObjectSafety::iid;

namespace nvr {

template <DWORD Supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER>
class ObjectSafetyImpl : public IObjectSafety {
public:
    using ComInterfaces = TypeList<IObjectSafety>;

    HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override {
        if (!supported || !enabled) return E_POINTER;
        IUnknown* probe = nullptr;
        HRESULT hr = QueryInterface(riid, reinterpret_cast<void**>(&probe));
        if (SUCCEEDED(hr)) {
            probe->Release();
            *supported = Supported;
            *enabled = safety_.load();
        } else {
            *supported = 0;
            *enabled = 0;
        }
        return hr;
    }
    HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD options) override {
        IUnknown* probe = nullptr;
        if (FAILED(QueryInterface(riid, reinterpret_cast<void**>(&probe)))) return E_NOINTERFACE;
        probe->Release();
        if (mask & ~Supported) return E_FAIL;
        DWORD current = safety_.load();
        while (!safety_.compare_exchange_weak(current, (current & ~mask) | (mask & options))) {
        }
        return S_OK;
    }
    DWORD enabledSafetyOptions() const { return safety_.load(); }

protected:
    ObjectSafetyImpl() = default;

private:
    std::atomic<DWORD> safety_{0};
};

}  // namespace nvr
