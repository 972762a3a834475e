// Internal to platform/registry: the in-memory tree of a hive, its text form and the transaction
// that every public call runs in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace nvr {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
bool equalsIgnoreCase(std::string_view a, std::string_view b);

struct RegValue {
    enum class Type { String, Dword } type = Type::String;
    std::string text;
    uint32_t number = 0;
};

struct RegKeyNode {
    std::string name;
    std::map<std::string, RegValue, CaseInsensitiveLess> values;
    std::vector<RegKeyNode> subkeys;  // kept in case-insensitive order of name
};

// Trims surrounding and doubled backslashes: "\\A\\\\B\\" -> "A\\B".
std::string normalizeKeyPath(std::string_view path);
RegKeyNode* findKey(RegKeyNode& root, std::string_view path);
RegKeyNode* createKey(RegKeyNode& root, std::string_view path);
bool deleteKey(RegKeyNode& root, std::string_view path);  // with everything below it

void parseHive(const std::string& text, RegKeyNode& root);
std::string formatHive(const RegKeyNode& root);
std::string dumpTree(const RegKeyNode& key, const std::string& path);

// Runs body on the hive's tree under the process mutex and the hive's file lock; a write
// transaction whose body returns true is saved atomically. Returns body's result (false also when
// the hive could not be locked or saved).
bool registryTransaction(Hive hive, bool write, const std::function<bool(RegKeyNode&)>& body);

}  // namespace nvr
