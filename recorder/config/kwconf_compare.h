/* Which parts of the configuration differ between two records, so that the recorder's programs
 * restart only what changed.
 *
 * Contract: neither function changes the records. Texts compare up to their terminator (bounded by
 * the field size), numbers by value, floats by exact equality where a NaN on either side counts as
 * a difference, the week schedule, motion grid, routing lists, split rows and the NTP servers as
 * byte blocks. Not compared: version, build, timestamp, copyright, n_cam, n_card, distat, dostat,
 * lang, diskinfo, audio.live_audio_device, and each camera's picture values and audio_no.
 */
#ifndef KWCONF_COMPARE_H
#define KWCONF_COMPARE_H

#include "recorder/config/kwconf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Camera change bits (one int per camera). */
#define KWCONF_CMP_CAM_BASIC \
    0x04 /* name, enable, bw, format, resxy, quality, save_disk_space, srate, sign */
#define KWCONF_CMP_CAM_HOUR 0x08   /* week schedule */
#define KWCONF_CMP_CAM_SENSOR 0x10 /* motion grid */
#define KWCONF_CMP_CAM_OSD 0x20    /* osd_time, osd_name */
#define KWCONF_CMP_CAM_RECORD 0x40 /* frate and the event recording fields */
#define KWCONF_CMP_CAM_PTZ 0x80    /* ptzstatus, ptzconfig, ptzquick */

/* Record change bits (the result of kwconf_compare). */
#define KWCONF_CMP_CAMERA 0x1
#define KWCONF_CMP_SPLIT 0x100
#define KWCONF_CMP_DIO 0x200
#define KWCONF_CMP_TIMESYNC 0x4000
#define KWCONF_CMP_TIMEZONE 0x8000
#define KWCONF_CMP_COMPORT 0x10000
#define KWCONF_CMP_TVOUT 0x20000
#define KWCONF_CMP_WATCHDOG 0x40000
#define KWCONF_CMP_SECURITY 0x80000
#define KWCONF_CMP_NETWORK 0x100000
#define KWCONF_CMP_DNS 0x200000
#define KWCONF_CMP_DDNS 0x400000
#define KWCONF_CMP_RMAPI_PORT 0x800000
#define KWCONF_CMP_RMAPI 0x1000000
#define KWCONF_CMP_SAMBA 0x2000000
#define KWCONF_CMP_PPPOE 0x4000000
#define KWCONF_CMP_AUDIO 0x8000000
#define KWCONF_CMP_VOICEDIALER 0x10000000

/* Writes the change bits of cameras 0 .. size-1 into result[0 .. size-1]; size above 16 counts
 * as 16, 0 or less writes nothing. */
void kwconf_compare_camera(KWCONF* pcf1, KWCONF* pcf2, int* result, int size);
/* The record change bits; 0 when every compared field is equal. */
int kwconf_compare(KWCONF* pcf1, KWCONF* pcf2);

#ifdef __cplusplus
}
#endif

#endif /* KWCONF_COMPARE_H */
