// Symbol export of the codecbase2 shared library: only what carries CODECBASE2_API is visible.
#pragma once

#if defined(__GNUC__)
#define CODECBASE2_API __attribute__((visibility("default")))
#else
#define CODECBASE2_API
#endif
