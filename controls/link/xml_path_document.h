// CXmlPathDocument: the in-memory XML document of the recorder link controls. Elements are reached
// by backslash paths ("kestrelwing\dvrinfo\cam") and an index among same-named siblings; every
// value is an attribute text. TinyXML parses and holds the tree.
//
// Contract
// - Paths: segments separated by one or more backslashes; leading, doubled and trailing
//   backslashes are ignored; the first segment names the root. A segment of 512 bytes or more
//   resolves to nothing. At each step the first child node of any kind whose value equals the
//   segment is taken, so a text or comment equal to a name hides a later element of that name.
// - A missing element, attribute or index answers null, false, 0 or -1 and changes nothing.
// - Texts returned point into the document: an attribute text until that attribute changes or
//   the document is parsed again or destroyed; the ToString text until the next ToString call.
// - One thread at a time (the owning control's calling thread).
#pragma once

#include <tinyxml.h>

#include <string>

class CXmlPathDocument {
public:
    CXmlPathDocument() = default;
    CXmlPathDocument(const CXmlPathDocument&) = delete;
    CXmlPathDocument& operator=(const CXmlPathDocument&) = delete;

    // Clears the tree, then parses text; false for a null, empty or ill-formed text.
    bool Parse(const char* text);
    // The compact text: the nodes before the root element and the root element, no indentation,
    // no line breaks; the empty string for an empty document.
    const char* ToString();

    const char* GetAttr(const char* path, const char* name);
    const char* GetAttrAt(const char* path, int index, const char* name);
    // Child number 1 (or below) is the first child element of any name, each further number the
    // next sibling element.
    const char* GetChildAttr(const char* path, int index, int child, const char* name);
    bool SetAttr(const char* path, const char* name, const char* value);
    bool SetAttrAt(const char* path, int index, const char* name, const char* value);
    // The element at the path and its following same-named siblings.
    int Count(const char* path);
    // Index of the first counted element whose attribute equals value byte for byte, or -1.
    int IndexOf(const char* path, const char* name, const char* value);
    // Appends an element named by the path's last segment as the last child of the element named
    // by the rest; with one attribute when name is not null.
    bool AddElement(const char* path, const char* name, const char* value);
    bool RemoveAt(const char* path, int index);

    static constexpr size_t kMaxSegment = 511;
    static constexpr size_t kSplitBuffer = 256;

private:
    TiXmlElement* FindElement(const char* path);
    TiXmlElement* FindNth(const char* path, int index);

    TiXmlDocument doc_;
    std::string text_;
};
