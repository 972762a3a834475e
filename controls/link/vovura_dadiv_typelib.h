// The setuplink type library: IVovuraDadiv (dual), _IVovuraDadivEvents and the coclass.
#pragma once

#include "controls/link/vovura_dadiv.h"
#include "platform/com/com.h"

namespace setuplink {

const nvr::TypeInfo& ivovuraDadivInfo();
const nvr::TypeInfo& vovuraDadivEventsInfo();
const nvr::TypeInfo& vovuraDadivCoClass();
const nvr::TypeLibInfo& typeLib();

}  // namespace setuplink
