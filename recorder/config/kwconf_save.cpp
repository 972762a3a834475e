// Writing the record as the configuration file, and the element writers shared with the remote
// all-configuration document.
//
// Saving never loses the configuration: the document goes to a temporary file in the target's
// folder, which is flushed and renamed over the target, and the folder is flushed. An exclusive
// flock on the target path is held from before the temporary file is written until after the
// rename, so readers holding or waiting for their shared lock never see a half-written file and a
// second writer waits for the first. The file holds passwords, so it is created mode 0600.
#include <sys/time.h>

#include <cstring>
#include <string>

#include "platform/base/atomic_file.h"
#include "recorder/config/kwconf_internal.h"
#include "recorder/config/kwconf_util.h"

extern "C" {
// When set, kwconf_save hands this function the temporary file's name after the document is
// written there and before it is renamed over the target. The lambda reads the pointer at that
// moment, so clearing it between the check and the rename would call through null.
void (*kwconf_save_before_rename_hook)(const char* tmp_filename) = nullptr;
}

namespace {

using kwconf::formatC;
using kwconf::newChild;
using kwconf::setProp;
using kwconf::setPropField;
using kwconf::setPropInt;

// Indexed by the camera's event_rec.mode, which kwconf_save_cam first forces to 0 or 1.
const char* const cnf_str_event_rec_mode[2] = {"pre-post_rec", "frate_no_event"};
// Indexed by the record's tvout, 0 to 9. Index 0 and any value outside the table both write
// "disable".
const char* const kTvoutNames[10] = {"disable", "ntsc-j", "ntsc-m", "pal-b", "pal-d",
                                     "pal-g",   "pal-h",  "pal-i",  "pal-m", "pal-n"};
// Function f (1 to 6) is named at index f - 1. Function 0 has no name and is never written.
const char* const kComportNames[6] = {"ptz", "modem", "gsm", "voicedialer", "rfclock", "raidbox"};
// Uppercase digits shared by the split camera strings and the sensor hex dump, so readers must
// accept 'A' to 'F'.
const char kHexDigits[] = "0123456789ABCDEF";

const char* enableWord(int v) { return v ? "enable" : "disable"; }
const char* oneFlag(int v) { return v ? "1" : "0"; }

// Rates of 25 or more on a camera that is not NTSC are written as the maximum rate, 0.
std::string frameRateText(int format, float rate) {
    // Only format 1 keeps rates of 25 and above. For example, format 0 at rate 30 writes "0.0",
    // format 1 at rate 30 writes "30.0", and any format at 7.5 writes "7.5".
    if (format != 1 && rate >= 25) return "0.0";
    return formatC("%2.1f", static_cast<double>(rate));
}

// N is deduced from the array, so setPropField reads at most N bytes even if the field lacks a
// terminator, and the text passes through xmlSafeText.
template <std::size_t N>
void setText(xmlNodePtr node, const char* name, const char (&field)[N]) {
    setPropField(node, name, field, N);
}

// Each of the seven layouts reads row KWCONF_SPL_TYPE4 + t, so the split array must keep the
// kPanes order from that index. A row is written as one hex digit per pane: {0, 1, 10, 3} gives
// "01A3", and a camera outside 0..15 becomes '0'.
void kwconf_save_split(xmlNodePtr root, const KWCONF* kwconf) {
    static const int kPanes[7] = {4, 6, 8, 9, 10, 13, 16};
    xmlNodePtr split = newChild(root, "split_setup");
    for (int t = 0; t < 7; ++t) {
        int n = kPanes[t];
        const int* row = kwconf->split_setup.split[KWCONF_SPL_TYPE4 + t];
        xmlNodePtr layout = newChild(split, formatC("split_%d", n).c_str());
        setPropInt(layout, "totalcam", n);
        std::string cams;
        for (int i = 0; i < n; ++i) cams += row[i] >= 0 && row[i] < 16 ? kHexDigits[row[i]] : '0';
        setProp(layout, "cam", cams.c_str());
    }
    xmlNodePtr seq1 = newChild(split, "sequencer1");
    // The order elements are numbered from 0, one per sequencer slot.
    for (int i = 0; i < KWCONF_SEQ_MAX; ++i) {
        xmlNodePtr order = newChild(seq1, "order");
        setPropInt(order, "no", i);
        setPropInt(order, "camno", kwconf->split_setup.sequencer_1[i].camno);
        setPropInt(order, "timeout", kwconf->split_setup.sequencer_1[i].timeout);
    }
    xmlNodePtr seq4 = newChild(split, "sequencer4");
    setProp(seq4, "no", "1");
    setPropInt(seq4, "timeout", kwconf->split_setup.seqtimeout);
}

void kwconf_save_screen(xmlNodePtr root, const KWCONF* kwconf) {
    xmlNodePtr screen = newChild(root, "screen_setup");
    xmlNodePtr start = newChild(screen, "start");
    setPropInt(start, "split_type", kwconf->screen.start_split_type);
    // Only exactly 1 counts as enabled here. Any other nonzero value writes "disable", unlike
    // enableWord.
    setProp(start, "full_screen", kwconf->screen.start_is_full_screen == 1 ? "enable" : "disable");
    xmlNodePtr deinterlace = newChild(screen, "deinterlace");
    setProp(deinterlace, "stat", kwconf->screen.deinterlace == 1 ? "enable" : "disable");
}

void kwconf_save_network(xmlNodePtr system, const KWCONF* kwconf) {
    xmlNodePtr network = newChild(system, "network");
    const KWCONF_NET& n = kwconf->net;
    xmlNodePtr net = newChild(network, "net");
    setText(net, "if", n.interface);
    // 1 writes "static", 2 writes "dhcp", and every other value writes "disable".
    setProp(net, "enable", n.enable == 1 ? "static" : n.enable == 2 ? "dhcp" : "disable");
    xmlNodePtr st = newChild(net, "static");
    setText(st, "ip", n.staticip.ip);
    setText(st, "netmask", n.staticip.netmask);
    setText(st, "gateway", n.staticip.gateway);
    setProp(newChild(net, "dhcp"), "dns_enable", oneFlag(n.dhcp.dns_enable));
    xmlNodePtr pppoe = newChild(net, "pppoe");
    setText(pppoe, "account", n.pppoe.account);
    setText(pppoe, "password", n.pppoe.password);
    setProp(pppoe, "enable", oneFlag(n.pppoe.enable));
    setProp(pppoe, "dns_enable", oneFlag(n.pppoe.dns_enable));

    setText(newChild(network, "dns"), "setting", kwconf->dns.setting);

    // The local file keeps the DDNS password (with_password 1) and, with a null override, the
    // record's own samba password.
    kwconf_save_ddns(network, kwconf, 1);
    kwconf_save_rmapi(network, kwconf);
    kwconf_save_samba(network, kwconf, nullptr);

    xmlNodePtr timesync = newChild(network, "timesync");
    int status = kwconf->timesync.status;
    // 1 maps to ntp, 2 to rfclock and 3 to rtc. Every other value, 0 included, writes "manual".
    setProp(timesync, "status",
            status == 1   ? "ntp"
            : status == 2 ? "rfclock"
            : status == 3 ? "rtc"
                          : "manual");
    setText(timesync, "ntp_1", kwconf->timesync.ntpserver[0]);
    setText(timesync, "ntp_2", kwconf->timesync.ntpserver[1]);
}

void kwconf_save_system(xmlNodePtr root, const KWCONF* kwconf) {
    xmlNodePtr system = newChild(root, "system");
    // The children of system appear in this fixed order: language, tvout, comport, network,
    // watchdog, timezone.
    setText(newChild(system, "language"), "lang", kwconf->lang);
    kwconf_save_tvout(system, kwconf);
    kwconf_save_comport(system, kwconf);
    kwconf_save_network(system, kwconf);
    kwconf_save_watchdog(system, kwconf);
    kwconf_save_timezone(system, kwconf);
}

void kwconf_save_security(xmlNodePtr root, const KWCONF* kwconf) {
    xmlNodePtr security = newChild(root, "security");
    setProp(security, "enable", oneFlag(kwconf->security.enable));
    setProp(newChild(security, "playback"), "passwd", enableWord(kwconf->security.playback_pwd));
    setProp(newChild(security, "camera"), "color_adjust",
            enableWord(kwconf->security.color_adjust));
}

// The record is not const because saving stamps it with the current second. The stamp is kept even
// when the later file write fails.
void kwconf_save_timestamp(xmlNodePtr root, KWCONF* kwconf) {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    kwconf->timestamp = static_cast<long>(now.tv_sec);
    setProp(newChild(root, "timestamp"), "timestamp", formatC("%ld", kwconf->timestamp).c_str());
}

void kwconf_save_diskinfo(xmlNodePtr root, const KWCONF* kwconf) {
    xmlNodePtr disk = newChild(root, "diskinfo");
    setText(disk, "SN", kwconf->diskinfo.SN);
    setText(disk, "HDS", kwconf->diskinfo.HDS);
    // The attributes are named cam0 to cam15, one per disk field.
    for (int i = 0; i < 16; ++i)
        setText(disk, formatC("cam%d", i).c_str(), kwconf->diskinfo.cam[i]);
}

// RAII for a descriptor.
}  // namespace

// The result is 168 characters, day-major: k = 25 is day 1, hour 1. Code 0 writes 'X', code 2
// writes 'O', and any other code writes '*'. str must hold 169 bytes.
extern "C" void kwconf_hour2string(char* str, const int hour[7][24]) {
    for (int k = 0; k < 7 * 24; ++k) {
        int code = hour[k / 24][k % 24];
        str[k] = code == 0 ? 'X' : code == 2 ? 'O' : '*';
    }
    str[7 * 24] = '\0';
}

// The 150 bytes are taken row by row and each becomes two uppercase hex digits (0x3C gives "3C"),
// 300 characters in all. str must hold 301 bytes.
extern "C" void kwconf_sensor2string(char* str, const unsigned char sensor[30][5]) {
    for (int b = 0; b < 150; ++b) {
        unsigned char byte = sensor[b / 5][b % 5];
        str[2 * b] = kHexDigits[byte >> 4];
        str[2 * b + 1] = kHexDigits[byte & 0x0F];
    }
    str[300] = '\0';
}

extern "C" void kwconf_dioitem2string(char* str, const int* item) {
    // Only a value of exactly 1 gives '1'. str must hold 17 bytes.
    for (int k = 0; k < 16; ++k) str[k] = item[k] == 1 ? '1' : '0';
    str[16] = '\0';
}

extern "C" void kwconf_save_tvout(xmlNodePtr parent, const KWCONF* kwconf) {
    int tvout = kwconf->tvout;  // guarded: an unchecked record may hold any value
    setProp(newChild(parent, "tvout"), "format",
            tvout >= 0 && tvout <= 9 ? kTvoutNames[tvout] : "disable");
}

extern "C" void kwconf_save_comport(xmlNodePtr parent, const KWCONF* kwconf) {
    // Port number per function, port 1 then port 2, so a function on both ports says 2.
    int portOf[7] = {};
    // Example: comport {1, 1} sets portOf[1] to 2, and the other functions stay 0. A function
    // outside 0..6 is ignored.
    for (int port = 0; port < 2; ++port) {
        int f = kwconf->comport[port];
        if (f >= 0 && f <= 6) portOf[f] = port + 1;
    }
    xmlNodePtr comport = newChild(parent, "comport");
    for (int f = 1; f <= 6; ++f) setPropInt(comport, kComportNames[f - 1], portOf[f]);
}

// With with_password 0 the password attribute is left out entirely. The "domain" attribute carries
// the subdomain field.
extern "C" void kwconf_save_ddns(xmlNodePtr parent, const KWCONF* kwconf, int with_password) {
    const KWCONF_DDNS& d = kwconf->ddns;
    xmlNodePtr ddns = newChild(parent, "ddns");
    setProp(ddns, "enable", oneFlag(d.enable));
    setText(ddns, "account", d.account);
    if (with_password) setText(ddns, "password", d.password);
    setText(ddns, "hostname", d.hostname);
    setText(ddns, "provider", d.provider);
    setText(ddns, "service", d.service);
    setText(ddns, "domain", d.subdomain);
    setProp(ddns, "nat", oneFlag(d.nat));
    setText(ddns, "nat_outer_ip", d.nat_outer_ip);
}

extern "C" void kwconf_save_rmapi(xmlNodePtr parent, const KWCONF* kwconf) {
    xmlNodePtr rmapi = newChild(parent, "rmapi");
    setPropInt(rmapi, "port", kwconf->rmapi.port);
    setProp(rmapi, "setup", oneFlag(kwconf->rmapi.setup_service));
    setPropInt(rmapi, "monitor", kwconf->rmapi.monitor_service);
    setPropInt(rmapi, "monitor_framerate", kwconf->rmapi.monitor_framerate);
}

extern "C" void kwconf_save_samba(xmlNodePtr parent, const KWCONF* kwconf, const char* passwd) {
    const KWCONF_SAMBA& s = kwconf->samba;
    xmlNodePtr samba = newChild(parent, "samba");
    setProp(samba, "enable", oneFlag(s.enable));
    setText(samba, "pcname", s.pcname);
    setText(samba, "group", s.group);
    // An override is written as given, without the field-size limit. Otherwise the record's field
    // is bounded and sanitised.
    if (passwd)
        setProp(samba, "passwd", passwd);
    else
        setText(samba, "passwd", s.passwd);
    std::string exports;
    // One '0' or '1' per exports element, in array order.
    for (char flag : s.exports) exports += flag ? '1' : '0';
    setProp(samba, "exports", exports.c_str());
}

extern "C" void kwconf_save_watchdog(xmlNodePtr parent, const KWCONF* kwconf) {
    setPropInt(newChild(parent, "watchdog"), "timeout", kwconf->watchdog);
}

extern "C" void kwconf_save_timezone(xmlNodePtr parent, const KWCONF* kwconf) {
    xmlNodePtr timezone = newChild(parent, "timezone");
    setText(timezone, "zone", kwconf->timezone.zone);
    setProp(timezone, "daylight", oneFlag(kwconf->timezone.daylight));
}

// One cam element per slot, numbered from 1. The function returns 1 whether or not it writes
// anything.
extern "C" int kwconf_save_cam(xmlNodePtr parent, const KWCONF* kwconf) {
    if (!parent || !kwconf) return 1;
    for (int i = 0; i < KWCONF_CAM_MAX; ++i) {
        const KWCONF_CAM& cam = kwconf->cam[i];
        xmlNodePtr node = newChild(parent, "cam");
        setPropInt(node, "no", i + 1);
        setText(node, "name", cam.name);
        setPropInt(node, "enable", cam.enable);
        setPropInt(node, "bw", cam.bw);
        setPropInt(node, "format", cam.format);
        setPropInt(node, "resxy", cam.resxy);
        const KWCONF_PICTURE& p = cam.picture;
        setProp(node, "picture",
                formatC("%d %d %d %d", p.bright, p.constrast, p.hue, p.saturation).c_str());
        setPropInt(node, "quality", cam.quality);
        setProp(node, "save_disk_space", enableWord(cam.save_disk_space));
        setProp(node, "frate", frameRateText(cam.format, cam.frate).c_str());
        setProp(node, "motion", enableWord(cam.event_rec.motion));
        setProp(node, "di", enableWord(cam.event_rec.di));
        // The check keeps the mode at 0 or 1; an unchecked record writes the check's value, 0.
        int mode = cam.event_rec.mode == 1 ? 1 : 0;
        setProp(node, "event_rec_mode", cnf_str_event_rec_mode[mode]);
        setProp(node, "event_high_frate",
                frameRateText(cam.format, cam.event_rec.high_frate).c_str());
        setProp(node, "event_low_frate",
                frameRateText(cam.format, cam.event_rec.low_frate).c_str());
        setPropInt(node, "srate", cam.srate);
        setPropInt(node, "prerec", cam.event_rec.prerec);
        setPropInt(node, "postrec", cam.event_rec.postrec);
        setPropInt(node, "sign", cam.sign);
        setPropInt(node, "ptzstatus", cam.ptzstatus);
        const KWCONF_PTZCONFIG& c = cam.ptzconfig;
        setProp(node, "ptzconfig",
                formatC("%d %d %d %d %d", c.model, c.id, c.baudrate, c.speed, c.ap_group).c_str());
        std::string quick;
        // Sixteen values separated by single spaces, with no leading or trailing space, e.g. "0 5
        // 0 …".
        for (int q = 0; q < 16; ++q) quick += (q ? " " : "") + formatC("%d", cam.ptzquick[q]);
        setProp(node, "ptzquick", quick.c_str());
        setPropInt(node, "osdtime", cam.osd_time);
        setPropInt(node, "osdname", cam.osd_name);
        // The buffer sizes match the helpers' fixed outputs: 168 and 300 characters plus the
        // terminator.
        char hours[7 * 24 + 1];
        kwconf_hour2string(hours, cam.hour);
        setProp(node, "week_hour", hours);
        char sensor[301];
        kwconf_sensor2string(sensor, cam.sensorByte);
        setProp(node, "sensor", sensor);
    }
    return 1;
}

extern "C" int kwconf_save_dio(xmlNodePtr parent, const KWCONF* kwconf, int is_local_user) {
    if (!parent || !kwconf) return 1;
    // dido carries only the counts. The di and do elements are its siblings under parent, not its
    // children.
    xmlNodePtr dido = newChild(parent, "dido");
    setPropInt(dido, "di", kwconf->n_di);
    setPropInt(dido, "do", kwconf->n_do);
    // One 17-byte buffer is reused for each routing string, since each is copied into its
    // attribute before the next call.
    char routing[17];
    for (int n = 0; n < KWCONF_DIO_MAX; ++n) {
        const KWCONF_DIODEV& in = kwconf->dio[KWCONF_DIO_INPUT][n];
        xmlNodePtr di = newChild(parent, "di");
        setPropInt(di, "no", n);
        setPropInt(di, "stat", in.stat);
        kwconf_dioitem2string(routing, in.di2rec);
        setProp(di, "di2rec", routing);
        kwconf_dioitem2string(routing, in.di2do);
        setProp(di, "di2do", routing);
        // The zoom camera is written only for a local user.
        if (is_local_user) setPropInt(di, "di2zoom", in.di2zoom_cam_num);
    }
    for (int n = 0; n < KWCONF_DIO_MAX; ++n) {
        const KWCONF_DIODEV& out = kwconf->dio[KWCONF_DIO_OUTPUT][n];
        xmlNodePtr d = newChild(parent, "do");
        setPropInt(d, "no", n);
        setPropInt(d, "stat", out.stat);
        // The duration is written with one decimal place, in the C locale.
        setProp(d, "duron", formatC("%.1f", static_cast<double>(out.duron)).c_str());
        kwconf_dioitem2string(routing, out.motion2do);
        setProp(d, "motion2do", routing);
        kwconf_dioitem2string(routing, out.vloss2do);
        setProp(d, "vloss2do", routing);
        kwconf_dioitem2string(routing, out.sysevent2do);
        setProp(d, "sysevent2do", routing);
    }
    return 1;
}

// The record is not const because the index of the last live device is stored back. With no live
// device the stored index keeps its old value.
extern "C" int kwconf_save_audio(xmlNodePtr parent, KWCONF* kwconf) {
    if (!parent || !kwconf) return 1;
    xmlNodePtr audio = newChild(parent, "audio");
    setPropInt(audio, "count", kwconf->audio.audio_max_count);
    for (int i = 0; i < KWCONF_AUDIO_MAX; ++i) {
        const KWCONF_AUDIO& dev = kwconf->audio.audio_dev[i];
        xmlNodePtr node = newChild(audio, "device");
        setPropInt(node, "no", i + 1);
        // Camera 0 is written as "disable" rather than as a number.
        if (dev.cam_no != 0)
            setPropInt(node, "cam_no", dev.cam_no);
        else
            setProp(node, "cam_no", "disable");
        setPropInt(node, "sound", dev.sound_volume);
        setPropInt(node, "mic", dev.mic_volume);
        setProp(node, "live", enableWord(dev.live));
        if (dev.live) kwconf->audio.live_audio_device = i;  // the last live device wins
    }
    return 1;
}

extern "C" int kwconf_save(KWCONF* kwconf, const char* filename) {
    // A null record returns at once, without recording an error number.
    if (!kwconf) return KWCONF_ERR_WRITE;
    kwconf::XmlDoc document = kwconf::newDocument("kestrelwing");
    xmlNodePtr root = xmlDocGetRootElement(document.get());
    // The check runs on the record before any element reads it.
    kwconf_check(kwconf, 16);
    // The element order is fixed: cameras, split, screen, DIO, audio, system, security, timestamp,
    // disk info.
    kwconf_save_cam(root, kwconf);
    kwconf_save_split(root, kwconf);
    kwconf_save_screen(root, kwconf);
    kwconf_save_dio(root, kwconf, 1);
    kwconf_save_audio(root, kwconf);
    kwconf_save_system(root, kwconf);
    kwconf_save_security(root, kwconf);
    kwconf_save_timestamp(root, kwconf);
    kwconf_save_diskinfo(root, kwconf);

    int result = KWCONF_ERR_WRITE;
    std::string text = kwconf::documentText(document.get());
    // An empty or null file name, or an empty document, fails without touching any file.
    if (filename && *filename && !text.empty()) {
        nvr::AtomicWriteOptions options;  // mode 0600: the file holds passwords
        if (kwconf_save_before_rename_hook) {
            options.beforeRename = [](const std::string& tmp) {
                kwconf_save_before_rename_hook(tmp.c_str());
            };
        }
        if (nvr::replaceFileAtomically(filename, text, options)) result = 0;
    }
    // The outcome, 0 or KWCONF_ERR_WRITE, is also stored as the configuration error number.
    conf_seterrno(result);
    return result;
}
