// The webfetch2 type library: Ihttp, _IhttpEvents and the http coclass.
#pragma once

#include "controls/transfer/http_itf.h"

namespace webfetch2 {
const nvr::TypeInfo& ihttpInfo();
const nvr::TypeInfo& httpEventsInfo();
const nvr::TypeInfo& httpCoClass();
const nvr::TypeLibInfo& typeLib();
}  // namespace webfetch2
