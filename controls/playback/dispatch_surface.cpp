/*
 * Turns each surface call into an IDispatch::Invoke on the child by DISPID, with positional
 * arguments only. The void methods drop the HRESULT, so a missing child or a failed call goes
 * unnoticed, and the size getters then read 0.
 */
#include "controls/playback/dispatch_surface.h"

#include "controls/surface/dxsurface.h"

namespace tapedeck5 {

HRESULT DispatchSurface::call(DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
    if (!child_) return E_POINTER;
    DISPPARAMS params{args, nullptr, count, 0};
    return child_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr,
                          nullptr);
}

void DispatchSurface::initialize(int width, int height) {
    // IDispatch takes positional arguments last first, so height sits at index 0 and width at
    // index 1 to reach Initialize as (width, height).
    nvr::Variant args[2] = {nvr::Variant(static_cast<int32_t>(height)),
                            nvr::Variant(static_cast<int32_t>(width))};
    call(blitpane::DISPID_Initialize, DISPATCH_METHOD, args, 2, nullptr);
}

void DispatchSurface::drawDC(HDC dc) {
    nvr::Variant arg(static_cast<uint32_t>(dc));
    call(blitpane::DISPID_DxDrawDC, DISPATCH_METHOD, &arg, 1, nullptr);
}

void DispatchSurface::clear(ULONG color) {
    nvr::Variant arg(static_cast<uint32_t>(color));
    call(blitpane::DISPID_Clear, DISPATCH_METHOD, &arg, 1, nullptr);
}

int DispatchSurface::imageWidth() { return getInt(blitpane::DISPID_ImageWidth); }
int DispatchSurface::imageHeight() { return getInt(blitpane::DISPID_ImageHeight); }

int DispatchSurface::getInt(DISPID id) {
    nvr::Variant result;
    if (FAILED(call(id, DISPATCH_PROPERTYGET, nullptr, 0, &result))) return 0;
    // A reply of any type other than VT_I4, such as VT_I2, also reads as 0.
    return result.vt == VT_I4 ? result.lVal : 0;
}

}  // namespace tapedeck5
