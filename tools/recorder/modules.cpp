/*
 * Installs on the recorder each API module compiled in, as chosen by the STANDIN_HAS_* macros at
 * build time. The info and files services are built only together with playback, because they take
 * the archive that installPlayback returns.
 */
#include "tools/recorder/modules.h"

#ifdef STANDIN_HAS_PLAYBACK
#include "tools/recorder/playback/playback_module.h"
#endif
#ifdef STANDIN_HAS_CONFIG
#include "tools/recorder/config_service.h"
#endif
#ifdef STANDIN_HAS_SNAPSHOT
#include "tools/recorder/snapshot_service.h"
#endif
#ifdef STANDIN_HAS_LIVE
#include "tools/recorder/live/live_api.h"
#endif
#if defined(STANDIN_HAS_PLAYBACK) && defined(STANDIN_HAS_INFO)
#include "tools/recorder/info_service.h"
#endif
#if defined(STANDIN_HAS_PLAYBACK) && defined(STANDIN_HAS_FILES)
#include "tools/recorder/files_service.h"
#endif

namespace standin {

// Modules go in the order listed; with no module macro defined the body is empty, and the trailing
// void casts keep the unused parameters from drawing warnings.
void installModules(StandinRecorder& recorder, const ModuleOptions& options) {
    // One line per API module: install<Module>(recorder, options);
#ifdef STANDIN_HAS_PLAYBACK
    auto archive = installPlayback(recorder, options);
#ifdef STANDIN_HAS_INFO
    installInfoService(recorder, archive);
#endif
#ifdef STANDIN_HAS_FILES
    installFilesService(recorder, archive);
#endif
#endif
#ifdef STANDIN_HAS_CONFIG
    installConfigService(recorder, options);
#endif
#ifdef STANDIN_HAS_LIVE
    installLive(recorder, options);
#endif
#ifdef STANDIN_HAS_SNAPSHOT
    installSnapshotService(recorder);
#endif
    (void)recorder;
    (void)options;
}

}  // namespace standin
