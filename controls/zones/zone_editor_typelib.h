// The zone_editor type library: both editors' dual interfaces, their (empty) event interfaces and
// coclasses, with the type library's own help strings.
#pragma once

#include "controls/zones/zone_editor.h"

namespace zone_editor {
const nvr::TypeInfo& imotionsetupInfo();
const nvr::TypeInfo& motionsetupEventsInfo();
const nvr::TypeInfo& motionsetupCoClass();
const nvr::TypeInfo& irecordmodesetupInfo();
const nvr::TypeInfo& recordmodesetupEventsInfo();
const nvr::TypeInfo& recordmodesetupCoClass();
const nvr::TypeLibInfo& typeLib();
}  // namespace zone_editor
