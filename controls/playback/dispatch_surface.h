// The blitpane child as the engine draws through it: its Idxsurface members called by DISPID
// (Initialize, DxDrawDC, Clear, ImageWidth, ImageHeight; controls/surface/dxsurface.h) through
// IDispatch, so the
// control depends on the child's published dispatch table only. Any thread may call these; the
// child serialises its own drawing.
#pragma once

#include "controls/playback/player_engine.h"
#include "platform/com/com.h"

namespace tapedeck5 {

class DispatchSurface final : public PaneSurface {
public:
    explicit DispatchSurface(nvr::ComPtr<IDispatch> child) : child_(std::move(child)) {}

    void initialize(int width, int height) override;
    int imageWidth() override;
    int imageHeight() override;
    void drawDC(HDC dc) override;
    void clear(ULONG color);

private:
    HRESULT call(DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result);
    int getInt(DISPID id);

    nvr::ComPtr<IDispatch> child_;
};

}  // namespace tapedeck5
