// The driver of xvidcore, the decoder of every layer whose tools it decodes.
#pragma once

#include <memory>

#include "player/media/mpeg4_driver.h"

// Null when the library fails. The library's global set-up is done once per process (shared
// with every other user of xvidcore in it), with the processor features it detects.
std::unique_ptr<Mpeg4Driver> makeXvidDriver();
