// The stand-in recorder's configuration store: the recorder's files under the root prefix, the
// running record loaded from them, the documents built from it, and the commit of accepted
// changes. The request handlers (config_service.cpp) decide what a request may change; the store
// only reads and writes.
//
// Contract
// - State lives under the root prefix ($NVR_ROOT, which must be set; the constructor throws
//   otherwise): "/env/kestrelwing.xml", "/env/kwuser.xml", "/env/kwalarm.xml", "/env/model" and
//   the product, version, build and language files of "/opt/qm/etc/kpl2/". Missing files are
//   seeded at construction (16 cameras, remote setup enabled, an "admin" user).
// - The running record is loaded with kwconf_load_by_product at construction and after every
//   commit. Not thread-safe: the library keeps a module-wide error code and caches, so the caller
//   serialises every call.
#pragma once

#include <libxml/tree.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recorder/config/rmapi_conf.h"
#include "recorder/config/xml_helpers.h"

namespace standin {

struct ConfigServiceOptions {
    std::string rmapiVersion =
        "1.31";                       // the product information's API version ("1.29": old layout)
    std::string product = "rx-5850";  // seeded model string
    std::string adminPassword = "1234";  // seeded password of the "admin" user (fixture data)
    // How many inputs and outputs a seeded configuration has in use (0, 4, 8, 12 or 16); with
    // any, inputs 1 to 4 and outputs 1 and 2 are set up and linked in every event matrix.
    int seedInputsOutputs = 0;
    // The names of a seeded configuration's cameras, camera 1 first (at most 30 characters
    // each); cameras without one keep the model's ("Cam 5").
    std::vector<std::string> cameraNames;
};

// An input/output pair of the product information, as texts.
using DidoPair = std::pair<std::string, std::string>;

class ConfigStore {
public:
    explicit ConfigStore(const ConfigServiceOptions& options);
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    const RMAPI_RSCONF& running() const { return *running_; }
    const std::string& configPath() const { return configPath_; }

    // The product information document.
    std::string productInfo() const;
    // The input/output pairs the product information lists (pair 0 first); empty gives the
    // model's own (none, then 4, 8, ... of each up to the camera count).
    void setDidoPairs(std::vector<DidoPair> pairs) { didoPairs_ = std::move(pairs); }
    // The all-configuration document ("all") or one section of it as an old-layout document
    // ("dvr", "user", "alarm"); "" when it cannot be built.
    std::string configDocument(const std::string& section);

    // The posted users (children of `posted`) with each password placeholder replaced by the
    // stored password of the same name. False when a placeholder has no stored password.
    bool resolveUsers(xmlNodePtr posted, kwconf::XmlDoc& out) const;
    // The posted alarm sections; an e-mail or FTP password placeholder keeps the stored one.
    bool resolveAlarms(xmlNodePtr posted, kwconf::XmlDoc& out) const;
    // Applies a posted recorder section (a document whose root holds its elements) to `record`
    // with the library's set handler: 0, or -1 with the library's error code set (the record may
    // then hold repaired values). False when the section could not be handed to the library.
    bool applyRecorderSection(xmlDocPtr section, RMAPI_RSCONF& record, int& result);

    // Stores the accepted parts (any may be null): the configuration file, then the user and
    // alarm files, and reloads the running record. All or nothing: false when a file could not be
    // written, and then the files written before it hold their old content again.
    bool commit(RMAPI_RSCONF* record, xmlDocPtr users, xmlDocPtr alarms);

private:
    void seed();
    void seedText(const char* fixed, const std::string& text);
    static void seedInputsOutputs(KWCONF& kw, int count);
    KW_PRODUCT_TYPES readProduct();
    void load();

    ConfigServiceOptions options_;
    std::string configPath_, userPath_, alarmPath_, versionPath_, tmpFolder_;
    std::string productName_;
    std::unique_ptr<RMAPI_RSCONF> running_;
    std::vector<DidoPair> didoPairs_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// A new document whose root ("kestrelwing") holds copies of the element children of `from`.
kwconf::XmlDoc sectionDocument(xmlNodePtr from);

}  // namespace standin
