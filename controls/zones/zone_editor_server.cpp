// The zone_editor in-process server: the motion grid editor and the week schedule editor,
// registered under their ProgIDs with the type library and the server's AppID.
#include "controls/zones/cmotionsetup.h"
#include "controls/zones/crecordmodesetup.h"

namespace {

constexpr const char* kAppId = "{B62C16B8-3DF9-42C9-AA4B-673A323BA281}";

const nvr::ServerInfo& zoneEditorServer() {
    static const nvr::ServerInfo info{
        &zone_editor::typeLib(),
        {nvr::ClassEntry{&zone_editor::motionsetupCoClass(), "zone_editor.motionsetup.1",
                         "zone_editor.motionsetup", "Cmotionsetup Object", kAppId,
                         &Cmotionsetup::createInstance<>},
         nvr::ClassEntry{&zone_editor::recordmodesetupCoClass(), "zone_editor.recordmodesetup.1",
                         "zone_editor.recordmodesetup", "Crecordmodesetup Object", kAppId,
                         &Crecordmodesetup::createInstance<>}},
        nvr::AppIdEntry{LIBID_zone_editor, "zone_editor", "zone_editor.DLL"},
    };
    return info;
}

}  // namespace

NVR_COM_SERVER(zoneEditorServer)
