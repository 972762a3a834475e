// TCdxsurface: the form-side wrapper of the drawing surface control (blitpane), created through
// the registry when the wrapper is made and shown over the wrapper's whole area. Initialize and
// DxDrawDC forward to the control; a wrapper whose control could not be created draws nothing
// and says so (DxDrawDC answers false).
//
// Contract: GUI thread.
#pragma once

#include <QWidget>

#include "controls/surface/dxsurface.h"
#include "platform/com/host.h"
#include "platform/forms/control.h"
#include "platform/forms/events.h"
#include "platform/window/window_types.h"

namespace configdesk {

class TCdxsurface : public QWidget, public nvr::forms::TControl, public nvr::forms::TObject {
public:
    explicit TCdxsurface(QWidget* parent);
    ~TCdxsurface() override;

    void Initialize(int width, int height);
    // False when there is no surface control to draw through.
    bool DxDrawDC(HDC hdc);
    bool hasSurface() const { return static_cast<bool>(surface_); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    nvr::HostedControl control_;
    nvr::ComPtr<Idxsurface> surface_;
};

}  // namespace configdesk
