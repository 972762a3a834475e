// Fuzz target: a skin layout file loaded into the plane and skin views and freed again. Files the
// recorder's reader refuses are skipped: the loader ends the program on them, as the recorder's
// does.
#include <libxml/tree.h>

#include <cstdio>

#include "recorder/config/fuzz/scratch_file.h"
#include "recorder/config/kwconf_xml.h"
#include "recorder/skin/qm_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader's warnings go to standard output; thousands a second are only noise here.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::string in = kwfuzz::writeInput("ui-layout.xml", data, size);
    xmlDocPtr doc = nullptr;
    if (xml_conf_read(in.c_str(), &doc) != 0) return 0;
    xmlFreeDoc(doc);
    ui_plane* plane = qm_ui_plane_create();
    ui_skin* skin = qm_ui_skin_create();
    qm_ui_conf_load(plane, skin, in.c_str());
    qm_ui_skin_free(skin);
    qm_ui_plane_free(plane);
    return 0;
}
