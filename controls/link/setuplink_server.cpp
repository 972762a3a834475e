// The setuplink in-process server: one class, CVovuraDadiv, registered under its ProgIDs with
// the type library; the CLSID key's AppID value is the type library's LIBID.
#include "controls/link/cvovura_dadiv.h"

namespace {

const nvr::ServerInfo& setuplinkServer() {
    static const nvr::ServerInfo info{
        &setuplink::typeLib(),
        {nvr::ClassEntry{&setuplink::vovuraDadivCoClass(), "livewall.VovuraDadiv.1",
                         "livewall.CVovuraDadiv", "CVovuraDadiv Object",
                         "{19DACC56-3F55-4322-85E2-D8612430CB22}",
                         &CVovuraDadiv::createInstance<>}},
    };
    return info;
}

}  // namespace

NVR_COM_SERVER(setuplinkServer)
