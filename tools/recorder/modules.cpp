#include "modules.h"

namespace standin {

void installModules(StandinRecorder& recorder, const ModuleOptions& options) {
    // One line per API module: install<Module>(recorder, options);
    (void)recorder;
    (void)options;
}

}  // namespace standin
