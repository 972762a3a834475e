// Loading a skin layout file into the plane and skin views.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "recorder/config/kwconf_xml.h"
#include "recorder/config/xml_helpers.h"
#include "recorder/skin/qm_ui.h"

namespace {

constexpr const char* kModuleName = "dvr-ui";

using kwconf::isElement;
using kwconf::nodeName;
// One attribute value; false when the element lacks it.
using Attribute = kwconf::Prop;

// A layout element lacks an attribute the loader has no default for: say so, and use the
// empty text or 0. The layouts the recorder ships always carry them.
void warnMissing(xmlNodePtr node, const char* what, const char* used) {
    const char* file = node->doc != nullptr && node->doc->URL != nullptr
                           ? reinterpret_cast<const char*>(node->doc->URL)
                           : "?";
    std::printf("Warning : %s line %ld -- \"%s\" has no %s, %s used\n", file, xmlGetLineNo(node),
                nodeName(node), what, used);
}

void warnMissingAttribute(xmlNodePtr node, const char* name, const char* used) {
    std::string what = std::string("\"") + name + "\" attribute";
    warnMissing(node, what.c_str(), used);
}

// The text of a required attribute; the empty text (with a warning) when it is missing.
std::string requiredText(xmlNodePtr node, const char* name) {
    Attribute attr(node, name);
    if (!attr) warnMissingAttribute(node, name, "the empty text");
    return attr.text();
}

// Decimal number with leading blanks and a sign, reading up to the first non-digit; values
// beyond 32 bits are held at the nearest 32-bit limit. A missing attribute is 0 with a warning.
gint32 requiredNumber(xmlNodePtr node, const char* name) {
    Attribute attr(node, name);
    if (!attr) {
        warnMissingAttribute(node, name, "0");
        return 0;
    }
    long long value = std::strtoll(attr.text(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<gint32>(value);
}

void parsePlaneSources(ui_plane* plane, xmlNodePtr ui_node) {
    for (xmlNodePtr child = ui_node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        int state = ui_plane_state_index(nodeName(child));
        if (state < 0) continue;
        Attribute alpha(child, "alpha");
        plane->alpha_status[state] = alpha && std::strcmp(alpha.text(), "true") == 0 ? 1 : 0;
        std::string filename = requiredText(child, "filename");
        ui_text_copy(plane->source_png_filename[state], OBJECT_STR_LEN, filename.c_str());
    }
}

// The children of one "object" element, applied to whichever records are given. A later "size"
// or "position" element overrides an earlier one; a missing one leaves the records at 0.
void parseObject(ui_object* object, ui_skin_object* skin_object, xmlNodePtr object_node) {
    bool has_size = false;
    bool has_position = false;
    gint32 x = 0, y = 0, w = 0, h = 0;
    for (xmlNodePtr child = object_node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (isElement(child, "size")) {
            w = requiredNumber(child, "w");
            h = requiredNumber(child, "h");
            has_size = true;
            continue;
        }
        if (isElement(child, "position")) {
            x = requiredNumber(child, "x");
            y = requiredNumber(child, "y");
            has_position = true;
            continue;
        }
        int state = ui_object_state_index(nodeName(child));
        if (state < 0) continue;
        Attribute src(child, "src");
        Attribute dest(child, "dest");
        int source = ui_plane_state_index(src.c_str());
        if (source < 0 || !dest) continue;  // not a usable state: ignored, as the format says
        if (object != nullptr) {
            object->src_array[state] = static_cast<gint8>(source);
            ui_text_copy(object->dest_array[state], OBJECT_STR_LEN, dest.text());
        }
        if (skin_object != nullptr) skin_object->object_status_flag |= 1u << state;
    }
    if (!has_size) warnMissing(object_node, "\"size\" element", "0 x 0");
    if (!has_position) warnMissing(object_node, "\"position\" element", "0, 0");
    if (object != nullptr) {
        object->x = x;
        object->y = y;
        object->w = w;
        object->h = h;
    }
    if (skin_object != nullptr) {
        skin_object->x = x;
        skin_object->y = y;
        skin_object->w = w;
        skin_object->h = h;
    }
}

// Inserting a record whose name is already a key replaces key and record together, so the table
// never keeps a key that points into a freed record.
void putRecord(GHashTable* table, char* record_name) {
    g_hash_table_replace(table, record_name, record_name);
}

}  // namespace

void qm_ui_parse_group(ui_plane* plane, ui_skin* skin, xmlNodePtr group_node) {
    if (plane == nullptr && skin == nullptr) return;
    std::string group_name = requiredText(group_node, "name");
    ui_group* plane_group =
        plane ? ui_group_init(group_name.c_str(), free_each_plane_object) : nullptr;
    ui_group* skin_group =
        skin ? ui_group_init(group_name.c_str(), free_each_skin_object) : nullptr;

    for (xmlNodePtr child = group_node->children; child != nullptr; child = child->next) {
        if (!isElement(child, "object")) continue;
        std::string object_name = requiredText(child, "name");
        ui_object* object = plane ? ui_object_init(object_name.c_str()) : nullptr;
        ui_skin_object* skin_object = skin ? ui_skin_object_init(object_name.c_str()) : nullptr;
        parseObject(object, skin_object, child);
        if (object != nullptr) putRecord(plane_group->ui_object_ht, object->name);
        if (skin_object != nullptr) putRecord(skin_group->ui_object_ht, skin_object->name);
    }
    if (plane_group != nullptr) putRecord(plane->ui_group_ht, plane_group->name);
    if (skin_group != nullptr) putRecord(skin->ui_group_ht, skin_group->name);
}

int qm_ui_conf_load(ui_plane* plane, ui_skin* skin, const char* filename) {
    xmlDocPtr raw = nullptr;
    int result = xml_conf_read(filename, &raw);
    if (result != 0) {
        if (result == KWCONF_ERR_READ)
            std::printf("the file -- %s is not readable or doesn't exist\n", filename);
        else if (result == KWCONF_ERR_HEAD)
            std::printf("the file -- %s format or root tag is error\n", filename);
        std::printf("%s[%i] %s--- program error and exit\n", kModuleName, 360, "qm_ui_conf_load");
        std::exit(1);
    }
    kwconf::XmlDoc doc(raw);

    // The loader walks the document's first node, so a comment before the root loads nothing.
    xmlNodePtr first = doc->children;
    for (xmlNodePtr child = first ? first->children : nullptr; child != nullptr;
         child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (isElement(child, "ui")) {
            if (plane != nullptr) parsePlaneSources(plane, child);
        } else if (isElement(child, "group")) {
            qm_ui_parse_group(plane, skin, child);
        }
    }
    return 0;
}
