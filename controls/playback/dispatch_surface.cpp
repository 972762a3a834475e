#include "controls/playback/dispatch_surface.h"

namespace tapedeck5 {

HRESULT DispatchSurface::call(DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
    if (!child_) return E_POINTER;
    DISPPARAMS params{args, nullptr, count, 0};
    return child_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr,
                          nullptr);
}

void DispatchSurface::initialize(int width, int height) {
    nvr::Variant args[2] = {nvr::Variant(static_cast<int32_t>(height)),
                            nvr::Variant(static_cast<int32_t>(width))};
    call(1, DISPATCH_METHOD, args, 2, nullptr);
}

void DispatchSurface::drawDC(HDC dc) {
    nvr::Variant arg(static_cast<uint32_t>(dc));
    call(2, DISPATCH_METHOD, &arg, 1, nullptr);
}

void DispatchSurface::clear(ULONG color) {
    nvr::Variant arg(static_cast<uint32_t>(color));
    call(3, DISPATCH_METHOD, &arg, 1, nullptr);
}

int DispatchSurface::getInt(DISPID id) {
    nvr::Variant result;
    if (FAILED(call(id, DISPATCH_PROPERTYGET, nullptr, 0, &result))) return 0;
    return result.vt == VT_I4 ? result.lVal : 0;
}

}  // namespace tapedeck5
