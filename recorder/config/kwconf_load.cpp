// Reading the configuration file into the record: section readers and the loaders.
//
// Every element is applied when it is met, in document order, so a later element overrides an
// earlier one. A missing attribute leaves its field unchanged (except where noted). Values are
// stored as read and repaired afterwards by the check; indexes the file supplies (camera,
// input/output, audio device, sequencer step, pane count) are range-checked first, and an element
// whose index is out of range is skipped. Texts are never read past their end.
#include <cstdio>
#include <cstring>
#include <string>

#include "recorder/config/kwconf_internal.h"
#include "recorder/config/kwconf_util.h"

namespace {

using kwconf::copyText;
using kwconf::isElement;
using kwconf::parseDecimal;
using kwconf::parseFloat;
using kwconf::parseInt;
using kwconf::Prop;

// The position in this table is the stored mode: "pre-post_rec" gives 0 and "frate_no_event" gives
// 1. A text matching neither leaves the mode as it was.
const char* const cnf_str_event_rec_mode[2] = {"pre-post_rec", "frate_no_event"};

// "enable" word and "1" flag of the file.
int enableWord(const Prop& p) { return p.equals("enable") ? 1 : 0; }
// Only the exact text "1" reads as 1. Values such as "01", "true" or " 1" read as 0, just as
// enableWord turns every word except "enable" into 0.
int oneFlag(const Prop& p) { return p.equals("1") ? 1 : 0; }

// Helpers that apply an attribute only when it is present.
void readInt(xmlNodePtr node, const char* name, int& field) {
    // The field is written whenever the attribute exists, so a present but non-numeric value is
    // still stored as whatever parseInt makes of it. Only an absent attribute keeps the old value.
    Prop p(node, name);
    if (p) field = parseInt(p.c_str());
}
void readFloat(xmlNodePtr node, const char* name, float& field) {
    Prop p(node, name);
    if (p) field = parseFloat(p.c_str());
}
void readEnable(xmlNodePtr node, const char* name, int& field) {
    Prop p(node, name);
    if (p) field = enableWord(p);
}
void readFlag(xmlNodePtr node, const char* name, int& field) {
    Prop p(node, name);
    if (p) field = oneFlag(p);
}
template <std::size_t N>
void readText(xmlNodePtr node, const char* name, char (&field)[N]) {
    // N comes from the field's array type, so copyText is always given the real size of the
    // destination, and resizing a field in the record needs no change here.
    Prop p(node, name);
    if (p) copyText(field, N, p.c_str());
}
// A routing text: character k sets entry k to its code minus "0", up to 16 or the text's end.
void readRouting(xmlNodePtr node, const char* name, int (&entries)[16]) {
    // Only the first 16 characters count. Entries past the text's end keep their values: "10" sets
    // entry 0 to 1 and entry 1 to 0, and entries 2 to 15 stay unchanged.
    Prop p(node, name);
    if (!p) return;
    const char* s = p.c_str();
    for (int k = 0; k < 16 && s[k]; ++k) entries[k] = s[k] - '0';
}
// An attribute holding an index: true and the index when present and within [lo, hi].
bool readIndex(xmlNodePtr node, const char* name, int lo, int hi, int& index) {
    Prop p(node, name);
    if (!p) return false;
    // The value is compared as a long long before it is narrowed to int, so a huge number is
    // rejected rather than wrapping into range. With lo 1 and hi 16, "17" and "0" both return
    // false and leave index untouched.
    long long v = parseDecimal(p.c_str());
    if (v < lo || v > hi) return false;
    index = static_cast<int>(v);
    return true;
}

// Only upper-case letters are digits here, matching the writer's upper-case output. 'a' gives -1,
// which every caller treats as an invalid digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void parseTimestamp(KWCONF* kwconf, xmlNodePtr node) {
    Prop p(node, "timestamp");
    if (p) kwconf->timestamp = static_cast<long>(parseDecimal(p.c_str()));
}

void parseDiskinfo(KWCONF* kwconf, xmlNodePtr node) {
    readText(node, "SN", kwconf->diskinfo.SN);
    readText(node, "HDS", kwconf->diskinfo.HDS);
    // The attribute names cam0 to cam15 are built one by one, and each is applied only when
    // present.
    for (int i = 0; i < 16; ++i)
        readText(node, kwconf::formatC("cam%d", i).c_str(), kwconf->diskinfo.cam[i]);
}

void parseSecurity(KWCONF* kwconf, xmlNodePtr node) {
    readInt(node, "enable", kwconf->security.enable);
    // Later playback or camera children override earlier ones, and unknown children are ignored.
    for (xmlNodePtr n = node->children; n; n = n->next) {
        if (isElement(n, "playback"))
            readEnable(n, "passwd", kwconf->security.playback_pwd);
        else if (isElement(n, "camera"))
            readEnable(n, "color_adjust", kwconf->security.color_adjust);
    }
}

void parseComport(KWCONF* kwconf, xmlNodePtr node) {
    static const char* const kFunctions[] = {"ptz",         "modem",   "gsm",
                                             "voicedialer", "rfclock", "raidbox"};
    // Both ports are cleared first, so a port that no attribute names ends up with function 0.
    // Each attribute's value is a port number: modem="2" sets comport[1] to 2, the index of
    // "modem" plus 1. If two functions name the same port, the one later in kFunctions wins, and
    // values other than 1 or 2 are ignored.
    kwconf->comport[0] = kwconf->comport[1] = 0;
    for (int f = 0; f < 6; ++f) {
        Prop p(node, kFunctions[f]);
        if (!p) continue;
        long long port = parseDecimal(p.c_str());
        if (port == 1 || port == 2) kwconf->comport[port - 1] = f + 1;
    }
}

void parseTvout(KWCONF* kwconf, xmlNodePtr node) {
    static const char* const kFormats[] = {"ntsc-j", "ntsc-m", "pal-b", "pal-d", "pal-g",
                                           "pal-h",  "pal-i",  "pal-m", "pal-n"};
    Prop p(node, "format");
    if (!p) return;
    // The stored value is the table position plus 1, so "pal-b" gives 3. An unknown format leaves
    // tvout unchanged, the same as a missing attribute.
    for (int i = 0; i < 9; ++i) {
        if (p.equals(kFormats[i])) kwconf->tvout = i + 1;
    }
}

void parseNet(KWCONF* kwconf, xmlNodePtr node) {
    KWCONF_NET& net = kwconf->net;
    readText(node, "if", net.interface);
    if (Prop p(node, "enable"); p) {
        // A word outside these three sets 0 rather than keeping the old mode, so "dhcp" gives 2
        // and "DHCP" gives 0.
        net.enable = p.equals("static") ? 1 : p.equals("dhcp") ? 2 : p.equals("pppoe") ? 3 : 0;
    }
    for (xmlNodePtr n = node->children; n; n = n->next) {
        if (isElement(n, "static")) {
            readText(n, "ip", net.staticip.ip);
            readText(n, "netmask", net.staticip.netmask);
            readText(n, "gateway", net.staticip.gateway);
        } else if (isElement(n, "dhcp")) {
            readFlag(n, "dns_enable", net.dhcp.dns_enable);
        } else if (isElement(n, "pppoe")) {
            readText(n, "account", net.pppoe.account);
            readText(n, "password", net.pppoe.password);
            readFlag(n, "enable", net.pppoe.enable);
            readFlag(n, "dns_enable", net.pppoe.dns_enable);
        }
    }
}

void parseDdns(KWCONF* kwconf, xmlNodePtr node) {
    KWCONF_DDNS& ddns = kwconf->ddns;
    readFlag(node, "enable", ddns.enable);
    readText(node, "account", ddns.account);
    readText(node, "password", ddns.password);
    readText(node, "hostname", ddns.hostname);
    readText(node, "provider", ddns.provider);
    readText(node, "service", ddns.service);
    readText(node, "domain", ddns.subdomain);
    readFlag(node, "nat", ddns.nat);
    readText(node, "nat_outer_ip", ddns.nat_outer_ip);
}

void parseTimesync(KWCONF* kwconf, xmlNodePtr node) {
    if (Prop p(node, "status"); p) {
        // As with the network mode, an unknown status word stores 0 instead of keeping the current
        // value.
        kwconf->timesync.status = p.equals("ntp")       ? 1
                                  : p.equals("rfclock") ? 2
                                  : p.equals("rtc")     ? 3
                                                        : 0;
    }
    readText(node, "ntp_1", kwconf->timesync.ntpserver[0]);
    readText(node, "ntp_2", kwconf->timesync.ntpserver[1]);
}

void parseNetwork(KWCONF* kwconf, xmlNodePtr node) {
    for (xmlNodePtr n = node->children; n; n = n->next) {
        if (isElement(n, "net"))
            parseNet(kwconf, n);
        else if (isElement(n, "dns"))
            readText(n, "setting", kwconf->dns.setting);
        else if (isElement(n, "ddns"))
            parseDdns(kwconf, n);
        else if (isElement(n, "rmapi"))
            kwconf_parse_rmapi(kwconf, n, 0);
        else if (isElement(n, "samba"))
            kwconf_parse_samba(kwconf, n);
        else if (isElement(n, "timesync"))
            parseTimesync(kwconf, n);
    }
}

void parseSequencer1(KWCONF* kwconf, xmlNodePtr node) {
    for (xmlNodePtr n = node->children; n; n = n->next) {
        if (!isElement(n, "order")) continue;
        Prop no(n, "no"), camno(n, "camno"), timeout(n, "timeout");
        // The first order lacking `no` or `camno` ends the whole sequence, and any later orders
        // are not read.
        if (!no || !camno) break;
        long long step = parseDecimal(no.c_str());
        // An out-of-range step is compared as a long long and skipped without ending the loop, as
        // long as its time-out is present.
        bool inRange = step >= 0 && step < KWCONF_SEQ_MAX;
        if (inRange) kwconf->split_setup.sequencer_1[step].camno = parseInt(camno.c_str());
        // An order without its time-out keeps its camera and ends the sequence, as the recorder's
        // own reader always did.
        if (!timeout) break;
        if (inRange) kwconf->split_setup.sequencer_1[step].timeout = parseInt(timeout.c_str());
    }
}

// Reads the first line of a one-line text file into a field of 10 bytes: at most 9 characters,
// "?.?" when the file cannot be opened or its first line is empty.
void readOneLineText(const std::string& path, char (&field)[10]) {
    kwconf::InputFile file(path);
    // line starts as an empty text, so strcspn has a terminated text to search even when the file
    // is missing or fgets fails. A first line longer than 9 characters is cut to its first 9.
    char line[10] = "";
    bool got = file.f && std::fgets(line, sizeof line, file.f) != nullptr;
    line[std::strcspn(line, "\r\n")] = '\0';
    copyText(field, sizeof field, got && line[0] ? line : "?.?");
}

void kwconf_get_version(KWCONF* kwconf, const char* ver_filename) {
    readOneLineText(ver_filename, kwconf->version);
}

void kwconf_get_build(KWCONF* kwconf) {
    // The build file is found through fixedPath, unlike the version file, whose name the caller
    // passes as given.
    readOneLineText(kwconf::fixedPath(KWCONF_BUILD_FILE), kwconf->build);
}

void kwconf_get_dvrconf(KWCONF* kwconf, xmlNodePtr root) {
    // Only direct children of the root are read, so a section nested elsewhere is ignored.
    // Sections are applied in the order they appear.
    for (xmlNodePtr n = root->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (isElement(n, "cam"))
            kwconf_parse_cam(kwconf, n);
        else if (isElement(n, "dido") || isElement(n, "di") || isElement(n, "do"))
            kwconf_parse_dido(kwconf, n);
        else if (isElement(n, "split_setup"))
            kwconf_parse_split(kwconf, n);
        else if (isElement(n, "screen_setup"))
            kwconf_parse_screen(kwconf, n);
        else if (isElement(n, "system"))
            kwconf_parse_system(kwconf, n);
        else if (isElement(n, "timestamp"))
            parseTimestamp(kwconf, n);
        else if (isElement(n, "diskinfo"))
            parseDiskinfo(kwconf, n);
        else if (isElement(n, "audio"))
            kwconf_parse_audio(kwconf, n);
        else if (isElement(n, "security"))
            parseSecurity(kwconf, n);
    }
}

}  // namespace

extern "C" void kwconf_string2hour(const char* str, int hour[7][24]) {
    if (!str) return;
    // Mark k goes to day k / 24, hour k % 24: k = 30 sets day 1, hour 6. A text shorter than 168
    // leaves the remaining hours unchanged.
    for (int k = 0; k < 7 * 24 && str[k]; ++k) {
        char c = str[k];
        hour[k / 24][k % 24] = c == '*' ? 1 : c == 'X' ? 0 : 2;
    }
}

extern "C" void kwconf_string2sensor(const char* str, unsigned char sensor[30][5]) {
    if (!str) return;
    std::size_t len = std::strlen(str);
    int high = 0, low = 0;
    // A pair is read only while both its digits exist, so a trailing odd digit is dropped. At most
    // 150 bytes fill the 30 by 5 grid: byte 7 goes to row 1, column 2.
    for (std::size_t b = 0; b < 150 && 2 * b + 1 < len; ++b) {
        int h = hexDigit(str[2 * b]);
        int l = hexDigit(str[2 * b + 1]);
        // high and low start at 0, so an invalid first pair yields 0 for that half. After "3A",
        // the pair "1G" gives 0x1A.
        if (h >= 0) high = h;  // an invalid digit repeats the same half of the previous pair
        if (l >= 0) low = l;
        sensor[b / 5][b % 5] = static_cast<unsigned char>((high << 4) | low);
    }
}

extern "C" void kwconf_parse_cam(KWCONF* kwconf, xmlNodePtr node) {
    if (!kwconf || !node) return;
    int no = 0;
    // Camera numbers in the file count from 1. A missing or out-of-range `no` drops the whole
    // element, so none of its attributes reach any camera.
    if (!readIndex(node, "no", 1, KWCONF_CAM_MAX, no)) return;
    KWCONF_CAM& cam = kwconf->cam[no - 1];
    readText(node, "name", cam.name);
    readInt(node, "enable", cam.enable);
    readInt(node, "bw", cam.bw);
    readInt(node, "format", cam.format);
    readInt(node, "resxy", cam.resxy);
    if (Prop p(node, "picture"); p) {
        // v is preloaded with the current values, so any entry that parseIntList leaves untouched
        // keeps its old value when the four are written back together.
        int v[4] = {cam.picture.bright, cam.picture.constrast, cam.picture.hue,
                    cam.picture.saturation};
        kwconf::parseIntList(p.c_str(), v, 4);
        cam.picture = {v[0], v[1], v[2], v[3]};
    }
    readInt(node, "quality", cam.quality);
    readEnable(node, "save_disk_space", cam.save_disk_space);
    readFloat(node, "frate", cam.frate);
    readEnable(node, "motion", cam.event_rec.motion);
    readEnable(node, "di", cam.event_rec.di);
    if (Prop p(node, "event_rec_mode"); p) {
        // A mode text matching neither entry leaves the mode unchanged.
        for (int m = 0; m < 2; ++m) {
            if (p.equals(cnf_str_event_rec_mode[m])) cam.event_rec.mode = m;
        }
    }
    readFloat(node, "event_high_frate", cam.event_rec.high_frate);
    readFloat(node, "event_low_frate", cam.event_rec.low_frate);
    readInt(node, "srate", cam.srate);
    readInt(node, "prerec", cam.event_rec.prerec);
    readInt(node, "postrec", cam.event_rec.postrec);
    readInt(node, "sign", cam.sign);
    readInt(node, "ptzstatus", cam.ptzstatus);
    if (Prop p(node, "ptzconfig"); p) {
        KWCONF_PTZCONFIG& c = cam.ptzconfig;
        // The same preload-and-write-back pattern as the picture values, for the five PTZ settings
        // in their listed order.
        int v[5] = {c.model, c.id, c.baudrate, c.speed, c.ap_group};
        kwconf::parseIntList(p.c_str(), v, 5);
        c = {v[0], v[1], v[2], v[3], v[4]};
    }
    if (Prop p(node, "ptzquick"); p) kwconf::parseIntList(p.c_str(), cam.ptzquick, 16);
    readInt(node, "osdtime", cam.osd_time);
    readInt(node, "osdname", cam.osd_name);
    // Both codecs are applied only when the attribute is present, and each changes only the marks
    // or bytes its text covers.
    if (Prop p(node, "week_hour"); p) kwconf_string2hour(p.c_str(), cam.hour);
    if (Prop p(node, "sensor"); p) kwconf_string2sensor(p.c_str(), cam.sensorByte);
}

extern "C" void kwconf_parse_dido(KWCONF* kwconf, xmlNodePtr node) {
    if (!kwconf || !node) return;
    // The "dido" element carries only the input and output counts. No device number is needed, and
    // nothing else in it is read.
    if (isElement(node, "dido")) {
        readInt(node, "di", kwconf->n_di);
        readInt(node, "do", kwconf->n_do);
        return;
    }
    bool isInput = isElement(node, "di");
    if (!isInput && !isElement(node, "do")) return;
    int no = 0;
    // Input and output numbers count from 0, unlike camera and audio numbers, which count from 1.
    if (!readIndex(node, "no", 0, KWCONF_DIO_MAX - 1, no)) return;
    // Both references use the same number, but each branch below writes through only one of them,
    // except the stat-less path, which always writes the input.
    KWCONF_DIODEV& input = kwconf->dio[KWCONF_DIO_INPUT][no];
    KWCONF_DIODEV& output = kwconf->dio[KWCONF_DIO_OUTPUT][no];
    Prop stat(node, "stat");
    if (!stat) {
        // Without `stat`, a `do` element too sets the routing of input `no`. It looks like a fault
        // (an output element changing an input), but existing files may rely on it, so it stays.
        readRouting(node, "di2rec", input.di2rec);
        readRouting(node, "di2do", input.di2do);
        return;
    }
    if (isInput) {
        // `stat` is stored as parsed, with no range check here, and its presence alone selects the
        // full reading of this element.
        input.stat = parseInt(stat.c_str());
        readInt(node, "di2zoom", input.di2zoom_cam_num);
        readRouting(node, "di2rec", input.di2rec);
        readRouting(node, "di2do", input.di2do);
    } else {
        output.stat = parseInt(stat.c_str());
        readFloat(node, "duron", output.duron);
        readRouting(node, "motion2do", output.motion2do);
        readRouting(node, "vloss2do", output.vloss2do);
        readRouting(node, "sysevent2do", output.sysevent2do);
    }
}

extern "C" void kwconf_parse_split_type(KWCONF* kwconf, xmlNodePtr node, int row) {
    // Rows outside [0, KWCONF_SPLIT_ROWS) are rejected before either attribute is looked at.
    if (!kwconf || !node || row < 0 || row >= KWCONF_SPLIT_ROWS) return;
    Prop total(node, "totalcam"), cams(node, "cam");
    if (!total || !cams) return;
    long long n = parseDecimal(total.c_str());
    // A negative count is not rejected, but it gives no loop passes, so the row is left unchanged.
    if (n > 16) return;  // more panes than a row holds: the element is skipped
    const char* s = cams.c_str();
    // Each character is one pane's hexadecimal camera value. With totalcam="4" and cam="01A3",
    // panes 0 to 3 become 0, 1, 10 and 3. Panes past the count or the text's end, and those under
    // an invalid digit, keep their values.
    for (long long i = 0; i < n && s[i]; ++i) {
        int v = hexDigit(s[i]);
        if (v >= 0) kwconf->split_setup.split[row][i] = v;
    }
}

extern "C" void kwconf_parse_split(KWCONF* kwconf, xmlNodePtr node) {
    if (!kwconf || !node) return;
    static const char* const kLayouts[] = {"split_4",  "split_6",  "split_8", "split_9",
                                           "split_10", "split_13", "split_16"};
    for (xmlNodePtr n = node->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        for (int t = 0; t < 7; ++t) {
            // The row is KWCONF_SPL_TYPE4 plus the table position, so "split_9" goes to row
            // KWCONF_SPL_TYPE4 + 3. The table's order must follow the enumeration's order.
            if (isElement(n, kLayouts[t])) kwconf_parse_split_type(kwconf, n, KWCONF_SPL_TYPE4 + t);
        }
        // A layout element also reaches these tests, but it matches neither.
        if (isElement(n, "sequencer1"))
            parseSequencer1(kwconf, n);
        else if (isElement(n, "sequencer4"))
            readInt(n, "timeout", kwconf->split_setup.seqtimeout);
    }
}

extern "C" void kwconf_parse_screen(KWCONF* kwconf, xmlNodePtr node) {
    if (!kwconf || !node) return;
    for (xmlNodePtr n = node->children; n; n = n->next) {
        if (isElement(n, "start")) {
            if (Prop p(n, "split_type"); p)
                kwconf->screen.start_split_type =
                    static_cast<KWCONF_SPL_TYPES>(parseInt(p.c_str()));
            readEnable(n, "full_screen", kwconf->screen.start_is_full_screen);
        } else if (isElement(n, "deinterlace")) {
            readEnable(n, "stat", kwconf->screen.deinterlace);
        }
    }
}

extern "C" void kwconf_parse_rmapi(KWCONF* kwconf, xmlNodePtr node, int remote) {
    if (!kwconf || !node) return;
    KWCONF_RMAPI& rmapi = kwconf->rmapi;
    // A port outside 0 to 65535 falls back to 80, so "70000" stores 80.
    if (Prop p(node, "port"); p) {
        long long port = parseDecimal(p.c_str());
        rmapi.port = port > 65535 || port < 0 ? 80 : static_cast<int>(port);
    }
    // When remote is nonzero, the setup flag keeps its value whatever the posted document says.
    if (!remote) readFlag(node, "setup", rmapi.setup_service);
    if (Prop p(node, "monitor"); p) {
        long long monitor = parseDecimal(p.c_str());
        // A monitor value outside 0 to 2 stores 0.
        rmapi.monitor_service = monitor > 2 || monitor < 0 ? 0 : static_cast<int>(monitor);
    }
    if (Prop p(node, "monitor_framerate"); p) {
        long long rate = parseDecimal(p.c_str());
        // Any rate other than 30 or 60 stores 120, so "45" gives 120.
        rmapi.monitor_framerate = rate == 30 || rate == 60 ? static_cast<int>(rate) : 120;
    }
}

extern "C" void kwconf_parse_samba(KWCONF* kwconf, xmlNodePtr node) {
    if (!kwconf || !node) return;
    KWCONF_SAMBA& samba = kwconf->samba;
    // Unlike the other readers, every share field is reset on each element: enable starts at 0, a
    // missing name or group takes its built-in text, and the export list is cleared.
    samba.enable = 0;
    readFlag(node, "enable", samba.enable);
    Prop pcname(node, "pcname"), group(node, "group"), passwd(node, "passwd"),
        exports(node, "exports");
    copyText(samba.pcname, sizeof samba.pcname, pcname ? pcname.c_str() : "DVR");
    copyText(samba.group, sizeof samba.group, group ? group.c_str() : "DVR-GROUP");
    if (passwd) {
        copyText(samba.passwd, sizeof samba.passwd, passwd.c_str());
    } else {
        samba.passwd[0] = '\0';
        samba.enable = 0;  // no password, no sharing
    }
    std::memset(samba.exports, 0, sizeof samba.exports);
    // Character k of the text enables export k. Any character other than '1' leaves it at 0, so
    // "1011" enables exports 0, 2 and 3.
    if (exports) {
        const char* s = exports.c_str();
        for (int k = 0; k < 16 && s[k]; ++k) {
            if (s[k] == '1') samba.exports[k] = 1;
        }
    }
}

extern "C" void kwconf_parse_watchdog(KWCONF* kwconf, xmlNodePtr node) {
    if (!kwconf || !node) return;
    if (Prop p(node, "timeout"); p) {
        long long t = parseDecimal(p.c_str());
        // A time-out outside 0 to 65535 stores 0.
        kwconf->watchdog = t > 65535 || t < 0 ? 0 : static_cast<int>(t);
    }
}

extern "C" void kwconf_parse_timezone(KWCONF* kwconf, xmlNodePtr node) {
    if (!kwconf || !node) return;
    readText(node, "zone", kwconf->timezone.zone);
    readFlag(node, "daylight", kwconf->timezone.daylight);
}

extern "C" void kwconf_parse_system(KWCONF* kwconf, xmlNodePtr node) {
    if (!kwconf || !node) return;
    // Children other than these six are ignored, and a repeated child applies again and overrides
    // the earlier one.
    for (xmlNodePtr n = node->children; n; n = n->next) {
        if (isElement(n, "language"))
            readText(n, "lang", kwconf->lang);
        else if (isElement(n, "tvout"))
            parseTvout(kwconf, n);
        else if (isElement(n, "comport"))
            parseComport(kwconf, n);
        else if (isElement(n, "network"))
            parseNetwork(kwconf, n);
        else if (isElement(n, "watchdog"))
            kwconf_parse_watchdog(kwconf, n);
        else if (isElement(n, "timezone"))
            kwconf_parse_timezone(kwconf, n);
    }
}

extern "C" void kwconf_parse_audio(KWCONF* kwconf, xmlNodePtr node) {
    if (!kwconf || !node) return;
    // The count is stored as read, with no check against the device table here.
    readInt(node, "count", kwconf->audio.audio_max_count);
    for (xmlNodePtr n = node->children; n; n = n->next) {
        if (!isElement(n, "device")) continue;
        int no = 0;
        // Device numbers count from 1. A device without a valid `no` is skipped, and the loop goes
        // on to the next one.
        if (!readIndex(n, "no", 1, KWCONF_AUDIO_MAX, no)) continue;
        KWCONF_AUDIO& dev = kwconf->audio.audio_dev[no - 1];
        if (Prop p(n, "cam_no"); p) {
            // "disable" or any number outside 1 to KWCONF_CAM_MAX stores 0. A valid number also
            // records the link on the camera. For example, device 2 with cam_no="5" sets
            // audio_dev[1].cam_no to 5 and cam[4].audio_no to 2.
            long long c = p.equals("disable") ? 0 : parseDecimal(p.c_str());
            if (c >= 1 && c <= KWCONF_CAM_MAX) {
                dev.cam_no = static_cast<int>(c);
                kwconf->cam[c - 1].audio_no = no;
            } else {
                dev.cam_no = 0;
            }
        }
        readInt(n, "sound", dev.sound_volume);
        readInt(n, "mic", dev.mic_volume);
        if (Prop p(n, "live"); p) {
            dev.live = enableWord(p);
            // Any `live` attribute resets the live device to 0, even "enable" on another device.
            // It looks like a fault, but programs may rely on device 0 after a load; the writer
            // recomputes the field at the next save.
            kwconf->audio.live_audio_device = 0;
        }
    }
}

extern "C" int kwconf_real_load(KWCONF* kwconf, const char* ver_filename, const char* filename) {
    if (!kwconf) return -1;
    // The version is read only when a file name is given. The build is always read.
    if (ver_filename) kwconf_get_version(kwconf, ver_filename);
    kwconf_get_build(kwconf);
    // Without a configuration file, the call succeeds after reading only version and build, and
    // the record otherwise stays as it was.
    if (!filename) {
        conf_seterrno(0);
        return 0;
    }
    xmlDocPtr doc = nullptr;
    int result = xml_conf_read(filename, &doc);
    // On a read failure, the reader's code is both stored and returned, and none of the file's
    // sections touch the record.
    if (result != 0) {
        conf_seterrno(result);
        return result;
    }
    kwconf_get_dvrconf(kwconf, xmlDocGetRootElement(doc));
    // The document can be freed right after it is applied, because the readers copy every text
    // into the record's own fields.
    xmlFreeDoc(doc);
    // The check repairs the stored values, and its result becomes both the recorded error and the
    // return value.
    result = kwconf_check(kwconf, 16);
    conf_seterrno(result);
    return result;
}

extern "C" int kwconf_load(KWCONF* kwconf, const char* ver_filename, const char* filename) {
    return kwconf_load_by_product(kwconf, ver_filename, filename, KWP_UNKNOWN, nullptr);
}

extern "C" int kwconf_load_by_product(KWCONF* kwconf, const char* ver_filename,
                                      const char* filename, KW_PRODUCT_TYPES product_type,
                                      const char* vendor) {
    if (!kwconf) return -1;
    // The layers go from least to most specific: built-in defaults, then the fixed vendor's
    // defaults, then the caller's vendor if one is given, and finally the file. Each layer
    // overrides only what it sets.
    kwconf_load_default(kwconf);
    kwconf_load_default_by_vendor(kwconf, "QUELLMARK", product_type);
    if (vendor) kwconf_load_default_by_vendor(kwconf, vendor, product_type);
    return kwconf_real_load(kwconf, ver_filename, filename);
}

extern "C" int kwconf_load_without_default(KWCONF* kwconf, const char* ver_filename,
                                           const char* filename) {
    // The record's current contents are the base, and the file overlays only the fields it names.
    return kwconf_real_load(kwconf, ver_filename, filename);
}

extern "C" int kwconf_get_device_node(KWCONF* kwconf, int dev, char* dev_node) {
    if (!kwconf || !dev_node) return -1;
    dev_node[0] = '\0';
    // comport holds a function number from 1 to 6 per port. The first port holding dev gives the
    // node, named by its 0-based index, so a function on port 2 yields "/dev/ttyS1". dev_node must
    // hold at least 11 bytes.
    for (int port = 0; port < 2; ++port) {
        if (kwconf->comport[port] != dev) continue;
        // The library names the device; the caller resolves it when it opens it.
        if (dev >= 1 && dev <= 6) std::snprintf(dev_node, 11, "/dev/ttyS%d", port);
        return 0;
    }
    return -1;
}
