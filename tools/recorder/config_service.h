// The stand-in recorder's product information and configuration service: the recorder's own
// configuration library behind "/rmapi/info/productinfo.php", "/rmapi/config/get-config.php" and
// "/rmapi/config/set-config.php".
//
// Contract
// - State lives in a ConfigStore (config_store.h) under the root prefix ($NVR_ROOT, which must be
//   set); this file holds the request handlers.
// - Requests are served one at a time (the library keeps a module-wide error code and caches).
// - Every reply carries "QMDVR-Result": 200 success; 6 remote setup disabled (the record's
//   rmapi setup flag is 0); 302 data of the wrong type (unknown config value, no form part of that
//   name, not XML, another root, a password placeholder for a user or notice that has no stored
//   password); 304 refused values (the configuration check would repair them); 300 the files
//   could not be written; 306 the posted recorder section's timestamp is not the running one
//   (changed meanwhile).
// - A set is applied to a copy of the record and committed only when everything was accepted:
//   the configuration file (kwconf_save), then the user and alarm files, each replaced atomically.
//   A refused set changes nothing on disk or in memory. A commit answers the comparison's change
//   bits of the running record in "X-Standin-Changed" (hexadecimal).
// - Secrets: the documents carry RMAPI_PASSWORD_PLACEHOLDER for every password; when it comes
//   back, the stored password of the same user (by name), of the file share, of the e-mail or FTP
//   notice is kept.
// - API layout: an rmapi version above 1.29 serves and takes config=all; up to 1.29 config=dvr,
//   user and alarm, each with its section's elements directly under the root.
// - Knobs (setKnobs) apply to the service's paths under their prefix: while any knob other than
//   the stall is set, a set changes nothing. The stall is the server's stall fault (stop() ends
//   it); replacing a stall knob clears the server's faults.
// - The routes own the service's state: destroying the object leaves the service answering with
//   its last knobs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recorder/config_store.h"
#include "tools/recorder/modules.h"
#include "tools/recorder/standin_recorder.h"

namespace standin {

struct ConfigKnobs {
    enum class Body { Normal, Empty, Malformed };
    std::string pathPrefix;     // "" = every path of the service
    std::optional<int> result;  // answer with this "QMDVR-Result" (a set applies only 200)
    bool omitResult = false;    // no "QMDVR-Result" header
    int httpStatus = 200;       // e.g. 401 or 500
    Body body = Body::Normal;   // empty, or XML cut in the middle
    int stallMs = 0;            // wait before answering (12000 outlasts the client's 10 s watchdog)

    // "result:N", "noresult", "status:N", "empty", "malformed", "stall[:MS]", optionally followed
    // by
    // "@/path/prefix"; several joined by ','. False for text that does not parse.
    static bool parse(std::string_view text, ConfigKnobs& out);
    bool blocksSet() const {
        return (result && *result != 200) || omitResult || httpStatus != 200 ||
               body != Body::Normal;
    }
};

// A request to "/rmapi/config/set-config.php" as it arrived, whatever the answer was.
struct PostedConfig {
    std::string target;         // path with query
    std::string contentType;    // as sent (multipart bodies keep theirs)
    std::string contentLength;  // the header's text, "" when missing
    std::string body;           // byte for byte
};

class ConfigService {
public:
    ConfigService(StandinRecorder& recorder, const ConfigServiceOptions& options = {});
    ~ConfigService();
    ConfigService(const ConfigService&) = delete;
    ConfigService& operator=(const ConfigService&) = delete;

    void setKnobs(const ConfigKnobs& knobs);
    void clearKnobs();
    // The configuration file on disk (under the root prefix).
    std::string configPath() const;
    // Every set request received so far, in order (tests compare clients' bodies with them).
    std::vector<PostedConfig> postedConfigs() const;
    // The input/output pairs the product information lists from now on (empty: the model's).
    void setDidoPairs(std::vector<DidoPair> pairs);

private:
    class Handlers;

    StandinRecorder& recorder_;
    std::shared_ptr<Handlers> handlers_;
    bool stallSet_ = false;
};

// A 127.0.0.1 port that refuses every connection (bound, never listening): the "refuse
// connections" knob for clients, without a race for the port number.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = -1;
};

// The module the standin-recorder program installs: a root prefix (NVR_ROOT, else
// <dataFolder>/recorder-root, set as NVR_ROOT), the options' API version and knobs.
void installConfigService(StandinRecorder& recorder, const ModuleOptions& options);

}  // namespace standin
