// The recorder's API modules that the standin-recorder program installs at start-up. Each module
// adds its routes to the server; modules.cpp lists them, one line each.
#pragma once

#include <string>

#include "tools/recorder/standin_recorder.h"

namespace standin {

struct ModuleOptions {
    std::string dataFolder;  // where modules may keep generated material ("" = a temporary one)
};

void installModules(StandinRecorder& recorder, const ModuleOptions& options);

}  // namespace standin
