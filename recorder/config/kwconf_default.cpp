// Defaults of the configuration record, for every model and by vendor.
#include <cstdlib>
#include <cstring>
#include <string>

#include "recorder/config/kwconf_internal.h"
#include "recorder/config/kwconf_util.h"

namespace {

using kwconf::copyText;

// Our choices where the recorder leaves the value to the installer: a private address with its
// gateway in the same /24 network, and a public dynamic-DNS provider with one of its domains.
const char kDefaultStaticIp[] = "192.168.1.100";
const char kDefaultNetmask[] = "255.255.255.0";
const char kDefaultGateway[] = "192.168.1.1";
const char kDefaultDdnsProvider[] = "dyndns.org";
const char kDefaultDdnsSubdomain[] = "homeip.net";
// Used when the language list is readable but empty.
const char kFallbackLanguage[] = "eng";
const char kBuiltInSmbPassword[] = "5826";
const char kMakerVendor[] = "QUELLMARK";

// The three product types for which the vendor defaults turn off disk-space saving and allow five
// audio devices.
bool isAudioModel(int product) {
    return product == KWP_KW3240 || product == KWP_RX5256 || product == KWP_RX5420;
}

// number is 1-based, so the camera at index 0 is named "Cam 1"; the formatted text is cut to the
// name field by copyText.
void loadCameraDefaults(KWCONF_CAM& cam, int number) {
    copyText(cam.name, sizeof cam.name, kwconf::formatC("Cam %d", number).c_str());
    cam.enable = 1;
    cam.format = 1;
    cam.resxy = 0;
    cam.picture = {50, 50, 50, 50};
    cam.bw = 0;
    cam.quality = 2;
    cam.save_disk_space = 1;
    cam.frate = 8.0f;
    cam.event_rec = {1, 1, 0, 1.0f, 0.2f, 0, 3};
    cam.osd_name = 0;
    cam.osd_time = 2;
    cam.sign = 0;
    cam.ptzstatus = 0;
    cam.ptzconfig = {0, 1, 2400, 5, 0};
    std::memset(cam.ptzquick, 0, sizeof cam.ptzquick);
    cam.audio_no = 0;
    for (auto& day : cam.hour) {
        for (int& h : day) h = 1;
    }
    cam.srate = 0;  // the check makes it 60
    // Every byte of the motion grid becomes 0xFF, so all of its bits are on.
    std::memset(cam.sensorByte, 0xFF, sizeof cam.sensorByte);
}

}  // namespace

// Takes the password from the first non-empty source: the environment variable, then the first
// line of the password file, then the built-in value; a null buf or a size of 0 or less leaves buf
// untouched.
extern "C" void kwconf_default_smb_password(char* buf, int size) {
    if (!buf || size <= 0) return;
    const char* env = std::getenv(KWCONF_SMB_PASSWORD_ENV);
    if (env && *env) {
        copyText(buf, static_cast<std::size_t>(size), env);
        return;
    }
    kwconf::InputFile file(kwconf::fixedPath(KWCONF_SMB_PASSWORD_FILE));
    // The buffer holds 127 characters, so a longer first line is cut there.
    char line[128] = "";
    if (file.f && std::fgets(line, sizeof line, file.f)) {
        // Cuts the line at the first carriage return or newline, so "abc\r\n" becomes "abc"; an
        // empty first line falls through to the built-in value.
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0]) {
            copyText(buf, static_cast<std::size_t>(size), line);
            return;
        }
    }
    copyText(buf, static_cast<std::size_t>(size), kBuiltInSmbPassword);
}

extern "C" void kwconf_load_default(KWCONF* kwconf) {
    if (!kwconf) return;
    // Zeroing first leaves every field not set below at 0, so texts such as the PPPoE and
    // dynamic-DNS account and password stay empty.
    std::memset(kwconf, 0, sizeof *kwconf);
    for (int i = 0; i < KWCONF_CAM_MAX; ++i) loadCameraDefaults(kwconf->cam[i], i + 1);

    for (auto& row : kwconf->split_setup.split) {
        // Each split row lists screens 0 to 15 in order.
        for (int i = 0; i < 16; ++i) row[i] = i;
    }
    kwconf->split_setup.seqtimeout = 2;
    for (int i = 0; i < KWCONF_SEQ_MAX; ++i) kwconf->split_setup.sequencer_1[i] = {i, 2};

    kwconf->screen.start_split_type = KWCONF_SPL_TYPE16;
    kwconf->screen.start_is_full_screen = 0;
    kwconf->screen.deinterlace = 0;
    kwconf->n_di = 0;
    kwconf->n_do = 0;

    for (int n = 0; n < KWCONF_DIO_MAX; ++n) {
        kwconf->distat[n] = 0;
        kwconf->dostat[n] = 0;
        // Runs over every row of dio, so the input and the output device of slot n get the same
        // defaults.
        for (auto& row : kwconf->dio) {
            KWCONF_DIODEV& d = row[n];
            std::memset(&d, 0, sizeof d);
            d.stat = 0;
            d.duron = 5.0f;
            d.di2zoom_cam_num = -1;
        }
    }
    kwconf->tvout = 0;
    kwconf->comport[0] = kwconf->comport[1] = 0;

    // The first entry of the system language list becomes the language; a null list or one with no
    // entries gives the fallback code.
    const LANGUAGE_LIST* langs = dvr_proc_language_list_get();
    if (langs && langs->count > 0) {
        copyText(kwconf->lang, sizeof kwconf->lang, langs->lang[0].code);
    } else {
        copyText(kwconf->lang, sizeof kwconf->lang, kFallbackLanguage);
    }

    KWCONF_NET& net = kwconf->net;
    copyText(net.interface, sizeof net.interface, "eth0");
    net.enable = 0;
    copyText(net.staticip.ip, sizeof net.staticip.ip, kDefaultStaticIp);
    copyText(net.staticip.netmask, sizeof net.staticip.netmask, kDefaultNetmask);
    copyText(net.staticip.gateway, sizeof net.staticip.gateway, kDefaultGateway);
    net.dhcp.dns_enable = 0;
    net.pppoe.enable = 0;
    net.pppoe.dns_enable = 0;
    copyText(kwconf->dns.setting, sizeof kwconf->dns.setting, "127.0.0.1");

    KWCONF_DDNS& ddns = kwconf->ddns;
    ddns.enable = 0;
    copyText(ddns.hostname, sizeof ddns.hostname, "DVR");
    copyText(ddns.provider, sizeof ddns.provider, kDefaultDdnsProvider);
    copyText(ddns.service, sizeof ddns.service, "dyndns");
    copyText(ddns.subdomain, sizeof ddns.subdomain, kDefaultDdnsSubdomain);
    ddns.nat = 0;
    copyText(ddns.nat_outer_ip, sizeof ddns.nat_outer_ip, "0.0.0.0");

    kwconf->rmapi = {80, 0, 0, 0, 120};

    KWCONF_SAMBA& samba = kwconf->samba;
    samba.enable = 0;
    copyText(samba.pcname, sizeof samba.pcname, "DVR");
    copyText(samba.group, sizeof samba.group, "DVR-GROUP");
    // Loading defaults therefore reads the environment and the password file through
    // kwconf_default_smb_password.
    kwconf_default_smb_password(samba.passwd, sizeof samba.passwd);
    std::memset(samba.exports, 0, sizeof samba.exports);

    kwconf->watchdog = 0;
    kwconf->timezone.daylight = 0;
    copyText(kwconf->timezone.zone, sizeof kwconf->timezone.zone, "Asia/Taipei");
    kwconf->security = {0, 0, 0};
    kwconf->timesync.status = 0;
    copyText(kwconf->timesync.ntpserver[0], sizeof kwconf->timesync.ntpserver[0], "0.0.0.0");
    copyText(kwconf->timesync.ntpserver[1], sizeof kwconf->timesync.ntpserver[1], "0.0.0.0");

    copyText(kwconf->diskinfo.SN, sizeof kwconf->diskinfo.SN, "8888888888");
    copyText(kwconf->diskinfo.HDS, sizeof kwconf->diskinfo.HDS, "hdc");
    for (auto& disk : kwconf->diskinfo.cam) copyText(disk, sizeof disk, "hdc");

    kwconf->audio.audio_max_count = 1;
    for (KWCONF_AUDIO& dev : kwconf->audio.audio_dev) dev = {0, 0, 5, 5};
    kwconf->audio.live_audio_device = 0;
    kwconf->voice_dialer_status = -1;
}

// Changes only the fields named below and leaves all others as they are, so it belongs on top of a
// record already filled, such as one from kwconf_load_default; an unknown vendor changes nothing.
extern "C" void kwconf_load_default_by_vendor(KWCONF* kwconf, const char* vendor,
                                              KW_PRODUCT_TYPES product_type) {
    if (!kwconf || !vendor) return;
    int product = product_type;
    // The maker's name must match exactly, while the other two vendors match by their first three
    // characters, so any name starting with one of those prefixes takes that branch.
    if (std::strcmp(vendor, kMakerVendor) == 0) {
        int saveDiskSpace = isAudioModel(product) ? 0 : 1;
        for (KWCONF_CAM& cam : kwconf->cam) cam.save_disk_space = saveDiskSpace;
        kwconf->audio.audio_max_count = isAudioModel(product) ? 5 : 1;
    } else if (std::strncmp(vendor, "Z71", 3) == 0) {
        kwconf->screen.start_is_full_screen = 1;
        // Index 3 is the fourth camera, the one the defaults name "Cam 4".
        kwconf->cam[3].enable = 2;
    } else if (std::strncmp(vendor, "Z93", 3) == 0) {
        if (isAudioModel(product)) kwconf->screen.deinterlace = 1;
    }
}
