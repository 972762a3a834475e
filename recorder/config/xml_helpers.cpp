/*
 * Thin wrappers over libxml2 tree calls, used to find, read, write and serialise configuration
 * elements. Prop owns one xmlGetProp result and frees it in its destructor. XmlDoc owns the
 * documents made by newDocument and parseXmlText. The lookups accept null nodes and return false
 * or null rather than dereferencing them.
 */
#include "recorder/config/xml_helpers.h"

#include <libxml/parser.h>

#include <climits>
#include <cstring>

namespace kwconf {

bool isElement(xmlNodePtr node, const char* name) {
    // The type test comes first, so text and comment nodes are never matched by name.
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, xmlText(name)) == 0;
}

xmlNodePtr childElement(xmlNodePtr parent, const char* name) {
    // Only direct children are walked, in document order: the first match wins and nested elements
    // are not searched.
    for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next) {
        if (isElement(n, name)) return n;
    }
    return nullptr;
}

Prop::Prop(xmlNodePtr node, const char* name)
    : value_(node ? xmlGetProp(node, xmlText(name)) : nullptr) {}

Prop::~Prop() {
    if (value_) xmlFree(value_);
}

// An absent value equals nothing, not even "".
bool Prop::equals(const char* text) const { return value_ && std::strcmp(c_str(), text) == 0; }

void setProp(xmlNodePtr node, const char* name, const char* value) {
    xmlSetProp(node, xmlText(name), xmlText(value));
}

xmlNodePtr newChild(xmlNodePtr parent, const char* name) {
    return xmlNewChild(parent, nullptr, xmlText(name), nullptr);
}

XmlDoc newDocument(const char* rootName) {
    // When xmlNewDoc fails, the null XmlDoc is returned without a root.
    XmlDoc doc(xmlNewDoc(xmlText("1.0")));
    if (doc)
        xmlDocSetRootElement(doc.get(),
                             xmlNewDocNode(doc.get(), nullptr, xmlText(rootName), nullptr));
    return doc;
}

std::string documentText(xmlDocPtr doc) {
    xmlChar* text = nullptr;
    int size = 0;
    if (doc) xmlDocDumpMemory(doc, &text, &size);
    // The length comes from size, and a null or empty dump gives "".
    std::string result(text ? reinterpret_cast<const char*>(text) : "",
                       text && size > 0 ? static_cast<std::size_t>(size) : 0);
    xmlFree(text);
    return result;
}

XmlDoc parseXmlText(std::string_view text) {
    // xmlReadMemory takes an int length, so larger inputs are refused rather than cut short.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    // "posted.xml" is only the name libxml2 attaches to the document. NONET forbids network
    // fetches, and NOERROR with NOWARNING silences parser messages.
    return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "posted.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

}  // namespace kwconf
