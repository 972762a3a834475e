/* The recorder configuration library: the configuration record KWCONF and its member records
 * with the defaults, the loaders and the writer of the configuration file, and the check.
 *
 * Contract:
 * - The record is plain data: no pointers, copied and zeroed as a block; the caller owns it.
 * - File names passed in are used as given. The library's own fixed files (version, build,
 *   product, language lists, "/env/model", "/proc/meminfo") resolve under the root prefix
 *   ($NVR_ROOT); a caller that uses the recorder's fixed names (KWCONF_FILE, KWCONF_VERSION_FILE)
 *   resolves them with nvr_root_path() (platform/rootpath/root_path.h).
 * - Loaders take a shared flock on the file while parsing; kwconf_save writes a temporary file
 *   in the same folder, flushes it, renames it over the target and flushes the folder, holding an
 *   exclusive flock on the target path throughout. A crash mid-save leaves the old file.
 * - One module-wide error code (kwconf_errno.h): every loading, saving and checking function
 *   sets it to the value it returns. Use the library from one thread per program.
 * - Numbers are parsed and printed in the "C" locale whatever the process locale.
 */
#ifndef KWCONF_H
#define KWCONF_H

#include <libxml/tree.h>

#include "recorder/config/kwconf_errno.h"
#include "recorder/config/kwconf_proc.h"
#include "recorder/config/kwconf_sysinfo.h"
#include "recorder/config/kwconf_xml.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KWCONF_CAM_MAX 16
#define KWCONF_DIO_MAX 16
#define KWCONF_AUDIO_MAX 16
#define KWCONF_SPLIT_ROWS 14
#define KWCONF_SEQ_MAX 16

/* The recorder's configuration file (a fixed recorder name: resolve it with nvr_root_path). */
#define KWCONF_FILE "/env/kestrelwing.xml"

/* Split-screen layouts; the first 14 also index split_setup.split. */
typedef enum KWCONF_SPL_TYPES KWCONF_ENUM_BASE {
    KWCONF_SPL_TYPE1 = 0,
    KWCONF_SPL_TYPE4 = 1,
    KWCONF_SPL_TYPE6 = 2,
    KWCONF_SPL_TYPE8 = 3,
    KWCONF_SPL_TYPE9 = 4,
    KWCONF_SPL_TYPE10_12 = 5,
    KWCONF_SPL_TYPE13_1 = 6,
    KWCONF_SPL_TYPE16 = 7,
    KWCONF_SPL_TYPE_SEQ_1 = 8,
    KWCONF_SPL_TYPE_SEQ_4 = 9,
    KWCONF_SPL_TYPE_ALARM_TO_ZOOM_4 = 10,
    KWCONF_SPL_TYPE_ALARM_TO_ZOOM_8 = 11,
    KWCONF_SPL_TYPE_ALARM_TO_ZOOM_12 = 12,
    KWCONF_SPL_TYPE_ALARM_TO_ZOOM_16 = 13,
    KWCONF_SPL_TYPE13_2 = 14,
    KWCONF_SPL_TYPE13_3 = 15,
    KWCONF_SPL_TYPE13_4 = 16,
    KWCONF_SPL_TYPE10_14 = 17,
    KWCONF_SPL_TYPE10_23 = 18,
    KWCONF_SPL_TYPE10_34 = 19,
    KWCONF_SPL_TYPE10_13 = 20,
    KWCONF_SPL_TYPE10_24 = 21,
    KWCONF_SPL_TYPE7_123 = 22,
    KWCONF_SPL_TYPE7_124 = 23,
    KWCONF_SPL_TYPE7_134 = 24,
    KWCONF_SPL_TYPE7_234 = 25,
    KWCONF_SPL_TOTAL = 26
} KWCONF_SPL_TYPES;

/* Value codes. */
enum {
    KWCONF_TVOUT_OFF = 0,
    KWCONF_TVOUT_NTSC_J = 1,
    KWCONF_TVOUT_NTSC_M = 2,
    KWCONF_TVOUT_PAL_B = 3,
    KWCONF_TVOUT_PAL_D = 4,
    KWCONF_TVOUT_PAL_G = 5,
    KWCONF_TVOUT_PAL_H = 6,
    KWCONF_TVOUT_PAL_I = 7,
    KWCONF_TVOUT_PAL_M = 8,
    KWCONF_TVOUT_PAL_N = 9
};
enum {
    KWCONF_COM_NONE = 0,
    KWCONF_COM_PTZ = 1,
    KWCONF_COM_MODEM = 2,
    KWCONF_COM_GSM = 3,
    KWCONF_COM_VOICEDIALER = 4,
    KWCONF_COM_RFCLOCK = 5,
    KWCONF_COM_RAIDBOX = 6
};
enum { KWCONF_NET_OFF = 0, KWCONF_NET_STATIC = 1, KWCONF_NET_DHCP = 2, KWCONF_NET_PPPOE = 3 };
enum {
    KWCONF_TIMESYNC_MANUAL = 0,
    KWCONF_TIMESYNC_NTP = 1,
    KWCONF_TIMESYNC_RFCLOCK = 2,
    KWCONF_TIMESYNC_RTC = 3
};
enum { KWCONF_EVENT_REC_PRE_POST = 0, KWCONF_EVENT_REC_FRATE_NO_EVENT = 1 };

typedef struct {
    int bright;
    int constrast; /* sic: the system's name */
    int hue;
    int saturation;
} KWCONF_PICTURE;

typedef struct {
    int motion;       /* on/off: motion starts recording */
    int di;           /* on/off: an input starts recording */
    int mode;         /* 0 pre-post_rec, 1 frate_no_event */
    float high_frate; /* frame rate during events */
    float low_frate;  /* frame rate without events */
    int prerec;       /* seconds before an event */
    int postrec;      /* seconds after it */
} KWCONF_EVENT_REC;

typedef struct {
    int model;
    int id;
    int baudrate;
    int speed;
    int ap_group;
} KWCONF_PTZCONFIG;

typedef struct {
    char name[31];
    int enable; /* 0 disabled, 1 enabled, 2 hidden */
    int format; /* 0 PAL, 1 NTSC, 2 SECAM */
    int resxy;  /* 0 320x240, 1 640x240, 2 640x480 */
    KWCONF_PICTURE picture;
    int bw;
    int quality; /* 0..4 */
    int save_disk_space;
    float frate; /* 0 = maximum rate of the video standard */
    KWCONF_EVENT_REC event_rec;
    int osd_name; /* 0..3 */
    int osd_time; /* 0..3 */
    int sign;
    int ptzstatus;
    KWCONF_PTZCONFIG ptzconfig;
    int ptzquick[16];
    int audio_no;    /* 1..16 audio device of this camera, 0 none (from the audio section) */
    int hour[7][24]; /* week schedule, marks 0, 1, 2 */
    int srate;       /* motion sensitivity 10..100 */
    unsigned char sensorByte[30][5]; /* motion grid, bit 7 of byte 0 the leftmost cell */
} KWCONF_CAM;

typedef struct {
    int cam_no; /* camera number 1..16, 0 none */
    int live;   /* on/off */
    int sound_volume;
    int mic_volume;
} KWCONF_AUDIO;

typedef struct {
    int audio_max_count;
    KWCONF_AUDIO audio_dev[KWCONF_AUDIO_MAX];
    int live_audio_device; /* index 0..15 */
} KWCONF_AUDIO_SETUP;

typedef struct {
    int stat;            /* input: 0 disabled, 1 NC, 2 NO; output: 0 disabled, 1 enabled */
    float duron;         /* output: seconds on */
    int di2rec[16];      /* input */
    int di2do[16];       /* input */
    int vloss2do[16];    /* output */
    int motion2do[16];   /* output */
    int sysevent2do[16]; /* output */
    int di2zoom_cam_num; /* input: camera index 0..15, -1 none */
} KWCONF_DIODEV;

/* Row indexes of KWCONF.dio. */
#define KWCONF_DIO_OUTPUT 0
#define KWCONF_DIO_INPUT 1

typedef struct {
    int camno;
    int timeout;
} KWCONF_SEQUENCER;

typedef struct {
    int split[KWCONF_SPLIT_ROWS][16];
    int seqtimeout;
    KWCONF_SEQUENCER sequencer_1[KWCONF_SEQ_MAX];
} KWCONF_SPLIT_SETUP;

typedef struct {
    KWCONF_SPL_TYPES start_split_type;
    int start_is_full_screen;
    int deinterlace;
} KWCONF_SCREEN;

typedef struct {
    int enable;
    int playback_pwd;
    int color_adjust;
} KWCONF_SECURITY;

typedef struct {
    char ip[21];
    char netmask[21];
    char gateway[21];
} KWCONF_STATICIP;

typedef struct {
    int dns_enable;
} KWCONF_DHCP;

typedef struct {
    char account[65];
    char password[65];
    int enable;
    int dns_enable;
} KWCONF_PPPOE;

typedef struct {
    char interface[10];
    int enable; /* 0 off, 1 static, 2 DHCP, 3 PPPoE (reader only; the check makes it 0) */
    KWCONF_STATICIP staticip;
    KWCONF_DHCP dhcp;
    KWCONF_PPPOE pppoe;
} KWCONF_NET;

typedef struct {
    char setting[21];
} KWCONF_DNS;

typedef struct {
    int enable;
    char account[65];
    char password[21];
    char hostname[21];
    char provider[41];
    char service[11];
    char subdomain[236];
    int nat;
    char nat_outer_ip[21];
} KWCONF_DDNS;

typedef struct {
    int port;
    int setup_service;
    int monitor_service; /* 0 off, 1 JPEG, 2 MPEG-4 */
    int playback_service;
    int monitor_framerate; /* 30, 60 or 120 */
} KWCONF_RMAPI;

typedef struct {
    int enable;
    char pcname[64];
    char group[16];
    char passwd[64];
    char exports[16]; /* 16 flags 0/1 */
} KWCONF_SAMBA;

typedef struct {
    int daylight;
    char zone[64];
} KWCONF_TIMEZONE;

typedef struct {
    int status; /* 0 manual, 1 NTP, 2 RF clock, 3 RTC */
    char ntpserver[2][256];
} KWCONF_TIMESYNC;

typedef struct {
    char SN[20];
    char HDS[200];
    char cam[16][50];
} KWCONF_DISKINFO;

/* The whole recorder configuration, in the recorder's field order. `timestamp` is the C type
 * `long` (64-bit on LP64 Linux; the file carries it as decimal text). */
typedef struct {
    int copyright;
    char version[10];
    char build[10];
    long timestamp;
    int n_cam;
    int n_card;
    KWCONF_CAM cam[KWCONF_CAM_MAX];
    KWCONF_AUDIO_SETUP audio;
    int n_di;
    int n_do;
    KWCONF_DIODEV dio[2][KWCONF_DIO_MAX]; /* row 0 outputs, row 1 inputs */
    KWCONF_SPLIT_SETUP split_setup;
    KWCONF_SCREEN screen;
    int distat[16];
    int dostat[16];
    int tvout;
    int comport[2];
    KWCONF_SECURITY security;
    char lang[4];
    KWCONF_NET net;
    KWCONF_DNS dns;
    KWCONF_DDNS ddns;
    KWCONF_RMAPI rmapi;
    KWCONF_SAMBA samba;
    int watchdog;
    KWCONF_TIMEZONE timezone;
    KWCONF_TIMESYNC timesync;
    KWCONF_DISKINFO diskinfo;
    int voice_dialer_status;
} KWCONF;

/* ---- Defaults ---- */
void kwconf_load_default(KWCONF* kwconf);
void kwconf_load_default_by_vendor(KWCONF* kwconf, const char* vendor,
                                   KW_PRODUCT_TYPES product_type);

/* ---- Loading; results 0, 100, 102, 108 (and -1 for a NULL record) ---- */
int kwconf_load(KWCONF* kwconf, const char* ver_filename, const char* filename);
int kwconf_load_by_product(KWCONF* kwconf, const char* ver_filename, const char* filename,
                           KW_PRODUCT_TYPES product_type, const char* vendor);
int kwconf_load_without_default(KWCONF* kwconf, const char* ver_filename, const char* filename);
int kwconf_real_load(KWCONF* kwconf, const char* ver_filename, const char* filename);
/* Device path ("/dev/ttyS0" or "/dev/ttyS1") of the serial port with function `dev`;
 * dev_node holds at least 11 characters. -1 when no port has that function. */
int kwconf_get_device_node(KWCONF* kwconf, int dev, char* dev_node);

/* ---- Writing ---- */
/* 0 when written, 101 otherwise. The record is checked, time-stamped and its live audio device
 * recomputed whether or not the file could be written. */
int kwconf_save(KWCONF* kwconf, const char* filename);
int kwconf_save_cam(xmlNodePtr parent, const KWCONF* kwconf);
int kwconf_save_dio(xmlNodePtr parent, const KWCONF* kwconf, int is_local_user);
int kwconf_save_audio(xmlNodePtr parent, KWCONF* kwconf);
void kwconf_dioitem2string(char* str, const int* item);

/* ---- Check ---- */
/* 108 when anything was repaired, else 0; sets the module error code. */
int kwconf_check(KWCONF* conf, int camera_count);

#ifdef __cplusplus
}
#endif

#endif /* KWCONF_H */
