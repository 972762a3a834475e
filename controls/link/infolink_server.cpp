// The infolink in-process server: one class, CRemoteInfo, registered under its ProgIDs with the
// type library; the CLSID key's AppID value is the type library's LIBID.
#include "controls/link/cremote_info.h"

namespace {

const nvr::ServerInfo& infolinkServer() {
    static const nvr::ServerInfo info{
        &infolink::typeLib(),
        {nvr::ClassEntry{&infolink::remoteInfoCoClass(), "livewall.RemoteInfo.1",
                         "livewall.CRemoteInfo", "CRemoteInfo Object",
                         "{D4779AF4-E1F2-4A69-9333-F2D4880F394B}", &CRemoteInfo::createInstance<>}},
    };
    return info;
}

}  // namespace

NVR_COM_SERVER(infolinkServer)
