/*
 * Implements the store: construction checks the root prefix, derives the file paths, seeds every
 * missing file and then loads the running record from them. A configuration document is built by
 * having the library write the whole configuration into a temporary file and parsing it back.
 * Posted users and alarms are copied into fresh documents, with password placeholders swapped for
 * stored passwords. A set applies its recorder section to the caller's copy of the record; commit
 * then remembers each target file, writes them in order, restores the earlier ones on a failure,
 * and reloads the running record.
 */
#include "tools/recorder/config_store.h"

#include <libxml/parser.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/rootpath/root_path.h"

namespace standin {

namespace {

namespace fs = std::filesystem;

using Doc = kwconf::XmlDoc;
using kwconf::childElement;
using kwconf::isElement;
using kwconf::newChild;
using kwconf::setProp;

// `present` reports whether the attribute exists at all, so callers can tell an absent password
// apart from an empty one such as passwd="".
std::string prop(xmlNodePtr n, const char* name, bool* present = nullptr) {
    kwconf::Prop value(n, name);
    if (present) *present = bool(value);
    return value.text();
}

Doc newDocument() { return kwconf::newDocument("kestrelwing"); }

Doc parseFile(const std::string& path) {
    // NONET forbids network fetches and NOERROR/NOWARNING keep libxml silent; a file that is
    // missing or does not parse yields an empty Doc, which every caller tests.
    return Doc(xmlReadFile(path.c_str(), nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

void writeText(const fs::path& path, const std::string& text) {
    // The folder is created first because seeded files may lie in folders that a fresh root does
    // not have yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Replaces the file with the document (the files hold passwords: 0600).
bool replaceFile(const std::string& path, xmlDocPtr doc) {
    std::string text = kwconf::documentText(doc);
    // An empty text counts as a failure, so a document that could not be serialised never replaces
    // the target.
    return !text.empty() && nvr::replaceFileAtomically(path, text);
}

// A temporary file removed with the object; `path` is empty when none could be created.
struct TempFile {
    explicit TempFile(const std::string& folder) {
        std::string pattern = folder + "/rmapi-XXXXXX";
        // mkstemp fills in the XXXXXX in place and creates the file exclusively; only the name is
        // kept, because the library opens the path itself.
        int fd = mkstemp(pattern.data());
        if (fd < 0) return;
        close(fd);
        path = pattern;
    }
    ~TempFile() {
        // Runs on every exit from the calling function, early returns included, so a document
        // handed over through the file never outlives its call.
        if (!path.empty()) std::remove(path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;
};

// A file's content before a commit, to put back when a later part of the commit fails.
struct Previous {
    std::string path;
    bool existed = false;
    std::string text;
};

// False when the file exists but cannot be read whole.
bool remember(const std::string& path, Previous& out) {
    out.path = path;
    std::error_code error;
    out.existed = fs::exists(path, error);
    // An absent file is remembered as absent, and restore then unlinks it; an error from exists
    // makes the whole commit stop before it writes anything.
    if (!out.existed) return !error;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out.text = text.str();
    // A file that cannot be opened leaves the stream failed, so the commit is refused.
    return in.good() || in.eof();
}

void restore(const Previous& previous) {
    // The old text goes back atomically; the result of this call is not checked.
    if (previous.existed)
        nvr::replaceFileAtomically(previous.path, previous.text);
    else
        ::unlink(previous.path.c_str());
}

}  // namespace

Doc sectionDocument(xmlNodePtr from) {
    Doc doc = newDocument();
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    // Only element children are copied. A null `from`, such as a section missing from the
    // all-document, gives an empty root.
    for (xmlNodePtr n = from ? from->children : nullptr; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) xmlAddChild(root, xmlDocCopyNode(n, doc.get(), 1));
    }
    return doc;
}

ConfigStore::ConfigStore(const ConfigServiceOptions& options)
    : options_(options), running_(std::make_unique<RMAPI_RSCONF>()) {
    if (nvr::rootPrefix().empty())
        throw std::runtime_error("the configuration service needs NVR_ROOT");
    configPath_ = nvr::rootPath(KWCONF_FILE);
    userPath_ = nvr::rootPath(KWUSER_FILE);
    alarmPath_ = nvr::rootPath(KWALARM_FILE);
    versionPath_ = nvr::rootPath(KWCONF_VERSION_FILE);
    tmpFolder_ = nvr::rootPath("/tmp/rmapi");
    fs::create_directories(tmpFolder_);
    // Seeding comes first so that load finds a file for every path.
    seed();
    load();
}

void ConfigStore::seedText(const char* fixed, const std::string& text) {
    fs::path p = nvr::rootPath(fixed);
    // Existing files are never overwritten, so a root reused across runs keeps its product and its
    // edited configuration.
    if (!fs::exists(p)) writeText(p, text);
}

void ConfigStore::seed() {
    seedText(KWCONF_PRODUCT_FILE, options_.product + "\n");
    seedText(KWCONF_VERSION_FILE, "1310R1000\n");
    seedText(KWCONF_BUILD_FILE, "standin\n");
    seedText(KWCONF_MODEL_FILE, "16\n");
    seedText(KWCONF_LANGUAGE_FILE,
             "<?xml version=\"1.0\"?>\n<languages><langlist>\n"
             "<language name=\"English\" code=\"eng\" locale=\"en_US\" charset=\"UTF-8\"/>\n"
             "<language name=\"Deutsch\" code=\"deu\" locale=\"de_DE\" charset=\"UTF-8\"/>\n"
             "</langlist></languages>\n");
    dvr_proc_cache_reset();  // the library's caches may hold another root's files
    if (!fs::exists(configPath_)) {
        auto kw = std::make_unique<KWCONF>();
        kwconf_load_by_product(kw.get(), versionPath_.c_str(), nullptr, readProduct(), nullptr);
        // The flags are forced on for the seeded file: setup 0 would answer every set with 6, and
        // monitor 2 is listed as "mpeg-4" in the product information.
        kw->rmapi.setup_service = 1;
        kw->rmapi.monitor_service = 2;
        if (options_.seedInputsOutputs > 0) seedInputsOutputs(*kw, options_.seedInputsOutputs);
        // Names past the sixteenth are ignored; snprintf cuts a long name to the field's size and
        // terminates it.
        for (std::size_t camera = 0; camera < options_.cameraNames.size() && camera < 16; ++camera)
            std::snprintf(kw->cam[camera].name, sizeof kw->cam[camera].name, "%s",
                          options_.cameraNames[camera].c_str());
        fs::create_directories(fs::path(configPath_).parent_path());
        if (kwconf_save(kw.get(), configPath_.c_str()) != 0)
            throw std::runtime_error("cannot write " + configPath_);
    }
    if (!fs::exists(userPath_)) {
        // Rights are two upper-case hexadecimal digits a camera (0x80 monitor, 0x40 playback,
        // 0x20 camera control): the administrator has all three on each of the 16 cameras.
        std::string everyRight;
        // 16 × "E0" gives a 32-character perm string, where 0xE0 = 0x80 | 0x40 | 0x20.
        for (int camera = 0; camera < 16; ++camera) everyRight += "E0";
        Doc doc = newDocument();
        xmlNodePtr user = newChild(xmlDocGetRootElement(doc.get()), "user");
        const char* attrs[][2] = {{"name", "admin"},
                                  {"passwd", options_.adminPassword.c_str()},
                                  {"admin", "1"},
                                  {"play", "1"},
                                  {"net", "1"},
                                  {"dial", "0"},
                                  {"expire_enable", "0"},
                                  {"expire_day", "0"},
                                  {"expire_time", "0"},
                                  {"remote_do_control", "1"},
                                  {"perm", everyRight.c_str()}};
        for (auto& a : attrs) setProp(user, a[0], a[1]);
        // The user file is written atomically, but its result is not checked.
        replaceFile(userPath_, doc.get());
    }
    if (!fs::exists(alarmPath_)) {
        // Both passwords are present but empty, so a placeholder posted for e-mail or FTP resolves
        // to "" instead of refusing the set.
        writeText(alarmPath_,
                  "<?xml version=\"1.0\"?>\n<kestrelwing>"
                  "<email srvip=\"127.0.0.1\" smtp=\"25\" user=\"recorder\" passwd=\"\" "
                  "sender=\"recorder@localhost\"/>"
                  "<ftp ip=\"127.0.0.1\" passive_mode=\"1\" dir=\"/\" user=\"recorder\" "
                  "passwd=\"\"/>"
                  "<sms baudrate=\"9600\" subject=\"recorder\"/>"
                  "<voice_dialer dialmode=\"0\" voicedialerto1=\"\" voicedialerto2=\"\" "
                  "voicedialerto3=\"\"/>"
                  "</kestrelwing>\n");
    }
}

void ConfigStore::seedInputsOutputs(KWCONF& kw, int count) {
    // count inputs and outputs in use (at least 4): inputs 1 to 4 set up (normally closed and
    // open in turn), each recording its own camera and input 1 also camera 2 and switching output
    // 1; outputs 1 and 2 in use for 10 and 30 seconds, output 1 on motion of cameras 1 to 4, output
    // 2 on video loss of any camera and on a system error.
    kw.n_di = count;
    kw.n_do = count;
    // Only inputs 1 to 4 are set up whatever `count` is; with 8, inputs 5 to 8 are in use but keep
    // the library's defaults.
    for (int i = 0; i < 4; ++i) {
        KWCONF_DIODEV& in = kw.dio[KWCONF_DIO_INPUT][i];
        // Inputs 1 and 3 get stat 1 and inputs 2 and 4 get stat 2.
        in.stat = i % 2 == 0 ? 1 : 2;
        // The diagonal entry links input i to camera i.
        in.di2rec[i] = 1;
    }
    kw.dio[KWCONF_DIO_INPUT][0].di2rec[1] = 1;
    kw.dio[KWCONF_DIO_INPUT][0].di2do[0] = 1;
    KWCONF_DIODEV& first = kw.dio[KWCONF_DIO_OUTPUT][0];
    KWCONF_DIODEV& second = kw.dio[KWCONF_DIO_OUTPUT][1];
    first.stat = 1;
    first.duron = 10.0f;
    second.stat = 1;
    second.duron = 30.0f;
    for (int camera = 0; camera < 16; ++camera) {
        first.motion2do[camera] = camera < 4 ? 1 : 0;
        second.vloss2do[camera] = 1;
    }
    second.sysevent2do[1] = 1;  // character 2: a system error
}

KW_PRODUCT_TYPES ConfigStore::readProduct() {
    std::ifstream in(nvr::rootPath(KWCONF_PRODUCT_FILE));
    // The first line becomes productName_, which productInfo reports; getline drops the seeded
    // "\n".
    std::getline(in, productName_);
    // The product is re-read on every load, so an edited product file takes effect at the next
    // commit.
    return static_cast<KW_PRODUCT_TYPES>(kwconf_string_to_product_id(productName_.c_str()));
}

void ConfigStore::load() {
    auto rs = std::make_unique<RMAPI_RSCONF>();
    // The whole record is zeroed, including kwstatus, which the library call below does not fill.
    std::memset(rs.get(), 0, sizeof *rs);
    // 108 (repaired on load) still gives a usable record; 100 or 102 leave the defaults.
    kwconf_load_by_product(&rs->kwcnf, versionPath_.c_str(), configPath_.c_str(), readProduct(),
                           nullptr);
    KWSTATUS_NET& cur = rs->kwstatus.cur_net;
    // Only these status fields get values, all loopback addresses; the rest of kwstatus stays
    // zero.
    std::strcpy(cur.ip, "127.0.0.1");
    std::strcpy(cur.netmask, "255.0.0.0");
    std::strcpy(cur.gateway, "127.0.0.1");
    std::strcpy(cur.dns, "127.0.0.1");
    // The old record is destroyed here, so any reference taken earlier from running() now dangles.
    running_ = std::move(rs);
}

std::string ConfigStore::productInfo() const {
    const KWCONF& k = running_->kwcnf;
    Doc doc = newDocument();
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr dvr = newChild(root, "dvr");
    // Measured from the store's construction; %.0f rounds it, for example 12.6 s becomes "13".
    double uptime =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char number[32];
    setProp(dvr, "product", productName_.c_str());
    // strnlen bounds the read because the field may fill its whole size without a terminator.
    std::string version(k.version, strnlen(k.version, sizeof k.version));
    setProp(dvr, "version", version.c_str());
    setProp(dvr, "channel", std::to_string(dvr_proc_camera_count_get()).c_str());
    std::snprintf(number, sizeof number, "%.0f", uptime);
    setProp(dvr, "uptime", number);
    setProp(dvr, "audio_channel", std::to_string(k.audio.audio_max_count).c_str());
    // The input/output counts the model offers, whatever is configured now: pair 0 is none,
    // pair j has 4j inputs and 4j outputs, up to one input and one output a camera (at most 16).
    // A test may give other pairs.
    std::vector<DidoPair> offered = didoPairs_;
    if (offered.empty()) {
        // Examples: 16 cameras give 4, so the pairs are 0, 4, 8, 12 and 16 of each; 10 cameras
        // give 2 (0, 4, 8); 3 cameras give only the pair 0/0.
        const int pairs = std::clamp(dvr_proc_camera_count_get(), 0, 16) / 4;
        for (int j = 0; j <= pairs; ++j)
            offered.emplace_back(std::to_string(4 * j), std::to_string(4 * j));
    }
    xmlNodePtr dido = newChild(dvr, "dido");
    for (const auto& [di, dout] : offered) {
        xmlNodePtr pair = newChild(dido, "pair");
        setProp(pair, "di", di.c_str());
        setProp(pair, "do", dout.c_str());
    }
    xmlNodePtr rmapi = newChild(root, "rmapi");
    setProp(rmapi, "version", options_.rmapiVersion.c_str());
    setProp(newChild(rmapi, "user"), "type", "admin");
    static const char* const kMonitor[] = {"disable", "jpeg", "mpeg-4"};
    int monitor = k.rmapi.monitor_service;
    setProp(newChild(rmapi, "monitor"), "option",
            monitor >= 0 && monitor <= 2 ? kMonitor[monitor] : "disable");
    setProp(newChild(rmapi, "setup"), "option", k.rmapi.setup_service ? "enable" : "disable");
    return kwconf::documentText(doc.get());
}

std::string ConfigStore::configDocument(const std::string& section) {
    TempFile file(tmpFolder_);
    if (file.path.empty()) return "";
    // The library does not report a failed save: a file it could not write does not parse.
    rmapi_allconf_get(running_.get(), file.path.c_str(), userPath_.data(), alarmPath_.data());
    Doc all = parseFile(file.path);
    if (!all) return "";
    // "all" returns the library's document as it stands; any section name other than "dvr" and
    // "user" selects alarminfo.
    if (section == "all") return kwconf::documentText(all.get());
    const char* name = section == "dvr" ? "dvrinfo" : section == "user" ? "userinfo" : "alarminfo";
    // A section missing from the document gives an empty root rather than a failure.
    Doc part = sectionDocument(childElement(xmlDocGetRootElement(all.get()), name));
    return kwconf::documentText(part.get());
}

bool ConfigStore::resolveUsers(xmlNodePtr posted, Doc& out) const {
    std::map<std::string, std::string> stored;
    Doc current = parseFile(userPath_);
    if (xmlNodePtr root = current ? xmlDocGetRootElement(current.get()) : nullptr) {
        for (xmlNodePtr n = root->children; n; n = n->next) {
            bool has = false;
            std::string pw = prop(n, "passwd", &has);
            // Only users that have a passwd attribute are stored; emplace keeps the first of two
            // users with the same name.
            if (isElement(n, "user") && has) stored.emplace(prop(n, "name"), pw);
        }
    }
    out = newDocument();
    xmlNodePtr root = xmlDocGetRootElement(out.get());
    // Children other than user elements are dropped.
    for (xmlNodePtr n = posted->children; n; n = n->next) {
        if (!isElement(n, "user")) continue;
        xmlNodePtr user = xmlAddChild(root, xmlDocCopyNode(n, out.get(), 1));
        // The placeholder is tested on the posted node, and the replacement is written to the
        // copy.
        if (prop(n, "passwd") != RMAPI_PASSWORD_PLACEHOLDER) continue;
        auto it = stored.find(prop(n, "name"));
        if (it == stored.end()) return false;  // a renamed or new user cannot carry the placeholder
        setProp(user, "passwd", it->second.c_str());
    }
    return true;
}

bool ConfigStore::resolveAlarms(xmlNodePtr posted, Doc& out) const {
    Doc current = parseFile(alarmPath_);
    xmlNodePtr currentRoot = current ? xmlDocGetRootElement(current.get()) : nullptr;
    // Every posted section is copied, but only e-mail and FTP placeholders are resolved; sms and
    // voice_dialer pass through unchanged.
    out = sectionDocument(posted);
    for (xmlNodePtr n = xmlDocGetRootElement(out.get())->children; n; n = n->next) {
        if (!(isElement(n, "email") || isElement(n, "ftp"))) continue;
        if (prop(n, "passwd") != RMAPI_PASSWORD_PLACEHOLDER) continue;
        bool has = false;
        std::string pw = prop(childElement(currentRoot, kwconf::nodeName(n)), "passwd", &has);
        // A placeholder whose element or attribute is missing from the stored alarm file refuses
        // the set.
        if (!has) return false;
        setProp(n, "passwd", pw.c_str());
    }
    return true;
}

bool ConfigStore::applyRecorderSection(xmlDocPtr section, RMAPI_RSCONF& record, int& result) {
    TempFile file(tmpFolder_);
    // False only when the section could not be written to a temporary file, because the library
    // reads a path. The library's own outcome goes through `result`.
    if (file.path.empty() || !replaceFile(file.path, section)) return false;
    result = rmapi_rsconf_set(&record, file.path.c_str(), RMAPI_RSCONF_DVR);
    return true;
}

bool ConfigStore::commit(RMAPI_RSCONF* record, xmlDocPtr users, xmlDocPtr alarms) {
    // All or nothing: each file's content is kept before it is replaced, and a failure puts back
    // the files replaced so far.
    struct Part {
        // References the member path, which stays valid for the whole commit.
        const std::string& path;
        std::function<bool()> write;
    };
    std::vector<Part> parts;
    if (record)
        parts.push_back(
            {configPath_, [&] { return kwconf_save(&record->kwcnf, configPath_.c_str()) == 0; }});
    if (users) parts.push_back({userPath_, [&] { return replaceFile(userPath_, users); }});
    if (alarms) parts.push_back({alarmPath_, [&] { return replaceFile(alarmPath_, alarms); }});
    std::vector<Previous> previous(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Every file is remembered before any is written, so a restore can never lack an old
        // content.
        if (!remember(parts[i].path, previous[i])) return false;  // nothing written yet
    }
    bool stored = true;
    // Stops at the first failing part and restores only the parts written before it.
    for (std::size_t i = 0; i < parts.size() && stored; ++i) {
        if (!parts[i].write()) {
            stored = false;
            for (std::size_t k = 0; k < i; ++k) restore(previous[k]);
        }
    }
    // Reloads even after a failure, so the running record matches the disk. For example, if the
    // user file fails, the configuration file is restored first and the old record is loaded
    // again.
    load();
    return stored;
}

}  // namespace standin
