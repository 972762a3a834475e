// ISupportErrorInfo, which the configuration control answers for its own dual interface. The
// component model's core does not carry it; only this folder's controls use it.
#pragma once

#include "platform/com/com.h"

struct ISupportErrorInfo : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{DF0B3D60-548F-101B-8E65-08002B2BD119}")
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::iid;

// S_OK for the interface Itf, S_FALSE for any other.
template <const IID& Itf>
class SupportErrorInfoImpl : public ISupportErrorInfo {
public:
    using ComInterfaces = nvr::TypeList<ISupportErrorInfo>;
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == Itf ? S_OK : S_FALSE;
    }
};
