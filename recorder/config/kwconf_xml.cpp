// The locked document reader xml_conf_read.
#include "recorder/config/kwconf_xml.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

const xmlChar kRootName[] = "kestrelwing";

// flock that resumes after a signal; the lock is advisory and waits for a writer.
void lockShared(int fd) {
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" int xml_conf_read(const char* filename, xmlDocPtr* pdoc) {
    int result = 0;
    xmlDocPtr doc = nullptr;
    int fd = -1;
    if (filename) fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result = KWCONF_ERR_READ;
    } else {
        lockShared(fd);
        doc = xmlParseFile(filename);
        if (!doc) {
            result = KWCONF_ERR_HEAD;
        } else {
            xmlNodePtr root = xmlDocGetRootElement(doc);
            if (!root || xmlStrcmp(root->name, kRootName) != 0) {
                xmlFreeDoc(doc);
                doc = nullptr;
                result = KWCONF_ERR_HEAD;
            }
        }
        flock(fd, LOCK_UN);
        close(fd);
    }
    if (pdoc) {
        *pdoc = doc;
    } else if (doc) {
        xmlFreeDoc(doc);  // a caller without a place for the document gets only the verdict
    }
    conf_seterrno(result);
    return result;
}
