/* The remote configuration handlers: the all-configuration document (the reply to
 * "config=all") and the application of a posted configuration document to the record.
 *
 * Contract:
 * - rmapi_allconf_get builds the document from a copy of rsconf->kwcnf (the record is never
 *   changed), the user file and the alarm file (parsed without lock; a missing or malformed one
 *   leaves its section empty), writes it to `filename` and returns 0 in every case.
 * - Secrets leave the recorder only as RMAPI_PASSWORD_PLACEHOLDER: user passwords (also empty
 *   ones), the file-sharing password, and the e-mail and FTP passwords of the alarm section. The
 *   DDNS password is not written at all.
 * - rmapi_rsconf_set(type 100) reads the document at `filename` through xml_conf_read and applies
 *   the sections that are direct children of the root (cam, dido/di/do, split_setup,
 *   screen_setup, language, timestamp, rmapi, samba, watchdog, audio) to rsconf->kwcnf, then runs
 *   the check. A file-sharing password equal to the placeholder keeps the stored password. 0 when
 *   applied and the check repaired nothing; -1 for an unreadable document (record unchanged,
 *   module error code 100 or 102) or a record the check repaired (record holds the repaired
 *   values, module error code 108): callers that must not half-change their configuration pass
 *   a copy and keep it only on 0. Types 101 and 102 return 0 and change nothing; any other -1.
 * - No locks and no state: one caller at a time (the module error code is shared).
 */
#ifndef RMAPI_CONF_H
#define RMAPI_CONF_H

#include "recorder/config/kwconf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The recorder's user and alarm files (fixed recorder names: resolve them with nvr_root_path). */
#define KWUSER_FILE "/env/kwuser.xml"
#define KWALARM_FILE "/env/kwalarm.xml"

/* What the document carries instead of a stored password. */
#define RMAPI_PASSWORD_PLACEHOLDER "wexo3ta8bupl6mhy2dfa"

/* Types of rmapi_rsconf_set: the recorder section is applied; the user and alarm sections are
 * accepted and left to the caller. */
enum { RMAPI_RSCONF_DVR = 100, RMAPI_RSCONF_USER = 101, RMAPI_RSCONF_ALARM = 102 };

typedef struct {
    int modify;
    int data[6];
} RMAPI_SYSTIME;

typedef struct {
    char ip[21];
    char netmask[21];
    char gateway[21];
    char dns[21];
} KWSTATUS_NET;

/* The recorder's current network state, filled by the caller. */
typedef struct {
    KWSTATUS_NET cur_net;
} KWSTATUS;

typedef struct {
    RMAPI_SYSTIME systime; /* the caller's date-time block; not used by the handlers */
    KWCONF kwcnf;
    KWSTATUS kwstatus;
} RMAPI_RSCONF;

int rmapi_allconf_get(RMAPI_RSCONF* rsconf, const char* filename, char* user_path,
                      char* alarm_path);
int rmapi_rsconf_set(RMAPI_RSCONF* rsconf, const char* filename, int type);

/* Appends the recorder section's children to `node` from rsconf (internal step of
 * rmapi_allconf_get; the audio writer updates rsconf->kwcnf.audio.live_audio_device, so
 * rmapi_allconf_get hands it a copy). */
void dvr_conf_write(xmlNodePtr node, RMAPI_RSCONF* rsconf);

#ifdef __cplusplus
}
#endif

#endif /* RMAPI_CONF_H */
