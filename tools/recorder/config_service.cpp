#include "tools/recorder/config_service.h"

#include <libxml/tree.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "platform/rootpath/root_path.h"
#include "recorder/config/kwconf_compare.h"
#include "recorder/config/rmapi_conf.h"
#include "recorder/config/xml_helpers.h"
#include "tools/recorder/config_store.h"

namespace standin {

namespace {

namespace fs = std::filesystem;

using Doc = kwconf::XmlDoc;
using kwconf::childElement;
using kwconf::isElement;

const char* const kProductInfo = "/rmapi/info/productinfo.php";
const char* const kGetConfig = "/rmapi/config/get-config.php";
const char* const kSetConfig = "/rmapi/config/set-config.php";

// Results of the "QMDVR-Result" header.
constexpr int kOk = 200;
// These codes go into the QMDVR-Result header, while the HTTP status stays 200 unless a knob or
// the empty-document case changes it.
constexpr int kSetupDisabled = 6;
constexpr int kCannotStore = 300;
constexpr int kWrongType = 302;
constexpr int kRefusedValues = 304;
constexpr int kChangedMeanwhile = 306;

int apiVersionOf(const std::string& text) {
    // "1.3" is read as 1.30, giving 130 rather than 103; "1.29" gives 129, "2" gives 200.
    std::string v = text == "1.3" ? "1.30" : text;
    int major = std::atoi(v.c_str());
    auto dot = v.find('.');
    int minor = dot == std::string::npos ? 0 : std::atoi(v.c_str() + dot + 1);
    return major * 100 + minor;
}

}  // namespace

// The text is a comma list of kind[:arg][@prefix]. A later @prefix replaces an earlier one, and
// one bad item fails the whole parse, leaving out unchanged. Example:
// "status:503,stall@/rmapi/config/" gives httpStatus 503, stallMs 12000 and prefix
// "/rmapi/config/". Empty text gives default knobs.
bool ConfigKnobs::parse(std::string_view text, ConfigKnobs& out) {
    ConfigKnobs knobs;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (auto at = item.find('@'); at != std::string_view::npos) {
            knobs.pathPrefix = std::string(item.substr(at + 1));
            item = item.substr(0, at);
        }
        auto colon = item.find(':');
        std::string kind(item.substr(0, colon));
        std::string arg =
            colon == std::string_view::npos ? "" : std::string(item.substr(colon + 1));
        char* end = nullptr;
        long value = std::strtol(arg.c_str(), &end, 10);
        // Only whole decimal text counts as a number: "12x" and "" do not.
        bool number = !arg.empty() && end && *end == '\0';
        if (kind == "result" && number)
            knobs.result = int(value);
        else if (kind == "noresult" && arg.empty())
            knobs.omitResult = true;
        else if (kind == "status" && number && value >= 100 && value <= 999)
            knobs.httpStatus = int(value);
        else if (kind == "empty" && arg.empty())
            knobs.body = Body::Empty;
        else if (kind == "malformed" && arg.empty())
            knobs.body = Body::Malformed;
        else if (kind == "stall" && (arg.empty() || (number && value >= 0)))
            knobs.stallMs = arg.empty() ? 12000 : int(value);
        else
            return false;
    }
    out = knobs;
    return true;
}

// The request handlers: what a request may read or change, the knobs, and the reply.
class ConfigService::Handlers {
public:
    struct Reply {
        int status = 200;
        int result = kOk;
        std::string body;
        std::string changed;  // X-Standin-Changed, on a commit
    };

    explicit Handlers(const ConfigServiceOptions& options)
        : store_(options), apiVersion_(apiVersionOf(options.rmapiVersion)) {}

    // Held by each route and by the service's own setters, so knobs, posted and the store change
    // one at a time.
    std::mutex mutex;  // every request is served under it
    ConfigKnobs knobs;
    std::vector<PostedConfig> posted;

    ConfigStore& store() { return store_; }

    Reply productInfo() {
        Reply r;
        r.body = store_.productInfo();
        return r;
    }

    Reply get(const std::string& config) {
        Reply r;
        // When the setup service is off, the reply is result 6 with HTTP 200 and an empty body.
        if (!store_.running().kwcnf.rmapi.setup_service) {
            r.result = kSetupDisabled;
            return r;
        }
        // Which names count depends on the API version: "all" from 1.30 on, "dvr", "user" or
        // "alarm" before.
        if (!knownConfig(config)) {
            r.result = kWrongType;
            return r;
        }
        r.body = store_.configDocument(config);
        if (r.body.empty()) {  // never an empty success
            r.status = 500;
            r.result = kCannotStore;
        }
        return r;
    }

    Reply set(const std::string& config, const std::string& contentType, const std::string& body) {
        Reply r;
        if (!store_.running().kwcnf.rmapi.setup_service) {
            r.result = kSetupDisabled;
            return r;
        }
        // Only the first form part named after the config is used; later parts with the same name
        // are ignored.
        std::string part;
        bool found = false;
        for (auto& [name, value] : parseFormData(contentType, body)) {
            if (name == config && !found) {
                part = value;
                found = true;
            }
        }
        // posted stays null when the config name is unknown or no matching part was found.
        Doc posted = knownConfig(config) && found ? kwconf::parseXmlText(part) : nullptr;
        xmlNodePtr root = posted ? xmlDocGetRootElement(posted.get()) : nullptr;
        if (!isElement(root, "kestrelwing")) {
            r.result = kWrongType;
            return r;
        }

        // The handler reads the root's children only: the recorder section moves up.
        Doc dvr, users, alarms;
        // Under "all", each section is optional; a missing section leaves its document null, so it
        // is neither applied nor committed.
        if (config == "all") {
            if (xmlNodePtr n = childElement(root, "dvrinfo")) dvr = sectionDocument(n);
            if (xmlNodePtr n = childElement(root, "userinfo"); n && !store_.resolveUsers(n, users))
                r.result = kWrongType;
            if (xmlNodePtr n = childElement(root, "alarminfo");
                n && !store_.resolveAlarms(n, alarms))
                r.result = kWrongType;
        } else if (config == "dvr") {
            dvr = sectionDocument(root);
        } else if (config == "user") {
            if (!store_.resolveUsers(root, users)) r.result = kWrongType;
        } else if (!store_.resolveAlarms(root, alarms)) {
            r.result = kWrongType;
        }
        if (r.result != kOk) return r;

        // Sections are applied to a copy, so a refusal or a timestamp mismatch leaves the running
        // configuration untouched.
        auto copy = std::make_unique<RMAPI_RSCONF>(store_.running());
        if (dvr) {
            xmlNodePtr stamp = childElement(xmlDocGetRootElement(dvr.get()), "timestamp");
            kwconf::Prop postedStamp(stamp, "timestamp");
            // A posted timestamp must equal the running one; a document with no timestamp skips
            // the check.
            if (postedStamp &&
                postedStamp.text() != std::to_string(store_.running().kwcnf.timestamp)) {
                r.result = kChangedMeanwhile;
                return r;
            }
            int applied = 0;
            if (!store_.applyRecorderSection(dvr.get(), *copy, applied)) {
                r.result = kCannotStore;
                return r;
            }
            // A nonzero count of applied errors is a refusal, and the configuration error number
            // picks 304 for recorder values, otherwise 302.
            if (applied != 0) {
                r.result = conf_geterrno() == KWCONF_ERR_DVR ? kRefusedValues : kWrongType;
                return r;
            }
        }
        if (users) rmapi_rsconf_set(copy.get(), nullptr, RMAPI_RSCONF_USER);
        if (alarms) rmapi_rsconf_set(copy.get(), nullptr, RMAPI_RSCONF_ALARM);

        // Commit: every part was accepted.
        auto before = std::make_unique<RMAPI_RSCONF>(store_.running());
        // The recorder copy is passed only when a recorder section was posted; otherwise only the
        // user and alarm documents are committed.
        if (!store_.commit(dvr ? copy.get() : nullptr, users.get(), alarms.get())) {
            r.result = kCannotStore;
            return r;
        }
        auto after = std::make_unique<RMAPI_RSCONF>(store_.running());
        char bits[16];
        // The compare result is formatted in hex, for example 0x5.
        std::snprintf(bits, sizeof bits, "0x%x", kwconf_compare(&before->kwcnf, &after->kwcnf));
        r.changed = bits;
        return r;
    }

    ConfigKnobs knobsFor(const std::string& path) const {
        // Knobs apply only to paths starting with pathPrefix; an empty prefix matches every path.
        if (path.rfind(knobs.pathPrefix, 0) == 0) return knobs;
        return ConfigKnobs{};
    }

    static void answer(Reply reply, const ConfigKnobs& k, httplib::Response& response) {
        if (k.result) reply.result = *k.result;
        if (k.body == ConfigKnobs::Body::Empty) reply.body.clear();
        // A malformed body is the reply cut to half its length; an empty reply first gets a stub
        // document so there is something to cut.
        if (k.body == ConfigKnobs::Body::Malformed) {
            if (reply.body.empty()) reply.body = "<?xml version=\"1.0\"?>\n<kestrelwing><dvrinfo>";
            reply.body = reply.body.substr(0, reply.body.size() / 2);
        }
        // A knob status of 200 keeps the reply's own status, including the 500 from an empty
        // document.
        response.status = k.httpStatus != 200 ? k.httpStatus : reply.status;
        if (!k.omitResult) response.set_header("QMDVR-Result", std::to_string(reply.result));
        if (!reply.changed.empty()) response.set_header("X-Standin-Changed", reply.changed);
        response.set_content(reply.body, "text/xml");
    }

private:
    // True from API version 1.30 upward.
    bool newLayout() const { return apiVersion_ > 129; }
    bool knownConfig(const std::string& config) const {
        return newLayout() ? config == "all"
                           : (config == "dvr" || config == "user" || config == "alarm");
    }

    ConfigStore store_;
    int apiVersion_ = 0;
};

ConfigService::ConfigService(StandinRecorder& recorder, const ConfigServiceOptions& options)
    : recorder_(recorder), handlers_(std::make_shared<Handlers>(options)) {
    // Every route captures its own shared_ptr, so the handlers outlive this object;
    // installConfigService depends on that when its service goes out of scope.
    std::shared_ptr<Handlers> h = handlers_;
    recorder.addRoute("GET", kProductInfo,
                      [h](const httplib::Request& request, httplib::Response& response) {
                          std::lock_guard lock(h->mutex);
                          Handlers::answer(h->productInfo(), h->knobsFor(request.path), response);
                      });
    recorder.addRoute("GET", kGetConfig,
                      [h](const httplib::Request& request, httplib::Response& response) {
                          std::lock_guard lock(h->mutex);
                          std::string config = QueryForm::of(request).get("config");
                          Handlers::answer(h->get(config), h->knobsFor(request.path), response);
                      });
    recorder.addRoute(
        "POST", kSetConfig, [h](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(h->mutex);
            // Every POST is recorded before the knobs are consulted, including those that the
            // knobs keep from being applied.
            h->posted.push_back(PostedConfig{request.target, requestContentType(request),
                                             request.get_header_value("Content-Length"),
                                             request.body});
            ConfigKnobs k = h->knobsFor(request.path);
            Handlers::Reply reply;
            if (!k.blocksSet())
                reply = h->set(QueryForm::of(request).get("config"), requestContentType(request),
                               request.body);
            else
                reply.result = kCannotStore;  // not applied; the knob decides
            Handlers::answer(reply, k, response);
        });
}

ConfigService::~ConfigService() = default;

std::vector<PostedConfig> ConfigService::postedConfigs() const {
    std::lock_guard lock(handlers_->mutex);
    return handlers_->posted;
}

void ConfigService::setDidoPairs(std::vector<DidoPair> pairs) {
    std::lock_guard lock(handlers_->mutex);
    handlers_->store().setDidoPairs(std::move(pairs));
}

void ConfigService::setKnobs(const ConfigKnobs& knobs) {
    {
        std::lock_guard lock(handlers_->mutex);
        handlers_->knobs = knobs;
    }
    // Only a stall installed by this service is removed, and that is done by clearing the
    // recorder's faults, before any new stall is set.
    if (stallSet_) {
        recorder_.clearFaults();
        stallSet_ = false;
    }
    if (knobs.stallMs > 0) {
        Fault stall;
        stall.kind = Fault::Kind::Stall;
        stall.stallMs = knobs.stallMs;
        // With no prefix, the stall covers every /rmapi/ path.
        stall.pathPrefix = knobs.pathPrefix.empty() ? "/rmapi/" : knobs.pathPrefix;
        recorder_.setFault(stall);
        stallSet_ = true;
    }
}

void ConfigService::clearKnobs() { setKnobs(ConfigKnobs{}); }

std::string ConfigService::configPath() const { return handlers_->store().configPath(); }

RefusingPort::RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0, so bind picks a free loopback port, which getsockname then reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // fd_ is tested first so bind is never called on a failed socket. The socket is bound but
    // never listens, so while it stays open the port is held and connections to it are refused.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot bind 127.0.0.1");
    port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) close(fd_);
}

void installConfigService(StandinRecorder& recorder, const ModuleOptions& options) {
    // A data folder is set up only when no root prefix is set; without one a fresh temporary
    // folder is made.
    if (nvr::rootPrefix().empty()) {
        std::string base = options.dataFolder;
        if (base.empty()) {
            std::string pattern = (fs::temp_directory_path() / "standin-recorder-XXXXXX").string();
            if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a data folder");
            base = pattern;
        }
        std::string root = (fs::path(base) / "recorder-root").string();
        fs::create_directories(root);
        // Set before any server thread starts, because setenv must not race with getenv in other
        // threads.
        setenv("NVR_ROOT", root.c_str(), 1);  // before any server thread runs
    }
    ConfigServiceOptions config;
    if (const char* v = std::getenv("STANDIN_RMAPI_VERSION"); v && *v) config.rmapiVersion = v;
    // The routes own the service's state; the object itself is only needed to set knobs.
    ConfigService service(recorder, config);
    // Malformed knob text throws rather than starting with half the knobs applied.
    if (const char* k = std::getenv("STANDIN_CONFIG_KNOBS"); k && *k) {
        ConfigKnobs knobs;
        if (!ConfigKnobs::parse(k, knobs))
            throw std::runtime_error(std::string("bad STANDIN_CONFIG_KNOBS: ") + k);
        service.setKnobs(knobs);
    }
}

}  // namespace standin
