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
// - Parse reads only the text up to its terminating zero, whatever bytes stand before it, and
//   refuses a text longer than kMaxText bytes or one that would build more than kMaxItems
//   elements, attributes and other nodes.
// - The elements an index reaches are listed once per path and kept until the tree changes, so a
//   walk by index (Count, then GetAttrAt for 0, 1, 2 ...) costs one pass over the siblings.
//   Cursors walk a run of elements once; a cursor is valid until the tree changes.
// - One thread at a time (the owning control's calling thread).
#pragma once

#include <tinyxml.h>

#include <string>
#include <vector>

// One step at a time along a run of elements: the elements an index reaches (same-named
// following siblings) or the child elements of one element (any name). Empty (false) at the end.
class CXmlElementCursor {
public:
    CXmlElementCursor() = default;

    explicit operator bool() const { return element_ != nullptr; }
    // The attribute's text of the element under the cursor, or null.
    const char* Attr(const char* name) const;
    void Next();
    // The child elements of the element under the cursor.
    CXmlElementCursor Children() const;

private:
    friend class CXmlPathDocument;
    CXmlElementCursor(TiXmlElement* element, bool sameName)
        : element_(element), sameName_(sameName) {}

    TiXmlElement* element_ = nullptr;
    bool sameName_ = false;
};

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

    // The elements that Count counts, from index 0.
    CXmlElementCursor Elements(const char* path);
    // The child elements of the element at that index of the path.
    CXmlElementCursor Children(const char* path, int index);

    static constexpr size_t kMaxSegment = 511;
    static constexpr size_t kSplitBuffer = 256;
    // Elements, attributes and other nodes a parsed text may build (each costs TinyXML some
    // hundred bytes): far above any document the recorder sends, and a few tens of MB at most.
    static constexpr size_t kMaxItems = 1u << 17;
    // Bytes of a parsed text: TinyXML reads some tens of MB a second, and the recorder's
    // documents are tens of KB.
    static constexpr size_t kMaxText = 8u << 20;

private:
    TiXmlElement* FindElement(const char* path);
    TiXmlElement* FindNth(const char* path, int index);
    // The elements an index of the path reaches, listed once and kept until the tree changes.
    const std::vector<TiXmlElement*>& Indexed(const char* path);
    void forgetIndex();

    TiXmlDocument doc_;
    std::string text_;
    struct {
        bool valid = false;
        std::string path;
        std::vector<TiXmlElement*> elements;
    } index_;
};
