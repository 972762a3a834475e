// The remote configuration handlers: the all-configuration document and the set handler.
#include "recorder/config/rmapi_conf.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/base/unique_fd.h"
#include "recorder/config/kwconf_internal.h"
#include "recorder/config/kwconf_util.h"

namespace {

using kwconf::formatC;
using kwconf::isElement;
using kwconf::newChild;
using kwconf::parseDecimal;
using kwconf::Prop;
using kwconf::setProp;
using kwconf::setPropField;
using kwconf::setPropInt;

// The array size N comes from the field's type, so setPropField gets the whole field as its bound.
// A text field that fills every byte and has no terminator is still cut at N bytes.
template <std::size_t N>
void setText(xmlNodePtr node, const char* name, const char (&field)[N]) {
    setPropField(node, name, field, N);
}

// Any nonzero value is written as "1", so a stored 2 or -1 appears as "1" in the document.
const char* oneFlag(int v) { return v ? "1" : "0"; }

using Doc = kwconf::XmlDoc;

// The IPv4 address the interface "ppp0" has now, "0.0.0.0" when it has none.
std::string pppAddress() {
    // The datagram socket exists only as a handle for the SIOCGIFADDR ioctl. UniqueFd closes it on
    // every return below.
    UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return "0.0.0.0";
    struct ifreq ifr {};
    // Copying at most IFNAMSIZ - 1 bytes into the value-initialised request leaves the last byte
    // of the name zero, so the name is terminated.
    std::strncpy(ifr.ifr_name, "ppp0", IFNAMSIZ - 1);
    ifr.ifr_addr.sa_family = AF_INET;
    if (ioctl(s.get(), SIOCGIFADDR, &ifr) != 0) return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ifr.ifr_addr);
    // INET_ADDRSTRLEN holds the longest dotted IPv4 text, so the buffer is large enough for any
    // address.
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return text;
}

void rsconf_write_cam(xmlNodePtr node, RMAPI_RSCONF* rsconf) {
    kwconf_save_cam(node, &rsconf->kwcnf);
}
void rsconf_write_audio(xmlNodePtr node, RMAPI_RSCONF* rsconf) {
    kwconf_save_audio(node, &rsconf->kwcnf);
}
// The remote document carries no di2zoom (local-user flag 0).
void rsconf_write_dio(xmlNodePtr node, RMAPI_RSCONF* rsconf) {
    kwconf_save_dio(node, &rsconf->kwcnf, 0);
}

// The order of these calls is the order of the child elements under `node`. The samba writer gets
// the placeholder, and rsconf_read turns that placeholder back into the stored password when the
// document is posted again.
void rsconf_write_system(xmlNodePtr node, RMAPI_RSCONF* rsconf) {
    const KWCONF* kw = &rsconf->kwcnf;
    kwconf_save_tvout(node, kw);
    kwconf_save_comport(node, kw);
    kwconf_save_ddns(node, kw, 0);
    kwconf_save_rmapi(node, kw);
    kwconf_save_samba(node, kw, RMAPI_PASSWORD_PLACEHOLDER);
    kwconf_save_watchdog(node, kw);
    kwconf_save_timezone(node, kw);
}

void rsconf_write_model(xmlNodePtr node) {
    // The attribute holds the count that dvr_proc_camera_count_get returns, not a value from the
    // record.
    setPropInt(newChild(node, "model"), "model", dvr_proc_camera_count_get());
}

void rsconf_write_datetime(xmlNodePtr node) {
    // This is the recorder's local time at the moment the document is built. tm_mon counts from 0,
    // so 0 is written as "01", and tm_year counts from 1900. The date is written month first.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    xmlNodePtr dt = newChild(node, "datetime");
    setProp(
        dt, "date",
        formatC("%02d/%02d/%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900).c_str());
    setProp(dt, "time",
            formatC("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec).c_str());
}

void rsconf_write_timestamp(xmlNodePtr node, RMAPI_RSCONF* rsconf) {
    // The record's long timestamp is printed in decimal. rsconf_read reads the same attribute back
    // with parseDecimal.
    setProp(newChild(node, "timestamp"), "timestamp",
            formatC("%ld", rsconf->kwcnf.timestamp).c_str());
}

void rsconf_write_kwstatus_network(xmlNodePtr node, RMAPI_RSCONF* rsconf) {
    // Only the interface name and the addressing mode come from the stored configuration. The ip,
    // netmask, gateway and dns attributes come from the caller's current state (kwstatus.cur_net),
    // not from the static settings.
    const KWCONF_NET& net = rsconf->kwcnf.net;
    const KWSTATUS_NET& cur = rsconf->kwstatus.cur_net;
    xmlNodePtr network = newChild(node, "network");
    xmlNodePtr n = newChild(network, "net");
    setText(n, "if", net.interface);
    // 1 is written as "static" and 2 as "dhcp". Every other value, 0 or 3 for example, is written
    // as "disable".
    setProp(n, "enable", net.enable == 1 ? "static" : net.enable == 2 ? "dhcp" : "disable");
    setText(n, "ip", cur.ip);
    setText(n, "netmask", cur.netmask);
    setText(n, "gateway", cur.gateway);
    setText(n, "dns", cur.dns);
    xmlNodePtr pppoe = newChild(network, "pppoe");
    setProp(pppoe, "enable", oneFlag(net.pppoe.enable));
    // The PPPoE address is queried from the system on every call and is not taken from the record.
    setProp(pppoe, "ip", pppAddress().c_str());
}

void rsconf_write_kwstatus(xmlNodePtr node, RMAPI_RSCONF* rsconf) {
    // The network state is nested one level deeper, under "dvr_status".
    rsconf_write_kwstatus_network(newChild(node, "dvr_status"), rsconf);
}

// Copies the listed attributes of `from` that are present onto a new element `name` under
// `parent`; a "passwd" attribute is replaced by the placeholder when `hidePasswd`.
void copyElement(xmlNodePtr parent, xmlNodePtr from, const char* name, const char* const* attrs,
                 bool hidePasswd) {
    // The new element is created even when `from` has none of the listed attributes. Attributes
    // missing from the list are dropped, and the copies follow the list's order, not the source
    // order. A present "passwd" becomes the placeholder even when it is empty.
    xmlNodePtr to = newChild(parent, name);
    for (; *attrs; ++attrs) {
        Prop p(from, *attrs);
        if (!p) continue;
        bool secret = hidePasswd && std::strcmp(*attrs, "passwd") == 0;
        setProp(to, *attrs, secret ? RMAPI_PASSWORD_PLACEHOLDER : p.c_str());
    }
}

Doc parseFile(const char* path) {
    // A null path gives an empty Doc, and each caller then leaves its section empty.
    if (!path) return nullptr;
    // Unlike xml_conf_read, this read takes no lock and does not check the root name.
    // XML_PARSE_NONET forbids network fetches, and the two quiet flags keep a malformed file from
    // printing libxml2 messages; such a file only yields a null document.
    return Doc(
        xmlReadFile(path, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

void user_conf_write(xmlNodePtr node, const char* user_path) {
    static const char* const kUserAttrs[] = {
        "name", "passwd",        "admin",      "play",        "net",
        "dial", "expire_enable", "expire_day", "expire_time", "remote_do_control",
        "perm", nullptr};
    Doc doc = parseFile(user_path);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) return;
    // Only direct children named "user" are copied. Any other element, and users nested deeper,
    // are ignored.
    for (xmlNodePtr n = root->children; n; n = n->next) {
        if (isElement(n, "user")) copyElement(node, n, "user", kUserAttrs, true);
    }
}

void alarm_conf_write(xmlNodePtr node, const char* alarm_path) {
    struct Section {
        const char* name;
        const char* const* attrs;
    };
    // Only the e-mail and FTP sections list "passwd". The hidePasswd flag therefore has no effect
    // on the SMS, voice and alarm sections.
    static const char* const kEmail[] = {"srvip", "smtp", "user", "passwd", "sender", nullptr};
    static const char* const kFtp[] = {"ip", "passive_mode", "dir", "user", "passwd", nullptr};
    static const char* const kSms[] = {"baudrate", "subject", nullptr};
    static const char* const kVoice[] = {"dialmode", "voicedialerto1", "voicedialerto2",
                                         "voicedialerto3", nullptr};
    static const char* const kAlarm[] = {"no",     "duration",    "mailto1", "mailto2", "mailto3",
                                         "smsto1", "smsto2",      "smsto3",  "ftp",     "mail",
                                         "sms",    "voicedialer", "syserr",  "syswarn", "cam",
                                         "di",     nullptr};
    static const Section kSections[] = {{"email", kEmail},
                                        {"ftp", kFtp},
                                        {"sms", kSms},
                                        {"voice_dialer", kVoice},
                                        {"alarm", kAlarm}};
    Doc doc = parseFile(alarm_path);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) return;
    for (xmlNodePtr n = root->children; n; n = n->next) {
        // The section names are distinct, so each child matches at most one entry. Several
        // children with the same name are each copied in document order.
        for (const Section& s : kSections) {
            // The e-mail and FTP passwords leave the recorder as the placeholder too.
            if (isElement(n, s.name)) copyElement(node, n, s.name, s.attrs, true);
        }
    }
}

void allconf_write(xmlDocPtr doc, RMAPI_RSCONF* rsconf, const char* user_path,
                   const char* alarm_path) {
    // The root gets the name that xml_conf_read requires of a document.
    xmlNodePtr root =
        xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("kestrelwing"), nullptr);
    xmlDocSetRootElement(doc, root);
    dvr_conf_write(newChild(root, "dvrinfo"), rsconf);
    user_conf_write(newChild(root, "userinfo"), user_path);
    alarm_conf_write(newChild(root, "alarminfo"), alarm_path);
}

// Applies the recorder sections that are direct children of the root.
void rsconf_read(KWCONF* kw, xmlNodePtr root) {
    // Elements that are not listed here, and recorder sections nested below another element, are
    // skipped. Each listed element is handed to its parser as it appears in the document.
    for (xmlNodePtr n = root->children; n; n = n->next) {
        if (isElement(n, "cam")) {
            kwconf_parse_cam(kw, n);
        } else if (isElement(n, "dido") || isElement(n, "di") || isElement(n, "do")) {
            kwconf_parse_dido(kw, n);
        } else if (isElement(n, "split_setup")) {
            kwconf_parse_split(kw, n);
        } else if (isElement(n, "screen_setup")) {
            kwconf_parse_screen(kw, n);
        } else if (isElement(n, "language")) {
            Prop p(n, "lang");
            if (p) {
                // At most three bytes are copied, so "english" becomes "eng". The explicit
                // terminator covers values of three or more characters. A missing attribute leaves
                // the stored code, and kwconf_check later rejects codes outside its list.
                std::strncpy(kw->lang, p.c_str(), 3);
                kw->lang[3] = '\0';
            }
        } else if (isElement(n, "timestamp")) {
            Prop p(n, "timestamp");
            // A value with no digits gives 0. A value beyond the range of long long is saturated
            // by parseDecimal before the cast.
            if (p) kw->timestamp = static_cast<long>(parseDecimal(p.c_str()));
        } else if (isElement(n, "rmapi")) {
            // Remote flag 0: the setup form edits the remote settings, `setup` included.
            kwconf_parse_rmapi(kw, n, 0);
        } else if (isElement(n, "samba")) {
            char stored[sizeof kw->samba.passwd];
            // The stored password must be saved before the parser can overwrite it; the comparison
            // after parsing decides whether it comes back.
            std::memcpy(stored, kw->samba.passwd, sizeof stored);
            kwconf_parse_samba(kw, n);
            // The document carried the placeholder, not a new password: keep the stored one.
            if (std::strcmp(kw->samba.passwd, RMAPI_PASSWORD_PLACEHOLDER) == 0)
                std::memcpy(kw->samba.passwd, stored, sizeof stored);
        } else if (isElement(n, "watchdog")) {
            kwconf_parse_watchdog(kw, n);
        } else if (isElement(n, "audio")) {
            kwconf_parse_audio(kw, n);
        }
    }
}

}  // namespace

extern "C" void dvr_conf_write(xmlNodePtr node, RMAPI_RSCONF* rsconf) {
    // A null node or record writes nothing. The order of the calls below fixes the order of the
    // recorder section's children.
    if (!node || !rsconf) return;
    rsconf_write_cam(node, rsconf);
    rsconf_write_audio(node, rsconf);
    rsconf_write_dio(node, rsconf);
    rsconf_write_system(node, rsconf);
    rsconf_write_model(node);
    rsconf_write_datetime(node);
    rsconf_write_timestamp(node, rsconf);
    rsconf_write_kwstatus(node, rsconf);
}

extern "C" int rmapi_allconf_get(RMAPI_RSCONF* rsconf, const char* filename, char* user_path,
                                 char* alarm_path) {
    // Null arguments also give 0, and then no file is written. A null user or alarm path only
    // leaves that section empty.
    if (!rsconf || !filename) return 0;
    // The document is built from a copy: the audio writer would otherwise change the record.
    auto copy = std::make_unique<RMAPI_RSCONF>(*rsconf);
    Doc doc(xmlNewDoc(kwconf::xmlText("1.0")));
    // When the document cannot be created, 0 is returned and no file is written.
    if (!doc) return 0;
    allconf_write(doc.get(), copy.get(), user_path, alarm_path);
    xmlSaveFile(filename, doc.get());  // a failed save is not reported
    return 0;
}

extern "C" int rmapi_rsconf_set(RMAPI_RSCONF* rsconf, const char* filename, int type) {
    if (type < RMAPI_RSCONF_DVR || type > RMAPI_RSCONF_ALARM) return -1;
    // Types 101 and 102 return 0 before rsconf is checked, so a null record with those types still
    // gives 0.
    if (type != RMAPI_RSCONF_DVR) return 0;
    if (!rsconf) return -1;
    xmlDocPtr raw = nullptr;
    // A failed read has already set the module error code, and the record is not touched.
    if (xml_conf_read(filename, &raw) != 0) return -1;
    Doc doc(raw);
    // xml_conf_read returned 0, so the root exists and is named "kestrelwing".
    rsconf_read(&rsconf->kwcnf, xmlDocGetRootElement(doc.get()));
    // The parse tree is freed before the check, since nothing after this line reads it.
    doc.reset();
    // The check runs for 16 cameras. Any repair it makes stays in the record and makes the result
    // -1.
    return kwconf_check(&rsconf->kwcnf, 16) == 0 ? 0 : -1;
}
