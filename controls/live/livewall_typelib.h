// livewall's type library: IRemoteMonitor, _IRemoteMonitorEvents and the coclass, with their
// DISPIDs and help strings.
#pragma once

#include "controls/live/remote_monitor.h"
#include "platform/com/dispatch.h"

namespace livewall {

const nvr::TypeInfo& iremoteMonitorInfo();
const nvr::TypeInfo& remoteMonitorEventsInfo();
const nvr::TypeInfo& remoteMonitorCoClass();
const nvr::TypeLibInfo& typeLib();

}  // namespace livewall
