#include "controls/link/xml_path_document.h"

#include <cstring>
#include <string_view>

bool CXmlPathDocument::Parse(const char* text) {
    doc_.Clear();
    if (!text || !*text) return false;
    doc_.Parse(text);
    return !doc_.Error();
}

const char* CXmlPathDocument::ToString() {
    text_.clear();
    text_.shrink_to_fit();
    for (const TiXmlNode* node = doc_.FirstChild(); node; node = node->NextSibling()) {
        TiXmlPrinter printer;
        printer.SetStreamPrinting();  // no indentation, no line breaks
        node->Accept(&printer);
        text_ += printer.CStr();
        if (node->ToElement()) break;  // nothing after the root element
    }
    return text_.c_str();
}

TiXmlElement* CXmlPathDocument::FindElement(const char* path) {
    if (!path) return nullptr;
    TiXmlNode* current = &doc_;
    std::string_view rest(path);
    while (!rest.empty()) {
        const size_t cut = rest.find('\\');
        const std::string_view segment = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (segment.size() > kMaxSegment) return nullptr;
        if (segment.empty()) continue;
        TiXmlNode* child = current->FirstChild();
        while (child && std::string_view(child->ValueStr()) != segment)
            child = child->NextSibling();
        if (!child) return nullptr;
        current = child;
    }
    if (current == &doc_) return nullptr;
    return current->ToElement();
}

TiXmlElement* CXmlPathDocument::FindNth(const char* path, int index) {
    if (index < 0) return nullptr;
    TiXmlElement* element = FindElement(path);
    for (int i = 0; element && i < index; ++i)
        element = element->NextSiblingElement(element->ValueStr());
    return element;
}

const char* CXmlPathDocument::GetAttr(const char* path, const char* name) {
    return GetAttrAt(path, 0, name);
}

const char* CXmlPathDocument::GetAttrAt(const char* path, int index, const char* name) {
    TiXmlElement* element = FindNth(path, index);
    if (!element || !name) return nullptr;
    return element->Attribute(name);
}

const char* CXmlPathDocument::GetChildAttr(const char* path, int index, int child,
                                           const char* name) {
    TiXmlElement* element = FindNth(path, index);
    if (!element || !name) return nullptr;
    TiXmlElement* node = element->FirstChildElement();
    for (int i = 1; node && i < child; ++i) node = node->NextSiblingElement();
    return node ? node->Attribute(name) : nullptr;
}

bool CXmlPathDocument::SetAttr(const char* path, const char* name, const char* value) {
    return SetAttrAt(path, 0, name, value);
}

bool CXmlPathDocument::SetAttrAt(const char* path, int index, const char* name, const char* value) {
    TiXmlElement* element = FindNth(path, index);
    if (!element || !name) return false;
    element->SetAttribute(name, value ? value : "");
    return true;
}

int CXmlPathDocument::Count(const char* path) {
    int count = 0;
    for (TiXmlElement* element = FindElement(path); element;
         element = element->NextSiblingElement(element->ValueStr()))
        ++count;
    return count;
}

int CXmlPathDocument::IndexOf(const char* path, const char* name, const char* value) {
    if (!name || !value) return -1;
    int index = 0;
    for (TiXmlElement* element = FindElement(path); element;
         element = element->NextSiblingElement(element->ValueStr()), ++index) {
        const char* text = element->Attribute(name);
        if (text && std::strcmp(text, value) == 0) return index;
    }
    return -1;
}

bool CXmlPathDocument::AddElement(const char* path, const char* name, const char* value) {
    if (!path) return false;
    std::string_view whole(path);
    while (!whole.empty() && whole.back() == '\\') whole.remove_suffix(1);
    const size_t cut = whole.rfind('\\');
    if (cut == std::string_view::npos || cut == 0) return false;
    const std::string_view leaf = whole.substr(cut + 1);
    const std::string_view parentPath = whole.substr(0, cut);
    if (leaf.size() >= kSplitBuffer || parentPath.size() >= kSplitBuffer) return false;
    TiXmlElement* parent = FindElement(std::string(parentPath).c_str());
    if (!parent) return false;
    TiXmlElement built{std::string(leaf)};
    if (name) built.SetAttribute(name, value ? value : "");
    parent->InsertEndChild(built);
    return true;
}

bool CXmlPathDocument::RemoveAt(const char* path, int index) {
    TiXmlElement* element = FindNth(path, index);
    if (!element || !element->Parent()) return false;
    return element->Parent()->RemoveChild(element);
}
