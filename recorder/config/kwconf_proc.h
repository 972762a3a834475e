/* Recorder resource queries: the language, PTZ and RAID lists, the camera count,
 * the memory figures and the limits derived from them.
 *
 * Contract: the fixed files ("/opt/qm/etc/kpl2/...", "/env/model", "/proc/meminfo") resolve
 * under the root prefix ($NVR_ROOT). The cached queries (lists, camera count, playback limit)
 * fill process-wide caches on their first successful call and never refresh them; the
 * _by_name readers read afresh into the caller's list. The caches are unprotected process
 * globals: use these functions from one thread at a time. Lists returned by the cached getters
 * belong to the library; do not free or change them.
 */
#ifndef KWCONF_PROC_H
#define KWCONF_PROC_H

#ifdef __cplusplus
extern "C" {
#endif

#define KWCONF_LANGUAGE_MAX 16
#define KWCONF_PTZ_MAX 17
#define KWCONF_RAID_MAX 16

typedef struct {
    char name[32];
    char code[8];
    char locale[8];
    char charset[16];
} LANGUAGE_ITEM;

typedef struct {
    int count; /* 0..16 */
    LANGUAGE_ITEM lang[KWCONF_LANGUAGE_MAX];
} LANGUAGE_LIST;

typedef struct {
    char name[128];
} PTZ_ITEM;

typedef struct {
    int count; /* 0..17 */
    PTZ_ITEM ptz[KWCONF_PTZ_MAX];
} PTZ_LIST;

typedef struct {
    char name[128];
} RAID_ITEM;

typedef struct {
    int count; /* 0..16 */
    RAID_ITEM raid[KWCONF_RAID_MAX];
} RAID_LIST;

#define KWCONF_LANGUAGE_FILE "/opt/qm/etc/kpl2/language.xml"
#define KWCONF_PTZ_FILE "/opt/qm/etc/kpl2/ptz.xml"
#define KWCONF_RAID_FILE "/opt/qm/etc/kpl2/raid.xml"
#define KWCONF_MODEL_FILE "/env/model"
#define KWCONF_PLAYBACK_COUNT_FILE "/opt/qm/etc/kpl2/playback_count"
#define KWCONF_MEMINFO_FILE "/proc/meminfo"

/* Cached lists, read on first use; NULL only when the list cannot be allocated. */
LANGUAGE_LIST* dvr_proc_language_list_get(void);
PTZ_LIST* dvr_proc_ptz_list_get(void);
RAID_LIST* dvr_proc_raid_list_get(void);

/* Uncached readers of a given file (used as given, not resolved under the root prefix). */
int dvr_proc_language_list_get_by_name(char* filename, LANGUAGE_LIST* langlist);
int dvr_proc_ptz_list_get_by_name(char* filename, PTZ_LIST* ptz_list);
int dvr_proc_raid_list_get_by_name(char* filename, RAID_LIST* raid_list);

/* Number of cameras ("/env/model"; 4 when the file is missing). */
int dvr_proc_camera_count_get(void);
/* 0 and the requested values in kB; -1 when the memory file cannot be opened. */
int dvr_proc_memory_get(int* total_mem, int* free_mem);
/* How many channels may play back at once. */
int dvr_proc_playback_max_play_count(void);
/* How many remote clients may connect at once. */
int dvr_proc_remote_client_max_count_get(void);
/* Prints the process's CPU times; 0, or -1 when they cannot be read. */
int dvr_proc_cpu_time_usage_display(void);
/* Forgets the cached lists, camera count and playback limit: a caller that rewrites the files
 * under the root prefix (or changes the prefix) calls it before the next query. */
void dvr_proc_cache_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* KWCONF_PROC_H */
