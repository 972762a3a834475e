// The webfetch2 in-process server: one class, Chttp, registered under its ProgIDs with the type
// library; no AppID key of its own (the CLSID key's AppID value is empty).
#include "controls/transfer/chttp.h"

namespace {

const nvr::ServerInfo& webfetch2Server() {
    static const nvr::ServerInfo info{
        &webfetch2::typeLib(),
        {nvr::ClassEntry{&webfetch2::httpCoClass(), "webfetch2.http.1", "webfetch2.http",
                         "Chttp Object", "", &Chttp::createInstance<>}},
    };
    return info;
}

}  // namespace

NVR_COM_SERVER(webfetch2Server)
