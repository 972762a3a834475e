// The blitpane type library: Idxsurface, _IdxsurfaceEvents and the dxsurface coclass.
#pragma once

#include "controls/surface/dxsurface.h"

namespace blitpane {
const nvr::TypeInfo& idxsurfaceInfo();
const nvr::TypeInfo& dxsurfaceEventsInfo();
const nvr::TypeInfo& dxsurfaceCoClass();
const nvr::TypeLibInfo& typeLib();
}  // namespace blitpane
