#include "tools/recorder/config_service.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/rootpath/root_path.h"
#include "recorder/config/kwconf_compare.h"
#include "recorder/config/kwconf_internal.h"
#include "recorder/config/rmapi_conf.h"
#include "recorder/config/xml_helpers.h"

namespace standin {

namespace {

namespace fs = std::filesystem;

const char* const kProductInfo = "/rmapi/info/productinfo.php";
const char* const kGetConfig = "/rmapi/config/get-config.php";
const char* const kSetConfig = "/rmapi/config/set-config.php";

// Results of the "QMDVR-Result" header.
constexpr int kOk = 200;
constexpr int kSetupDisabled = 6;
constexpr int kCannotStore = 300;
constexpr int kWrongType = 302;
constexpr int kRefusedValues = 304;
constexpr int kChangedMeanwhile = 306;

using kwconf::childElement;
using kwconf::isElement;
using kwconf::newChild;
using kwconf::setProp;
using Doc = kwconf::XmlDoc;
using kwconf::xmlText;

std::string prop(xmlNodePtr n, const char* name, bool* present = nullptr) {
    kwconf::Prop value(n, name);
    if (present) *present = bool(value);
    return value.text();
}

Doc newDocument() { return kwconf::newDocument("kestrelwing"); }

Doc parseFile(const std::string& path) {
    return Doc(xmlReadFile(path.c_str(), nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// A new document whose root holds copies of the element children of `from`.
Doc sectionDocument(xmlNodePtr from) {
    Doc doc = newDocument();
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    for (xmlNodePtr n = from ? from->children : nullptr; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) xmlAddChild(root, xmlDocCopyNode(n, doc.get(), 1));
    }
    return doc;
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces the file with the document (the files hold passwords: 0600).
bool replaceFile(const std::string& path, xmlDocPtr doc) {
    std::string text = kwconf::documentText(doc);
    return !text.empty() && nvr::replaceFileAtomically(path, text);
}

std::string rooted(const char* fixed) { return nvr::rootPath(fixed); }

// A temporary file removed with the object.
struct TempFile {
    explicit TempFile(const std::string& folder) {
        std::string pattern = folder + "/rmapi-XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("cannot create a file in " + folder);
        close(fd);
        path = pattern;
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;
};

int apiVersionOf(const std::string& text) {
    std::string v = text == "1.3" ? "1.30" : text;
    int major = std::atoi(v.c_str());
    auto dot = v.find('.');
    int minor = dot == std::string::npos ? 0 : std::atoi(v.c_str() + dot + 1);
    return major * 100 + minor;
}

}  // namespace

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

struct ConfigService::State {
    struct Reply {
        int status = 200;
        int result = kOk;
        std::string body;
        std::string changed;  // X-Standin-Changed, on a commit
    };

    std::mutex mutex;
    ConfigServiceOptions options;
    int apiVersion = 0;
    std::string configPath, userPath, alarmPath, versionPath, tmpFolder;
    std::string productName;
    KW_PRODUCT_TYPES product = KWP_UNKNOWN;
    std::unique_ptr<RMAPI_RSCONF> running = std::make_unique<RMAPI_RSCONF>();
    ConfigKnobs knobs;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    explicit State(const ConfigServiceOptions& o)
        : options(o), apiVersion(apiVersionOf(o.rmapiVersion)) {
        if (nvr::rootPrefix().empty())
            throw std::runtime_error("the configuration service needs NVR_ROOT");
        configPath = rooted(KWCONF_FILE);
        userPath = rooted(KWUSER_FILE);
        alarmPath = rooted(KWALARM_FILE);
        versionPath = rooted(KWCONF_VERSION_FILE);
        tmpFolder = rooted("/tmp/rmapi");
        fs::create_directories(tmpFolder);
        seed();
        load();
    }

    bool newLayout() const { return apiVersion > 129; }

    void seedText(const char* fixed, const std::string& text) {
        fs::path p = rooted(fixed);
        if (!fs::exists(p)) writeText(p, text);
    }

    void seed() {
        seedText(KWCONF_PRODUCT_FILE, options.product + "\n");
        seedText(KWCONF_VERSION_FILE, "1310R1000\n");
        seedText(KWCONF_BUILD_FILE, "standin\n");
        seedText(KWCONF_MODEL_FILE, "16\n");
        seedText(KWCONF_LANGUAGE_FILE,
                 "<?xml version=\"1.0\"?>\n<languages><langlist>\n"
                 "<language name=\"English\" code=\"eng\" locale=\"en_US\" charset=\"UTF-8\"/>\n"
                 "<language name=\"Deutsch\" code=\"deu\" locale=\"de_DE\" charset=\"UTF-8\"/>\n"
                 "</langlist></languages>\n");
        dvr_proc_cache_reset();  // the library's caches may hold another root's files
        if (!fs::exists(configPath)) {
            auto kw = std::make_unique<KWCONF>();
            kwconf_load_by_product(kw.get(), versionPath.c_str(), nullptr, productOf(), nullptr);
            kw->rmapi.setup_service = 1;
            kw->rmapi.monitor_service = 2;
            fs::create_directories(fs::path(configPath).parent_path());
            if (kwconf_save(kw.get(), configPath.c_str()) != 0)
                throw std::runtime_error("cannot write " + configPath);
        }
        if (!fs::exists(userPath)) {
            Doc doc = newDocument();
            xmlNodePtr user = newChild(xmlDocGetRootElement(doc.get()), "user");
            const char* attrs[][2] = {{"name", "admin"},
                                      {"passwd", options.adminPassword.c_str()},
                                      {"admin", "1"},
                                      {"play", "1"},
                                      {"net", "1"},
                                      {"dial", "0"},
                                      {"expire_enable", "0"},
                                      {"expire_day", "0"},
                                      {"expire_time", "0"},
                                      {"remote_do_control", "1"},
                                      {"perm", "1111111111111111"}};
            for (auto& a : attrs) setProp(user, a[0], a[1]);
            replaceFile(userPath, doc.get());
        }
        if (!fs::exists(alarmPath)) {
            writeText(
                alarmPath,
                "<?xml version=\"1.0\"?>\n<kestrelwing>"
                "<email srvip=\"127.0.0.1\" smtp=\"25\" user=\"recorder\" passwd=\"\" "
                "sender=\"recorder@localhost\"/>"
                "<ftp ip=\"127.0.0.1\" passive_mode=\"1\" dir=\"/\" user=\"recorder\" passwd=\"\"/>"
                "<sms baudrate=\"9600\" subject=\"recorder\"/>"
                "<voice_dialer dialmode=\"0\" voicedialerto1=\"\" voicedialerto2=\"\" "
                "voicedialerto3=\"\"/>"
                "</kestrelwing>\n");
        }
    }

    KW_PRODUCT_TYPES productOf() {
        std::ifstream in(rooted(KWCONF_PRODUCT_FILE));
        std::getline(in, productName);
        product = static_cast<KW_PRODUCT_TYPES>(kwconf_string_to_product_id(productName.c_str()));
        return product;
    }

    void load() {
        auto rs = std::make_unique<RMAPI_RSCONF>();
        std::memset(rs.get(), 0, sizeof *rs);
        // 108 (repaired on load) still gives a usable record; 100 or 102 leave the defaults.
        kwconf_load_by_product(&rs->kwcnf, versionPath.c_str(), configPath.c_str(), productOf(),
                               nullptr);
        KWSTATUS_NET& cur = rs->kwstatus.cur_net;
        std::strcpy(cur.ip, "127.0.0.1");
        std::strcpy(cur.netmask, "255.0.0.0");
        std::strcpy(cur.gateway, "127.0.0.1");
        std::strcpy(cur.dns, "127.0.0.1");
        running = std::move(rs);
    }

    std::string productInfo() {
        const KWCONF& k = running->kwcnf;
        Doc doc = newDocument();
        xmlNodePtr root = xmlDocGetRootElement(doc.get());
        xmlNodePtr dvr = newChild(root, "dvr");
        double uptime =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char number[32];
        setProp(dvr, "product", productName.c_str());
        std::string version(k.version, strnlen(k.version, sizeof k.version));
        setProp(dvr, "version", version.c_str());
        setProp(dvr, "channel", std::to_string(dvr_proc_camera_count_get()).c_str());
        std::snprintf(number, sizeof number, "%.0f", uptime);
        setProp(dvr, "uptime", number);
        setProp(dvr, "audio_channel", std::to_string(k.audio.audio_max_count).c_str());
        xmlNodePtr dido = newChild(dvr, "dido");
        int pairs = std::min(std::min(k.n_di, k.n_do), 16);
        for (int i = 0; i < pairs; ++i) {
            xmlNodePtr pair = newChild(dido, "pair");
            setProp(pair, "di", std::to_string(i + 1).c_str());
            setProp(pair, "do", std::to_string(i + 1).c_str());
        }
        xmlNodePtr rmapi = newChild(root, "rmapi");
        setProp(rmapi, "version", options.rmapiVersion.c_str());
        setProp(newChild(rmapi, "user"), "type", "admin");
        static const char* const kMonitor[] = {"disable", "jpeg", "mpeg-4"};
        int monitor = k.rmapi.monitor_service;
        setProp(newChild(rmapi, "monitor"), "option",
                monitor >= 0 && monitor <= 2 ? kMonitor[monitor] : "disable");
        setProp(newChild(rmapi, "setup"), "option", k.rmapi.setup_service ? "enable" : "disable");
        return kwconf::documentText(doc.get());
    }

    // The all-configuration document, or one section of it as an old-layout document.
    std::string configDocument(const std::string& section) {
        TempFile file(tmpFolder);
        rmapi_allconf_get(running.get(), file.path.c_str(), userPath.data(), alarmPath.data());
        Doc all = parseFile(file.path);
        if (!all) return "";
        if (section == "all") return kwconf::documentText(all.get());
        const char* name = section == "dvr"    ? "dvrinfo"
                           : section == "user" ? "userinfo"
                                               : "alarminfo";
        Doc part = sectionDocument(childElement(xmlDocGetRootElement(all.get()), name));
        return kwconf::documentText(part.get());
    }

    Reply get(const std::string& config) {
        Reply r;
        if (!running->kwcnf.rmapi.setup_service) {
            r.result = kSetupDisabled;
            return r;
        }
        bool known = newLayout() ? config == "all"
                                 : (config == "dvr" || config == "user" || config == "alarm");
        if (!known) {
            r.result = kWrongType;
            return r;
        }
        r.body = configDocument(config);
        return r;
    }

    // Users as posted, with placeholders replaced by the stored password of the same name.
    // False when a placeholder has no stored password to stand for.
    bool resolveUsers(xmlNodePtr posted, Doc& out) {
        std::map<std::string, std::string> stored;
        Doc current = parseFile(userPath);
        if (xmlNodePtr root = current ? xmlDocGetRootElement(current.get()) : nullptr) {
            for (xmlNodePtr n = root->children; n; n = n->next) {
                bool has = false;
                std::string pw = prop(n, "passwd", &has);
                if (isElement(n, "user") && has) stored.emplace(prop(n, "name"), pw);
            }
        }
        out = newDocument();
        xmlNodePtr root = xmlDocGetRootElement(out.get());
        for (xmlNodePtr n = posted->children; n; n = n->next) {
            if (!isElement(n, "user")) continue;
            xmlNodePtr user = xmlAddChild(root, xmlDocCopyNode(n, out.get(), 1));
            if (prop(n, "passwd") != RMAPI_PASSWORD_PLACEHOLDER) continue;
            auto it = stored.find(prop(n, "name"));
            if (it == stored.end())
                return false;  // a renamed or new user cannot carry the placeholder
            setProp(user, "passwd", it->second.c_str());
        }
        return true;
    }

    // Alarm sections as posted; an e-mail or FTP password placeholder keeps the stored one.
    bool resolveAlarms(xmlNodePtr posted, Doc& out) {
        Doc current = parseFile(alarmPath);
        xmlNodePtr currentRoot = current ? xmlDocGetRootElement(current.get()) : nullptr;
        out = sectionDocument(posted);
        for (xmlNodePtr n = xmlDocGetRootElement(out.get())->children; n; n = n->next) {
            if (!(isElement(n, "email") || isElement(n, "ftp"))) continue;
            if (prop(n, "passwd") != RMAPI_PASSWORD_PLACEHOLDER) continue;
            bool has = false;
            std::string pw = prop(childElement(currentRoot, reinterpret_cast<const char*>(n->name)),
                                  "passwd", &has);
            if (!has) return false;
            setProp(n, "passwd", pw.c_str());
        }
        return true;
    }

    Reply set(const std::string& config, const std::string& contentType, const std::string& body) {
        Reply r;
        if (!running->kwcnf.rmapi.setup_service) {
            r.result = kSetupDisabled;
            return r;
        }
        bool known = newLayout() ? config == "all"
                                 : (config == "dvr" || config == "user" || config == "alarm");
        std::string part;
        bool found = false;
        for (auto& [name, value] : parseFormData(contentType, body)) {
            if (name == config && !found) {
                part = value;
                found = true;
            }
        }
        Doc posted = known && found ? kwconf::parseXmlText(part) : nullptr;
        xmlNodePtr root = posted ? xmlDocGetRootElement(posted.get()) : nullptr;
        if (!isElement(root, "kestrelwing")) {
            r.result = kWrongType;
            return r;
        }

        // The handler reads the root's children only: the recorder section moves up.
        Doc dvr, users, alarms;
        if (config == "all") {
            if (xmlNodePtr n = childElement(root, "dvrinfo")) dvr = sectionDocument(n);
            if (xmlNodePtr n = childElement(root, "userinfo"); n && !resolveUsers(n, users))
                r.result = kWrongType;
            if (xmlNodePtr n = childElement(root, "alarminfo"); n && !resolveAlarms(n, alarms))
                r.result = kWrongType;
        } else if (config == "dvr") {
            dvr = sectionDocument(root);
        } else if (config == "user") {
            if (!resolveUsers(root, users)) r.result = kWrongType;
        } else if (!resolveAlarms(root, alarms)) {
            r.result = kWrongType;
        }
        if (r.result != kOk) return r;

        auto copy = std::make_unique<RMAPI_RSCONF>(*running);
        if (dvr) {
            xmlNodePtr stamp = childElement(xmlDocGetRootElement(dvr.get()), "timestamp");
            bool has = false;
            std::string posted_stamp = prop(stamp, "timestamp", &has);
            if (stamp && has && posted_stamp != std::to_string(running->kwcnf.timestamp)) {
                r.result = kChangedMeanwhile;
                return r;
            }
            TempFile file(tmpFolder);
            if (!replaceFile(file.path, dvr.get())) {
                r.result = kCannotStore;
                return r;
            }
            if (rmapi_rsconf_set(copy.get(), file.path.c_str(), RMAPI_RSCONF_DVR) != 0) {
                r.result = conf_geterrno() == KWCONF_ERR_DVR ? kRefusedValues : kWrongType;
                return r;
            }
        }
        if (users) rmapi_rsconf_set(copy.get(), nullptr, RMAPI_RSCONF_USER);
        if (alarms) rmapi_rsconf_set(copy.get(), nullptr, RMAPI_RSCONF_ALARM);

        // Commit: every part was accepted.
        if ((dvr && kwconf_save(&copy->kwcnf, configPath.c_str()) != 0) ||
            (users && !replaceFile(userPath, users.get())) ||
            (alarms && !replaceFile(alarmPath, alarms.get()))) {
            r.result = kCannotStore;
            load();
            return r;
        }
        auto before = std::make_unique<RMAPI_RSCONF>(*running);
        load();
        char bits[16];
        std::snprintf(bits, sizeof bits, "0x%x", kwconf_compare(&before->kwcnf, &running->kwcnf));
        r.changed = bits;
        return r;
    }

    ConfigKnobs knobsFor(const std::string& path) {
        if (path.rfind(knobs.pathPrefix, 0) == 0) return knobs;
        return ConfigKnobs{};
    }

    void answer(Reply reply, const ConfigKnobs& k, httplib::Response& response) {
        if (k.result) reply.result = *k.result;
        if (k.body == ConfigKnobs::Body::Empty) reply.body.clear();
        if (k.body == ConfigKnobs::Body::Malformed) {
            if (reply.body.empty()) reply.body = "<?xml version=\"1.0\"?>\n<kestrelwing><dvrinfo>";
            reply.body = reply.body.substr(0, reply.body.size() / 2);
        }
        response.status = k.httpStatus != 200 ? k.httpStatus : reply.status;
        if (!k.omitResult) response.set_header("QMDVR-Result", std::to_string(reply.result));
        if (!reply.changed.empty()) response.set_header("X-Standin-Changed", reply.changed);
        response.set_content(reply.body, "text/xml");
    }
};

ConfigService::ConfigService(StandinRecorder& recorder, const ConfigServiceOptions& options)
    : recorder_(recorder), state_(std::make_shared<State>(options)) {
    std::shared_ptr<State> state = state_;
    recorder.addRoute("GET", kProductInfo,
                      [state](const httplib::Request& request, httplib::Response& response) {
                          std::lock_guard lock(state->mutex);
                          ConfigKnobs k = state->knobsFor(request.path);
                          State::Reply reply;
                          reply.body = state->productInfo();
                          state->answer(reply, k, response);
                      });
    recorder.addRoute("GET", kGetConfig,
                      [state](const httplib::Request& request, httplib::Response& response) {
                          std::lock_guard lock(state->mutex);
                          ConfigKnobs k = state->knobsFor(request.path);
                          std::string config = QueryForm::of(request).get("config");
                          state->answer(state->get(config), k, response);
                      });
    recorder.addRoute(
        "POST", kSetConfig, [state](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(state->mutex);
            ConfigKnobs k = state->knobsFor(request.path);
            State::Reply reply;
            if (!k.blocksSet())
                reply = state->set(QueryForm::of(request).get("config"),
                                   requestContentType(request), request.body);
            else
                reply.result = kCannotStore;  // not applied; the knob decides what the client sees
            state->answer(reply, k, response);
        });
}

ConfigService::~ConfigService() = default;

void ConfigService::setKnobs(const ConfigKnobs& knobs) {
    {
        std::lock_guard lock(state_->mutex);
        state_->knobs = knobs;
    }
    if (stallSet_) {
        recorder_.clearFaults();
        stallSet_ = false;
    }
    if (knobs.stallMs > 0) {
        Fault stall;
        stall.kind = Fault::Kind::Stall;
        stall.stallMs = knobs.stallMs;
        stall.pathPrefix = knobs.pathPrefix.empty() ? "/rmapi/" : knobs.pathPrefix;
        recorder_.setFault(stall);
        stallSet_ = true;
    }
}

void ConfigService::clearKnobs() { setKnobs(ConfigKnobs{}); }

std::string ConfigService::configPath() const { return state_->configPath; }

RefusingPort::RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot bind 127.0.0.1");
    port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) close(fd_);
}

void installConfigService(StandinRecorder& recorder, const ModuleOptions& options) {
    if (nvr::rootPrefix().empty()) {
        std::string base = options.dataFolder;
        if (base.empty()) {
            std::string pattern = (fs::temp_directory_path() / "standin-recorder-XXXXXX").string();
            if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a data folder");
            base = pattern;
        }
        std::string root = (fs::path(base) / "recorder-root").string();
        fs::create_directories(root);
        setenv("NVR_ROOT", root.c_str(), 1);  // before any server thread runs
    }
    ConfigServiceOptions config;
    if (const char* v = std::getenv("STANDIN_RMAPI_VERSION"); v && *v) config.rmapiVersion = v;
    // The routes own the service's state; the object itself is only needed to set knobs.
    ConfigService service(recorder, config);
    if (const char* k = std::getenv("STANDIN_CONFIG_KNOBS"); k && *k) {
        ConfigKnobs knobs;
        if (!ConfigKnobs::parse(k, knobs))
            throw std::runtime_error(std::string("bad STANDIN_CONFIG_KNOBS: ") + k);
        service.setKnobs(knobs);
    }
}

}  // namespace standin
