// The configuration comparison: per-camera change bits and per-section record change bits.
#include "recorder/config/kwconf_compare.h"

#include <cstring>

namespace {

// Exact equality; a NaN on either side is a difference.
bool differs(float a, float b) { return !(a == b); }

// Compares at most N bytes and stops at the first terminator, so bytes left after the text inside
// the array do not count; an array with no terminator is still read only up to its N bytes.
template <std::size_t N>
bool textDiffers(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) != 0;
}

// Compares the raw bytes of the whole object, padding and leftover bytes after any text included,
// so two blocks holding the same values can still count as different.
template <typename T>
bool blockDiffers(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) != 0;
}

// Tests each group of fields on its own, so one camera can report several bits at once; a new name
// plus a new motion grid gives 0x04 | 0x10 = 0x14. Picture values and audio_no are never looked
// at.
int compareCamera(const KWCONF_CAM& a, const KWCONF_CAM& b) {
    int bits = 0;
    if (textDiffers(a.name, b.name) || a.enable != b.enable || a.bw != b.bw ||
        a.format != b.format || a.resxy != b.resxy || a.quality != b.quality ||
        a.save_disk_space != b.save_disk_space || a.srate != b.srate || a.sign != b.sign)
        bits |= KWCONF_CMP_CAM_BASIC;
    if (blockDiffers(a.hour, b.hour)) bits |= KWCONF_CMP_CAM_HOUR;
    if (blockDiffers(a.sensorByte, b.sensorByte)) bits |= KWCONF_CMP_CAM_SENSOR;
    if (a.osd_time != b.osd_time || a.osd_name != b.osd_name) bits |= KWCONF_CMP_CAM_OSD;
    const KWCONF_EVENT_REC& ea = a.event_rec;
    const KWCONF_EVENT_REC& eb = b.event_rec;
    // The camera's own frame rate is grouped with the event recording fields, and the three float
    // tests use differs, so a NaN in either record always sets the record bit.
    if (differs(a.frate, b.frate) || ea.motion != eb.motion || ea.di != eb.di ||
        ea.mode != eb.mode || differs(ea.high_frate, eb.high_frate) ||
        differs(ea.low_frate, eb.low_frate) || ea.prerec != eb.prerec || ea.postrec != eb.postrec)
        bits |= KWCONF_CMP_CAM_RECORD;
    const KWCONF_PTZCONFIG& pa = a.ptzconfig;
    const KWCONF_PTZCONFIG& pb = b.ptzconfig;
    // ptzstatus sits on the camera rather than in ptzconfig but still feeds the PTZ bit, and the
    // quick-position table compares as one byte block.
    if (a.ptzstatus != b.ptzstatus || pa.model != pb.model || pa.id != pb.id ||
        pa.baudrate != pb.baudrate || pa.speed != pb.speed || pa.ap_group != pb.ap_group ||
        blockDiffers(a.ptzquick, b.ptzquick))
        bits |= KWCONF_CMP_CAM_PTZ;
    return bits;
}

// Returns at the first difference, so it only tells whether the digital I/O section changed, not
// where.
bool kwconf_compare_dio(const KWCONF& a, const KWCONF& b) {
    if (a.n_di != b.n_di || a.n_do != b.n_do) return true;
    // Walks all KWCONF_DIO_MAX slots whatever n_di and n_do hold, so a change in a slot beyond the
    // counts is still reported; input and output devices of a slot compare different field sets.
    for (int i = 0; i < KWCONF_DIO_MAX; ++i) {
        const KWCONF_DIODEV& ia = a.dio[KWCONF_DIO_INPUT][i];
        const KWCONF_DIODEV& ib = b.dio[KWCONF_DIO_INPUT][i];
        if (ia.stat != ib.stat || blockDiffers(ia.di2rec, ib.di2rec) ||
            blockDiffers(ia.di2do, ib.di2do) || ia.di2zoom_cam_num != ib.di2zoom_cam_num)
            return true;
        const KWCONF_DIODEV& oa = a.dio[KWCONF_DIO_OUTPUT][i];
        const KWCONF_DIODEV& ob = b.dio[KWCONF_DIO_OUTPUT][i];
        if (oa.stat != ob.stat || differs(oa.duron, ob.duron) ||
            blockDiffers(oa.motion2do, ob.motion2do) || blockDiffers(oa.vloss2do, ob.vloss2do) ||
            blockDiffers(oa.sysevent2do, ob.sysevent2do))
            return true;
    }
    return false;
}

// Covers both the split setup and the start screen fields, so a change in either becomes the
// single split bit in kwconf_compare.
bool compareSplitScreen(const KWCONF& a, const KWCONF& b) {
    const KWCONF_SPLIT_SETUP& sa = a.split_setup;
    const KWCONF_SPLIT_SETUP& sb = b.split_setup;
    return blockDiffers(sa.split, sb.split) || sa.seqtimeout != sb.seqtimeout ||
           blockDiffers(sa.sequencer_1, sb.sequencer_1) ||
           a.screen.start_split_type != b.screen.start_split_type ||
           a.screen.start_is_full_screen != b.screen.start_is_full_screen ||
           a.screen.deinterlace != b.screen.deinterlace;
}

// Stops at the first difference, and the loop covers all KWCONF_AUDIO_MAX devices regardless of
// audio_max_count; live_audio_device is left out.
bool kwconf_compare_audio(const KWCONF& a, const KWCONF& b) {
    if (a.audio.audio_max_count != b.audio.audio_max_count) return true;
    for (int i = 0; i < KWCONF_AUDIO_MAX; ++i) {
        const KWCONF_AUDIO& da = a.audio.audio_dev[i];
        const KWCONF_AUDIO& db = b.audio.audio_dev[i];
        if (da.cam_no != db.cam_no || da.live != db.live || da.sound_volume != db.sound_volume ||
            da.mic_volume != db.mic_volume)
            return true;
    }
    return false;
}

// Collects the bits of every system section, which kwconf_compare merges into its result with OR.
int compareSystem(const KWCONF& a, const KWCONF& b) {
    int bits = 0;
    const KWCONF_RMAPI& ra = a.rmapi;
    const KWCONF_RMAPI& rb = b.rmapi;
    // A port change sets both the port bit and the general remote API bit, so a caller watching
    // only the general bit still sees it; a port change alone gives 0x800000 | 0x1000000 =
    // 0x1800000.
    if (ra.port != rb.port) bits |= KWCONF_CMP_RMAPI_PORT | KWCONF_CMP_RMAPI;
    if (ra.setup_service != rb.setup_service || ra.monitor_service != rb.monitor_service ||
        ra.playback_service != rb.playback_service || ra.monitor_framerate != rb.monitor_framerate)
        bits |= KWCONF_CMP_RMAPI;
    if (a.comport[0] != b.comport[0] || a.comport[1] != b.comport[1]) bits |= KWCONF_CMP_COMPORT;

    const KWCONF_NET& na = a.net;
    const KWCONF_NET& nb = b.net;
    // Only the static address fields and the DHCP DNS flag feed the network bit; PPPoE and the DNS
    // setting have bits of their own below.
    if (textDiffers(na.interface, nb.interface) || na.enable != nb.enable ||
        textDiffers(na.staticip.ip, nb.staticip.ip) ||
        textDiffers(na.staticip.netmask, nb.staticip.netmask) ||
        textDiffers(na.staticip.gateway, nb.staticip.gateway) ||
        na.dhcp.dns_enable != nb.dhcp.dns_enable)
        bits |= KWCONF_CMP_NETWORK;
    if (textDiffers(na.pppoe.account, nb.pppoe.account) ||
        textDiffers(na.pppoe.password, nb.pppoe.password) || na.pppoe.enable != nb.pppoe.enable ||
        na.pppoe.dns_enable != nb.pppoe.dns_enable)
        bits |= KWCONF_CMP_PPPOE;
    if (textDiffers(a.dns.setting, b.dns.setting)) bits |= KWCONF_CMP_DNS;

    const KWCONF_DDNS& da = a.ddns;
    const KWCONF_DDNS& db = b.ddns;
    if (da.enable != db.enable || textDiffers(da.account, db.account) ||
        textDiffers(da.password, db.password) || textDiffers(da.hostname, db.hostname) ||
        textDiffers(da.provider, db.provider) || textDiffers(da.service, db.service) ||
        textDiffers(da.subdomain, db.subdomain) || da.nat != db.nat ||
        textDiffers(da.nat_outer_ip, db.nat_outer_ip))
        bits |= KWCONF_CMP_DDNS;

    const KWCONF_SAMBA& sa = a.samba;
    const KWCONF_SAMBA& sb = b.samba;
    if (sa.enable != sb.enable || textDiffers(sa.pcname, sb.pcname) ||
        textDiffers(sa.group, sb.group) || textDiffers(sa.passwd, sb.passwd) ||
        blockDiffers(sa.exports, sb.exports))
        bits |= KWCONF_CMP_SAMBA;

    if (a.tvout != b.tvout) bits |= KWCONF_CMP_TVOUT;
    if (a.watchdog != b.watchdog) bits |= KWCONF_CMP_WATCHDOG;
    if (a.timezone.daylight != b.timezone.daylight || textDiffers(a.timezone.zone, b.timezone.zone))
        bits |= KWCONF_CMP_TIMEZONE;
    if (a.security.enable != b.security.enable ||
        a.security.playback_pwd != b.security.playback_pwd ||
        a.security.color_adjust != b.security.color_adjust)
        bits |= KWCONF_CMP_SECURITY;
    // The NTP servers compare as one block of both fields, stale bytes after the texts included.
    if (a.timesync.status != b.timesync.status ||
        blockDiffers(a.timesync.ntpserver, b.timesync.ntpserver))
        bits |= KWCONF_CMP_TIMESYNC;
    return bits;
}

}  // namespace

extern "C" void kwconf_compare_camera(KWCONF* pcf1, KWCONF* pcf2, int* result, int size) {
    // Any null pointer returns without writing, so the caller's array keeps what it held.
    if (!pcf1 || !pcf2 || !result) return;
    if (size > KWCONF_CAM_MAX) size = KWCONF_CAM_MAX;  // the record holds 16 cameras
    for (int i = 0; i < size; ++i) result[i] = compareCamera(pcf1->cam[i], pcf2->cam[i]);
}

extern "C" int kwconf_compare(KWCONF* pcf1, KWCONF* pcf2) {
    // A null record returns 0, the same value as two equal records.
    if (!pcf1 || !pcf2) return 0;
    const KWCONF& a = *pcf1;
    const KWCONF& b = *pcf2;
    int bits = 0;
    int cams[KWCONF_CAM_MAX];
    // Passing KWCONF_CAM_MAX fills every slot of cams, so the loop below never reads an unset
    // value.
    kwconf_compare_camera(pcf1, pcf2, cams, KWCONF_CAM_MAX);
    // Folds all per-camera bits into the one camera bit; which camera and which of its groups
    // changed is lost here and needs kwconf_compare_camera.
    for (int c : cams) {
        if (c) bits |= KWCONF_CMP_CAMERA;
    }
    if (kwconf_compare_dio(a, b)) bits |= KWCONF_CMP_DIO;
    if (compareSplitScreen(a, b)) bits |= KWCONF_CMP_SPLIT;
    bits |= compareSystem(a, b);
    if (kwconf_compare_audio(a, b)) bits |= KWCONF_CMP_AUDIO;
    if (a.voice_dialer_status != b.voice_dialer_status) bits |= KWCONF_CMP_VOICEDIALER;
    return bits;
}
