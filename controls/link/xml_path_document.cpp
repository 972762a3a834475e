#include "controls/link/xml_path_document.h"

#include <cstring>
#include <string_view>

namespace {

// Zeros after the text's own terminator. TinyXML's UTF-8 step copies a multi-byte character up
// to a zero byte but then moves on by the whole length its lead byte announces, so a lead byte
// among the last three bytes carries the parse up to three bytes past the terminator; from there
// every step stops at a zero.
constexpr size_t kPadding = 8;

// An upper bound of what TinyXML builds from the text: every element, comment, declaration and
// other markup node starts with '<', every attribute holds '=', and text nodes stand between
// them.
size_t itemBound(std::string_view text) {
    size_t items = 1;
    for (char c : text) items += c == '<' || c == '=';
    return items;
}

}  // namespace

bool CXmlPathDocument::Parse(const char* text) {
    forgetIndex();
    doc_.Clear();
    if (!text || !*text) return false;
    const std::string_view given(text);
    if (given.size() > kMaxText || itemBound(given) > kMaxItems) return false;
    std::string padded;
    padded.reserve(given.size() + kPadding);
    padded.append(given).append(kPadding, '\0');
    doc_.Parse(padded.c_str());
    return !doc_.Error();
}

void CXmlPathDocument::forgetIndex() {
    index_.valid = false;
    index_.path.clear();
    index_.elements.clear();
}

const std::vector<TiXmlElement*>& CXmlPathDocument::Indexed(const char* path) {
    if (index_.valid && path && index_.path == path) return index_.elements;
    forgetIndex();
    for (TiXmlElement* element = FindElement(path); element;
         element = element->NextSiblingElement(element->ValueStr()))
        index_.elements.push_back(element);
    index_.path = path ? path : "";
    index_.valid = path != nullptr;
    return index_.elements;
}

const char* CXmlElementCursor::Attr(const char* name) const {
    return element_ && name ? element_->Attribute(name) : nullptr;
}

void CXmlElementCursor::Next() {
    if (!element_) return;
    element_ = sameName_ ? element_->NextSiblingElement(element_->ValueStr())
                         : element_->NextSiblingElement();
}

CXmlElementCursor CXmlElementCursor::Children() const {
    return CXmlElementCursor(element_ ? element_->FirstChildElement() : nullptr, false);
}

CXmlElementCursor CXmlPathDocument::Elements(const char* path) {
    return CXmlElementCursor(FindElement(path), true);
}

CXmlElementCursor CXmlPathDocument::Children(const char* path, int index) {
    TiXmlElement* element = FindNth(path, index);
    return CXmlElementCursor(element ? element->FirstChildElement() : nullptr, false);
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
    const std::vector<TiXmlElement*>& elements = Indexed(path);
    return static_cast<size_t>(index) < elements.size() ? elements[index] : nullptr;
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

int CXmlPathDocument::Count(const char* path) { return static_cast<int>(Indexed(path).size()); }

int CXmlPathDocument::IndexOf(const char* path, const char* name, const char* value) {
    if (!name || !value) return -1;
    const std::vector<TiXmlElement*>& elements = Indexed(path);
    for (size_t index = 0; index < elements.size(); ++index) {
        const char* text = elements[index]->Attribute(name);
        if (text && std::strcmp(text, value) == 0) return static_cast<int>(index);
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
    forgetIndex();
    parent->InsertEndChild(built);
    return true;
}

bool CXmlPathDocument::RemoveAt(const char* path, int index) {
    TiXmlElement* element = FindNth(path, index);
    if (!element || !element->Parent()) return false;
    // Removing a later element of the listed run leaves the rest of the list as it was; the
    // first one decides what the path resolves to, so its removal lists the path again.
    if (index > 0)
        index_.elements.erase(index_.elements.begin() + index);
    else
        forgetIndex();
    return element->Parent()->RemoveChild(element);
}
