// Scratch folders and small file helpers for the configuration library's tests.
#pragma once

#include <string>

namespace kwtest {

// A fresh, empty folder under $SUITE_TEST_SCRATCH (or /tmp) for one test.
std::string scratchDir(const std::string& name);
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace kwtest
