// The path-addressed document fed a recorder reply: parse it, then walk, read, change, append to
// and remove from it along the paths the controls use, and print it and parse the print again,
// as a load followed by edits and a save would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controls/link/xml_path_document.h"

namespace {

const char* const kPaths[] = {
    "kestrelwing\\dvrinfo\\cam",
    "kestrelwing\\cam",
    "kestrelwing\\userinfo\\user",
    "kestrelwing\\user",
    "kestrelwing\\alarminfo\\alarm",
    "kestrelwing\\alarm",
    "kestrelwing\\rmapi",
    "kestrelwing\\dvr\\dido\\pair",
    "\\\\kestrelwing\\\\dvrinfo\\",
};

void exercise(CXmlPathDocument& doc, const std::string& path) {
    const char* p = path.c_str();
    const int count = doc.Count(p);
    for (int i = -1; i <= count && i < 64; ++i) {
        doc.GetAttrAt(p, i, "no");
        doc.GetChildAttr(p, i, i, "name");
    }
    doc.IndexOf(p, "name", "admin");
    doc.SetAttrAt(p, count - 1, "perm", "E0E0E0E0E0E0E0E0E0E0E0E0E0E0E0E0");
    doc.AddElement((path + "\\added").c_str(), "no", "1");
    doc.RemoveAt(p, count / 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CXmlPathDocument doc;
    if (!doc.Parse(text.c_str())) return 0;
    for (const char* path : kPaths) exercise(doc, path);
    const std::string printed = doc.ToString();
    CXmlPathDocument again;
    again.Parse(printed.c_str());
    again.ToString();
    return 0;
}
