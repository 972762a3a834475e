// The configuration check: every value with a fixed valid set is tested and, when rejected,
// replaced at once by a fixed value. The verdict is 108 when anything was repaired, else 0.
#include <cstring>

#include "recorder/config/kwconf_internal.h"
#include "recorder/config/kwconf_util.h"

namespace {

// Accepted values for the list-tested fields; a 0 in the frame-rate list stands for the maximum
// rate. equal_by_float compares exactly, so a rate passes only when it equals one of these floats.
float g_frate_list[] = {0.2f, 0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15, 20, 25, 0};
int g_srate_list[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
int g_prerec_list[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
int g_postrec_list[] = {0, 1, 2, 3, 4, 5, 8, 10, 15, 20};
float g_DOdur_list[] = {5, 10, 30, 60, 120, 300, 600, 1800, 3600};
int g_watchdog_list[] = {0, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60};
int g_baudrate_list[] = {1200,  2400,   4800,   9600,   19200, 38400,
                         57600, 115200, 230400, 460800, 921600};

// Panes of each split layout, indexed by KWCONF_SPL_TYPES.
const int split_nmemlist[KWCONF_SPL_TOTAL] = {1,  4,  6,  8,  9,  10, 13, 16, 1,  4, 4, 8, 12,
                                              16, 13, 13, 13, 10, 10, 10, 10, 10, 7, 7, 7, 7};

// N comes from the array type, so none of the lists above needs a separate count.
template <std::size_t N>
bool inIntList(int (&list)[N], int value) {
    return parameter_value_check(list, static_cast<int>(N), &value, equal_by_int) != 0;
}
template <std::size_t N>
bool inFloatList(float (&list)[N], float value) {
    return parameter_value_check(list, static_cast<int>(N), &value, equal_by_float) != 0;
}

// Tests 0 <= value <= max on the value read as unsigned, so negative values fail too.
bool inRange(int value, unsigned max) { return static_cast<unsigned>(value) <= max; }

// One section's repair flag.
class Repairs {
public:
    // Replaces `field` by `replacement` when `valid` is false.
    template <typename T, typename U>
    void require(bool valid, T& field, U replacement) {
        if (valid) return;
        // The cast lets a replacement of another type go in, such as an int 0 into a char flag or
        // a float rate into a float field from an int literal.
        field = static_cast<T>(replacement);
        repaired_ = true;
    }
    // Used for repairs done by hand, such as truncating a name or resetting a whole picture block.
    void flag() { repaired_ = true; }
    bool repaired() const { return repaired_; }

private:
    bool repaired_ = false;
};

// Runs over all 16 camera slots, whether or not the camera is enabled, and returns whether any
// field was replaced.
bool kwconf_cam_check(KWCONF* conf) {
    Repairs r;
    for (int i = 0; i < KWCONF_CAM_MAX; ++i) {
        KWCONF_CAM& cam = conf->cam[i];
        if (kwconf::fieldLength(cam.name, sizeof cam.name) > 30) {
            cam.name[30] = '\0';
            r.flag();
        }
        r.require(inRange(cam.enable, 2), cam.enable, 0);
        // Camera 0 is checked before any other in this loop, so later cameras copy a standard that
        // has already been repaired. For example, formats {5, 0} become {1, 1}.
        r.require(inRange(cam.format, 2), cam.format, 1);
        // Every camera shares camera 0's video standard.
        r.require(i == 0 || cam.format == conf->cam[0].format, cam.format, conf->cam[0].format);
        r.require(inRange(cam.resxy, 2), cam.resxy, 0);
        KWCONF_PICTURE& p = cam.picture;
        // If any one of the four values falls outside 0..100, all four are reset together.
        if (!inRange(p.bright, 100) || !inRange(p.constrast, 100) || !inRange(p.hue, 100) ||
            !inRange(p.saturation, 100)) {
            p = {50, 50, 50, 50};
            r.flag();
        }
        r.require(inRange(cam.quality, 4), cam.quality, 2);
        r.require(inRange(cam.save_disk_space, 1), cam.save_disk_space, 1);
        r.require(inFloatList(g_frate_list, cam.frate), cam.frate, 1.0f);
        KWCONF_EVENT_REC& ev = cam.event_rec;
        r.require(inRange(ev.motion, 1), ev.motion, 1);
        r.require(inRange(ev.di, 1), ev.di, 1);
        r.require(inRange(ev.mode, 1), ev.mode, 0);
        r.require(inFloatList(g_frate_list, ev.high_frate), ev.high_frate, 1.0f);
        r.require(inFloatList(g_frate_list, ev.low_frate), ev.low_frate, 0.2f);
        // A rate of 0 is the maximum rate, so it counts as the highest.
        float low = ev.low_frate == 0 ? 1000.0f : ev.low_frate;
        float high = ev.high_frate == 0 ? 1000.0f : ev.high_frate;
        // For example, low 10 with high 5 makes low become 5. Low 0 counts as 1000 against high
        // 25, so low becomes 25. High 0 accepts any low.
        r.require(!(low > high), ev.low_frate, ev.high_frate);
        r.require(inRange(cam.osd_name, 3), cam.osd_name, 0);
        r.require(inRange(cam.osd_time, 3), cam.osd_time, 3);
        r.require(inIntList(g_prerec_list, ev.prerec), ev.prerec, 0);
        r.require(inIntList(g_postrec_list, ev.postrec), ev.postrec, 0);
        r.require(inRange(cam.sign, 1), cam.sign, 0);
        r.require(inRange(cam.ptzstatus, 1), cam.ptzstatus, 0);
        KWCONF_PTZCONFIG& ptz = cam.ptzconfig;
        r.require(ptz.id >= 1 && ptz.id <= 255, ptz.id, 1);
        r.require(inIntList(g_baudrate_list, ptz.baudrate), ptz.baudrate, 2400);
        r.require(ptz.speed >= 1 && ptz.speed <= 10, ptz.speed, 5);
        // ap_group is tested only for models 7 and 16; for every other model it is kept as read.
        if (ptz.model == 7)
            r.require(inRange(ptz.ap_group, 15), ptz.ap_group, 0);
        else if (ptz.model == 16)  // 1, not 0: a repaired value must pass the next check
            r.require(ptz.ap_group >= 1 && ptz.ap_group <= 6, ptz.ap_group, 1);
        for (int& q : cam.ptzquick) r.require(inRange(q, 128), q, 0);
        // A bad schedule mark is repaired without counting as a repair.
        for (auto& day : cam.hour) {
            for (int& h : day) {
                // Out-of-range marks become 2 but leave the verdict unchanged.
                if (!inRange(h, 2)) h = 2;
            }
        }
        r.require(inIntList(g_srate_list, cam.srate), cam.srate, 60);
    }
    return r.repaired();
}

bool kwconf_dio_check(KWCONF* conf) {
    Repairs r;
    // Input and output at the same index are checked in one pass. The valid input stat is 0..2 and
    // the output stat is 0..1.
    for (int i = 0; i < KWCONF_DIO_MAX; ++i) {
        KWCONF_DIODEV& in = conf->dio[KWCONF_DIO_INPUT][i];
        r.require(inRange(in.stat, 2), in.stat, 0);
        // -1 is the accepted "no camera" value.
        r.require(in.di2zoom_cam_num >= -1 && in.di2zoom_cam_num <= 15, in.di2zoom_cam_num, -1);
        for (int k = 0; k < 16; ++k) {
            r.require(inRange(in.di2rec[k], 1), in.di2rec[k], 0);
            r.require(inRange(in.di2do[k], 1), in.di2do[k], 0);
        }
        KWCONF_DIODEV& out = conf->dio[KWCONF_DIO_OUTPUT][i];
        r.require(inRange(out.stat, 1), out.stat, 0);
        r.require(inFloatList(g_DOdur_list, out.duron), out.duron, 5.0f);
        for (int k = 0; k < 16; ++k) {
            r.require(inRange(out.motion2do[k], 1), out.motion2do[k], 0);
            r.require(inRange(out.vloss2do[k], 1), out.vloss2do[k], 0);
            r.require(inRange(out.sysevent2do[k], 1), out.sysevent2do[k], 0);
        }
    }
    return r.repaired();
}

bool kwconf_audio_check(KWCONF* conf) {
    Repairs r;
    KWCONF_SYSINFO sysinfo;
    // Reads the product through kwconf_get_sysinfo on every check call.
    kwconf_get_sysinfo(&sysinfo);  // an unreadable product counts as 0
    int product = sysinfo.product;
    int count = product == KWP_KW3240 || product == KWP_RX5256 || product == KWP_RX5420 ? 5 : 1;
    // The count must match the product exactly: 5 for the three listed products, else 1.
    r.require(conf->audio.audio_max_count == count, conf->audio.audio_max_count, count);
    for (KWCONF_AUDIO& dev : conf->audio.audio_dev) {
        r.require(inRange(dev.cam_no, 16), dev.cam_no, 0);
        r.require(inRange(dev.live, 1), dev.live, 0);
        r.require(inRange(dev.sound_volume, 9), dev.sound_volume, 5);
        r.require(inRange(dev.mic_volume, 9), dev.mic_volume, 5);
    }
    return r.repaired();
}

// Replaces the field with `replacement` and flags a repair when ip_address_check rejects its text.
void requireAddress(Repairs& r, char* field, std::size_t size, const char* replacement) {
    // The field may lack its terminator in a record written by a caller: test a bounded copy.
    std::string text(field, kwconf::fieldLength(field, size));
    if (ip_address_check(text.c_str()) == 0) return;
    kwconf::copyText(field, size, replacement);
    r.flag();
}

bool kwconf_system_check(KWCONF* conf) {
    Repairs r;
    // With no language list, or an empty one, conf->lang is left as it is.
    const LANGUAGE_LIST* langs = dvr_proc_language_list_get();
    if (langs && langs->count > 0) {
        bool known = false;
        std::string lang(conf->lang, kwconf::fieldLength(conf->lang, sizeof conf->lang));
        for (int i = 0; i < langs->count && !known; ++i) known = lang == langs->lang[i].code;
        if (!known) {
            // An unknown code is replaced by the first listed language.
            kwconf::copyText(conf->lang, sizeof conf->lang, langs->lang[0].code);
            r.flag();
        }
    }
    r.require(inRange(conf->tvout, 9), conf->tvout, 0);
    for (int& port : conf->comport) r.require(inRange(port, 6), port, 0);

    KWCONF_NET& net = conf->net;
    // Any name starting with "eth" is kept, such as "eth1". Anything else becomes "eth0".
    if (std::strncmp(net.interface, "eth", 3) != 0) {
        kwconf::copyText(net.interface, sizeof net.interface, "eth0");
        r.flag();
    }
    // Only 0..2 pass, so the PPPoE value 3 becomes 0.
    r.require(inRange(net.enable, 2), net.enable, 0);
    requireAddress(r, net.staticip.ip, sizeof net.staticip.ip, "0.0.0.0");
    requireAddress(r, net.staticip.netmask, sizeof net.staticip.netmask, "0.0.0.0");
    requireAddress(r, net.staticip.gateway, sizeof net.staticip.gateway, "0.0.0.0");
    r.require(inRange(net.dhcp.dns_enable, 1), net.dhcp.dns_enable, 0);
    r.require(inRange(net.pppoe.enable, 1), net.pppoe.enable, 0);
    r.require(inRange(net.pppoe.dns_enable, 1), net.pppoe.dns_enable, 0);
    requireAddress(r, conf->dns.setting, sizeof conf->dns.setting, "127.0.0.1");
    r.require(inRange(conf->ddns.enable, 1), conf->ddns.enable, 0);

    KWCONF_RMAPI& rmapi = conf->rmapi;
    r.require(inRange(rmapi.port, 65535), rmapi.port, 80);
    r.require(inRange(rmapi.setup_service, 1), rmapi.setup_service, 0);
    r.require(inRange(rmapi.monitor_service, 2), rmapi.monitor_service, 0);
    r.require(inRange(rmapi.playback_service, 1), rmapi.playback_service, 0);
    r.require(rmapi.monitor_framerate == 30 || rmapi.monitor_framerate == 60 ||
                  rmapi.monitor_framerate == 120,
              rmapi.monitor_framerate, 120);

    r.require(inRange(conf->samba.enable, 1), conf->samba.enable, 0);
    // The raw byte must be 0 or 1, so the characters '0' and '1' fail and become 0.
    for (char& flag : conf->samba.exports)
        r.require(static_cast<unsigned char>(flag) <= 1, flag, 0);
    r.require(inIntList(g_watchdog_list, conf->watchdog), conf->watchdog, 0);
    r.require(inRange(conf->timezone.daylight, 1), conf->timezone.daylight, 0);
    r.require(inRange(conf->security.enable, 1), conf->security.enable, 0);
    r.require(inRange(conf->security.playback_pwd, 1), conf->security.playback_pwd, 0);
    r.require(inRange(conf->security.color_adjust, 1), conf->security.color_adjust, 0);
    return r.repaired();
}

// Tests the pane rows of layouts TYPE4 through TYPE16 (indices 1..7) and the sequencer for cc
// cameras. Rows 0 and 8..13 are not examined.
bool kwconf_split_check(KWCONF* conf, int camera_count) {
    Repairs r;
    // Counts above 16 are not supported: the sequencer has 16 entries.
    int cc = camera_count < 4 || camera_count > 16 ? 16 : camera_count;
    for (int t = KWCONF_SPL_TYPE4; t <= KWCONF_SPL_TYPE16; ++t) {
        int panes = split_nmemlist[t];
        int* row = conf->split_setup.split[t];
        // Has 17 slots because the empty-pane value equals cc, which is at most 16.
        bool used[17] = {};
        bool good = true;
        for (int i = 0; i < panes && good; ++i) {
            int v = row[i];
            // The 9-pane layout on 8 cameras and the 13-pane layout on 12 have one empty pane.
            bool emptyPane = v == cc && ((panes == 9 && cc == 8) || (panes == 13 && cc == 12));
            // When the range part is false, the && stops before used[v] is read, so out-of-range
            // values never index the array.
            good = ((v >= 0 && v < cc) || emptyPane) && !used[v];
            if (good) used[v] = true;
        }
        if (!good) {
            // Any bad pane resets the whole row of 16 to the identity 0..15.
            for (int i = 0; i < 16; ++i) row[i] = i;
            r.flag();
        }
    }

    KWCONF_SEQUENCER* seq = conf->split_setup.sequencer_1;
    bool used[16] = {};
    bool good = true;
    // Only the first cc entries are tested. With cc 4, {2,0,3,1} passes, while {0,0,3,1} fails on
    // the duplicate.
    for (int j = 0; j < cc; ++j) {
        int v = seq[j].camno;
        if (v < 0 || v >= cc || used[v]) {
            good = false;
        } else {
            used[v] = true;
        }
    }
    if (!good) {
        for (int j = 0; j < KWCONF_SEQ_MAX; ++j) seq[j].camno = j;
        r.flag();
    } else {
        // On a pass, entries from cc on are reset to the identity without counting as a repair.
        for (int j = cc; j < KWCONF_SEQ_MAX; ++j) seq[j].camno = j;
    }
    // Only the upper bound is tested: a timeout above 300 becomes 2.
    for (int j = 0; j < KWCONF_SEQ_MAX; ++j) r.require(seq[j].timeout <= 300, seq[j].timeout, 2);
    r.require(conf->split_setup.seqtimeout <= 300, conf->split_setup.seqtimeout, 2);
    return r.repaired();
}

bool kwconf_screen_check(KWCONF* conf, int camera_count) {
    Repairs r;
    KWCONF_SCREEN& screen = conf->screen;
    int type = screen.start_split_type;
    // Tested unsigned: a negative layout would index the pane table out of bounds.
    if (!inRange(type, KWCONF_SPL_TYPE_ALARM_TO_ZOOM_16) || camera_count < split_nmemlist[type]) {
        // With 8 cameras this gives TYPE8. Counts other than 16, 12 or 8, such as 4 or 10, give
        // TYPE4.
        int replacement = camera_count == 16   ? KWCONF_SPL_TYPE16
                          : camera_count == 12 ? KWCONF_SPL_TYPE13_1
                          : camera_count == 8  ? KWCONF_SPL_TYPE8
                                               : KWCONF_SPL_TYPE4;
        screen.start_split_type = static_cast<KWCONF_SPL_TYPES>(replacement);
        r.flag();
    }
    r.require(inRange(screen.start_is_full_screen, 1), screen.start_is_full_screen, 0);
    r.require(inRange(screen.deinterlace, 1), screen.deinterlace, 0);
    return r.repaired();
}

}  // namespace

// Returns 1 when equal() matches any of the count entries, and 0 on no match, a count of 0 or a
// null argument.
extern "C" int parameter_value_check(void* list, int count, void* value, qmEqualFunc equal) {
    if (!list || !value || !equal) return 0;
    for (int i = 0; i < count; ++i) {
        if (equal(list, i, value)) return 1;
    }
    return 0;
}

extern "C" int equal_by_int(void* list, int index, void* value) {
    return static_cast<int*>(list)[index] == *static_cast<int*>(value);
}

extern "C" int equal_by_float(void* list, int index, void* value) {
    return static_cast<float*>(list)[index] == *static_cast<float*>(value);
}

// Accepts leading spaces or tabs, then four dot-separated decimal parts, each in 0..255. Returns 0
// when valid and -1 otherwise.
extern "C" int ip_address_check(const char* addr) {
    if (!addr) return -1;
    const char* p = addr;
    while (*p == ' ' || *p == '\t') ++p;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.') return -1;
            ++p;
        }
        if (*p < '0' || *p > '9') return -1;
        int value = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + (*p - '0');
            // Tested after each digit, which also keeps a long run of digits from growing the
            // value past 255.
            if (value > 255) return -1;
        }
    }
    // Returns 0 once four parts are read; text after the fourth part is not examined.
    return 0;
}

extern "C" int kwconf_check(KWCONF* conf, int camera_count) {
    // A null record returns 0 without setting the module error code.
    if (!conf) return 0;
    bool repaired = false;
    // Each check is called even after an earlier one repaired something, so one call repairs every
    // section.
    repaired |= kwconf_cam_check(conf);
    repaired |= kwconf_dio_check(conf);
    repaired |= kwconf_audio_check(conf);
    repaired |= kwconf_system_check(conf);
    repaired |= kwconf_split_check(conf, camera_count);
    repaired |= kwconf_screen_check(conf, camera_count);
    int result = repaired ? KWCONF_ERR_DVR : 0;
    conf_seterrno(result);
    return result;
}
