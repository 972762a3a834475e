// The livewall in-process server: the live-view control CRemoteMonitor, registered under its
// ProgID with the type library and the server's AppID keys.
#include "controls/live/cremote_monitor.h"
#include "platform/com/server.h"

namespace {

constexpr const char* kAppId = "{BB62B538-578A-4CE5-AF0B-3B4907ED4328}";

const nvr::ServerInfo& livewallServer() {
    static const nvr::ServerInfo info{
        &livewall::typeLib(),
        {nvr::ClassEntry{&livewall::remoteMonitorCoClass(), "livewall.RemoteMonitor.1",
                         "livewall.RemoteMonitor", "CRemoteMonitor Object", kAppId,
                         &livewall::CRemoteMonitor::createInstance<>}},
        nvr::AppIdEntry{LIBID_livewall, "livewall", "livewall.DLL"},
    };
    return info;
}

}  // namespace

NVR_COM_SERVER(livewallServer)
