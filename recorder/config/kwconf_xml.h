/* The library's one reader of recorder XML files: the configuration loaders, the
 * remote set handler and the skin layout loader read through it.
 *
 * Contract: xml_conf_read opens `filename` read-only (the name is used as given: it is NOT
 * resolved under the root prefix), holds a shared flock on it while libxml2 parses the file by
 * name, and checks that the root element is "kestrelwing".
 *   0   the document is handed to the caller through *pdoc; free it with xmlFreeDoc.
 *   100 the file cannot be opened ("file reading error"); *pdoc is set to NULL.
 *   102 not XML, no root, or another root name ("xml head error"); *pdoc is set to NULL.
 * The module error code (kwconf_errno.h) is set to the result. A writer (kwconf_save) holds the
 * exclusive lock on the same path, so a reader waits while a save is under way. Not thread-safe
 * with respect to the module error code; otherwise it keeps no state.
 */
#ifndef KWCONF_XML_H
#define KWCONF_XML_H

#include <libxml/tree.h>

#include "recorder/config/kwconf_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

int xml_conf_read(const char* filename, xmlDocPtr* pdoc);

#ifdef __cplusplus
}
#endif

#endif /* KWCONF_XML_H */
