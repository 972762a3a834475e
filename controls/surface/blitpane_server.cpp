// The blitpane in-process server: one class, Cdxsurface, registered under its ProgIDs with the
// type library; no AppID key of its own (the CLSID key's AppID value is empty).
#include "controls/surface/cdxsurface.h"

namespace {

const nvr::ServerInfo& blitpaneServer() {
    static const nvr::ServerInfo info{
        &blitpane::typeLib(),
        {nvr::ClassEntry{&blitpane::dxsurfaceCoClass(), "blitpane.dxsurface.1",
                         "blitpane.dxsurface", "Cdxsurface Object", "",
                         &Cdxsurface::createInstance<>}},
    };
    return info;
}

}  // namespace

NVR_COM_SERVER(blitpaneServer)
