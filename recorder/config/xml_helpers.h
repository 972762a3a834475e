// The libxml2 helpers shared by the configuration library, the skin layout loader and the
// stand-in recorder's configuration service: owned documents and attribute values, element tests
// and lookups, attribute and child writers, and a document's text.
//
// Contract: every function accepts null nodes where it says so and never throws; texts are
// UTF-8 as libxml2 holds them. Documents parsed from outside bytes never reach the network and
// expand no entities.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace kwconf {

struct XmlDocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
// An owned document, freed with xmlFreeDoc.
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

inline const xmlChar* xmlText(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
inline const char* nodeName(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

// True for an element (not null) whose name equals `name` exactly.
bool isElement(xmlNodePtr node, const char* name);
// The first element child of `parent` (may be null) named `name`; null when there is none.
xmlNodePtr childElement(xmlNodePtr parent, const char* name);

// An attribute value owned for the scope of the object (xmlGetProp / xmlFree); false when the
// element (may be null) lacks it.
class Prop {
public:
    Prop(xmlNodePtr node, const char* name);
    ~Prop();
    Prop(const Prop&) = delete;
    Prop& operator=(const Prop&) = delete;
    explicit operator bool() const { return value_ != nullptr; }
    // The value, or null when absent.
    const char* c_str() const { return reinterpret_cast<const char*>(value_); }
    // The value, or "" when absent.
    const char* text() const { return value_ ? c_str() : ""; }
    bool equals(const char* text) const;

private:
    xmlChar* value_;
};

void setProp(xmlNodePtr node, const char* name, const char* value);
xmlNodePtr newChild(xmlNodePtr parent, const char* name);

// A new document holding only an empty root element of that name.
XmlDoc newDocument(const char* rootName);
// The document serialised as libxml2 writes it (XML declaration first); "" when it cannot be.
std::string documentText(xmlDocPtr doc);
// A document parsed from bytes that came from outside: no network, no entity expansion, no
// messages on standard error. Null when the bytes are not well-formed XML.
XmlDoc parseXmlText(std::string_view text);

}  // namespace kwconf
