// The infolink type library: IRemoteInfo (dual), _IRemoteInfoEvents and the coclass.
#pragma once

#include "controls/link/remote_info.h"
#include "platform/com/com.h"

namespace infolink {

const nvr::TypeInfo& iremoteInfoInfo();
const nvr::TypeInfo& remoteInfoEventsInfo();
const nvr::TypeInfo& remoteInfoCoClass();
const nvr::TypeLibInfo& typeLib();

}  // namespace infolink
