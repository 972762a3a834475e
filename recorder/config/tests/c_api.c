/* Compiled as C: the public headers must serve C callers as they are. */
#include <string.h>

#include "recorder/config/kwconf.h"

int kwconf_c_api_smoke(const char* filename) {
    KWCONF conf;
    xmlDocPtr doc = NULL;
    int result;
    kwconf_load_default(&conf);
    kwconf_load_default_by_vendor(&conf, "QUELLMARK", KWP_RX5420);
    conf.screen.start_split_type = KWCONF_SPL_TYPE16;
    if (kwconf_check(&conf, 16) != KWCONF_ERR_DVR) return -1;
    if (strcmp(conf_strerror(conf_geterrno()), "dvr configuration error") != 0) return -2;
    result = xml_conf_read(filename, &doc);
    if (doc) xmlFreeDoc(doc);
    return result;
}
