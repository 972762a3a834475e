/*
 * Keeps a hive in memory as a tree of RegKeyNode whose subkeys vector stays sorted by
 * case-insensitive name, so every lookup and every insert goes through lowerBound with the same
 * comparator. findKey, createKey and deleteKey walk a backslash path cut into its non-empty parts,
 * so leading, trailing and doubled separators are ignored. parseHive rebuilds the tree from the
 * hive's text of bracketed key lines and quoted or "@" value lines, creating each key it names.
 * formatHive writes the tree back in that same form, and dumpTree writes the plainer KEY listing
 * that tests compare; neither sorts, since the tree's own order already is the output order.
 */
#include "platform/registry/registry_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace nvr {

namespace {

// Lowercases each byte through unsigned char, because std::tolower on a negative char is
// undefined; on a common prefix the shorter name sorts first, e.g. "Dvr" vs "dVR" gives 0 and
// "dvr" vs "DVR2" gives -1.
int compareIgnoreCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Empty pieces are dropped, so "\\A\\\\B\\" gives {"A","B"} and "" gives no parts, which findKey
// reads as the root. The views point into path, so that string must outlive the result.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Correct only while subkeys is sorted by compareIgnoreCase, which the sorted insert in createKey
// keeps.
std::vector<RegKeyNode>::iterator lowerBound(std::vector<RegKeyNode>& keys, std::string_view name) {
    return std::lower_bound(
        keys.begin(), keys.end(), name,
        [](const RegKeyNode& k, std::string_view n) { return compareIgnoreCase(k.name, n) < 0; });
}

// The pointer points into the parent's vector, so any later insert or erase among those siblings
// can invalidate it.
RegKeyNode* child(RegKeyNode& key, std::string_view name) {
    auto it = lowerBound(key.subkeys, name);
    if (it != key.subkeys.end() && compareIgnoreCase(it->name, name) == 0) return &*it;
    return nullptr;
}

// Backslash, quote, newline, carriage return and tab become two-character escapes, so a name or
// string stays on one line and inside its quotes; unquote undoes each one, and any other byte is
// copied unchanged.
std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reads a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
bool unquote(std::string_view s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"') return true;
        if (c == '\\' && pos < s.size()) {
            char e = s[pos++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    out += e;
            }
        } else {
            out += c;
        }
    }
    return false;
}

// The root, with its empty path, writes no section; each other key writes "[path]", its values, a
// blank line, then its subkeys, so a parent always comes before its children. A DWORD is written
// as eight hex digits, e.g. 0xFFFFFFFE becomes "dword:fffffffe".
void formatKey(const RegKeyNode& key, const std::string& path, std::string& out) {
    if (!path.empty()) {
        out += "[" + path + "]\n";
        for (auto& [name, v] : key.values) {
            out += name.empty() ? std::string("@") : "\"" + escape(name) + "\"";
            if (v.type == RegValue::Type::String) {
                out += "=\"" + escape(v.text) + "\"\n";
            } else {
                char buf[32];
                std::snprintf(buf, sizeof buf, "=dword:%08x\n", v.number);
                out += buf;
            }
        }
        out += "\n";
    }
    for (const RegKeyNode& c : key.subkeys)
        formatKey(c, path.empty() ? c.name : path + "\\" + c.name, out);
}

// Unlike formatKey, the root gets a line too ("KEY " with an empty path), nothing is escaped, and
// a DWORD is written in decimal, e.g. "  @=sz:other" or "  N=dword:1234".
void dumpKey(const RegKeyNode& key, const std::string& path, std::string& out) {
    out += "KEY " + path + "\n";
    for (auto& [name, v] : key.values) {
        out += "  " + (name.empty() ? std::string("@") : name) + "=";
        if (v.type == RegValue::Type::String) {
            out += "sz:" + v.text + "\n";
        } else {
            out += "dword:" + std::to_string(v.number) + "\n";
        }
    }
    for (const RegKeyNode& c : key.subkeys)
        dumpKey(c, path.empty() ? c.name : path + "\\" + c.name, out);
}

}  // namespace

// Gives the values map the same order as the subkeys vector, so "count" and "Count" are one entry.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return compareIgnoreCase(a, b) < 0;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return compareIgnoreCase(a, b) == 0;
}

// Rejoins the parts from splitPath with single backslashes, so both "" and "\\" give "", the root.
std::string normalizeKeyPath(std::string_view path) {
    std::string out;
    for (std::string_view part : splitPath(path)) {
        if (!out.empty()) out += '\\';
        out.append(part);
    }
    return out;
}

// An empty path returns the root itself; the first missing part returns nullptr.
RegKeyNode* findKey(RegKeyNode& root, std::string_view path) {
    RegKeyNode* key = &root;
    for (std::string_view part : splitPath(path)) {
        key = child(*key, part);
        if (!key) return nullptr;
    }
    return key;
}

// Parts that already exist match case-insensitively and keep their stored case; only missing ones
// are added, with the case given. An empty path returns the root.
RegKeyNode* createKey(RegKeyNode& root, std::string_view path) {
    // Control characters would break the hive's line-oriented text form.
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20) return nullptr;
    RegKeyNode* key = &root;
    for (std::string_view part : splitPath(path)) {
        RegKeyNode* next = child(*key, part);
        if (!next) {
            auto it = lowerBound(key->subkeys, part);
            RegKeyNode fresh;
            fresh.name = std::string(part);
            // next comes from insert's returned iterator, because inserting can move the siblings
            // and any earlier pointer into this vector.
            next = &*key->subkeys.insert(it, std::move(fresh));
        }
        key = next;
    }
    return key;
}

// The root cannot be removed. Erasing the child destroys its subkeys vector and values with it,
// which removes the whole subtree.
bool deleteKey(RegKeyNode& root, std::string_view path) {
    std::vector<std::string_view> parts = splitPath(path);
    if (parts.empty()) return false;
    RegKeyNode* parent = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = child(*parent, parts[i]);
        if (!parent) return false;
    }
    auto it = lowerBound(parent->subkeys, parts.back());
    if (it == parent->subkeys.end() || compareIgnoreCase(it->name, parts.back()) != 0) return false;
    parent->subkeys.erase(it);
    return true;
}

// Lines may end in \r\n. The header line is skipped because no key is open yet, and values after a
// malformed "[" line are dropped the same way. A later value with the same name replaces an
// earlier one.
void parseHive(const std::string& text, RegKeyNode& root) {
    RegKeyNode* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            if (close == std::string_view::npos || close == 0) {
                current = nullptr;
                continue;
            }
            // The key name runs to the last ']' on the line. createKey refuses control characters,
            // so such a section also leaves current null.
            current = createKey(root, line.substr(1, close - 1));
            continue;
        }
        if (!current) continue;
        std::string name;
        size_t p = 0;
        if (line[0] == '@') {
            p = 1;
        } else if (!unquote(line, p, name)) {
            continue;
        }
        if (p >= line.size() || line[p] != '=') continue;
        ++p;
        RegValue v;
        if (p < line.size() && line[p] == '"') {
            if (!unquote(line, p, v.text)) continue;
            v.type = RegValue::Type::String;
        } else if (line.substr(p, 6) == "dword:") {
            v.type = RegValue::Type::Dword;
            // The text after "dword:" is read as hex and stops at the first non-hex character,
            // e.g. "0000007b" gives 123; text with no digits gives 0.
            v.number = static_cast<uint32_t>(
                std::strtoul(std::string(line.substr(p + 6)).c_str(), nullptr, 16));
        } else {
            continue;
        }
        current->values[name] = std::move(v);
    }
}

// parseHive skips the header because it comes before any key line.
std::string formatHive(const RegKeyNode& root) {
    std::string out = "NVRSUITE REGISTRY 1\n\n";
    formatKey(root, "", out);
    return out;
}

std::string dumpTree(const RegKeyNode& key, const std::string& path) {
    std::string out;
    dumpKey(key, path, out);
    return out;
}

}  // namespace nvr
