/* Internal functions of the configuration library: the section readers (also applied by the
 * remote set handler to posted documents), the text codecs of the week schedule and motion grid,
 * the check's helpers, and hooks for tests. Not part of the library's public interface.
 */
#ifndef KWCONF_INTERNAL_H
#define KWCONF_INTERNAL_H

#include "recorder/config/kwconf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Section readers: apply one element to the record. */
void kwconf_parse_cam(KWCONF* kwconf, xmlNodePtr node);
void kwconf_parse_dido(KWCONF* kwconf, xmlNodePtr node);  /* dido, di or do */
void kwconf_parse_split(KWCONF* kwconf, xmlNodePtr node); /* split_setup */
void kwconf_parse_split_type(KWCONF* kwconf, xmlNodePtr node, int row);
void kwconf_parse_screen(KWCONF* kwconf, xmlNodePtr node); /* screen_setup */
void kwconf_parse_system(KWCONF* kwconf, xmlNodePtr node);
void kwconf_parse_rmapi(KWCONF* kwconf, xmlNodePtr node, int remote);
void kwconf_parse_samba(KWCONF* kwconf, xmlNodePtr node);
void kwconf_parse_watchdog(KWCONF* kwconf, xmlNodePtr node);
void kwconf_parse_timezone(KWCONF* kwconf, xmlNodePtr node);
void kwconf_parse_audio(KWCONF* kwconf, xmlNodePtr node);

/* Section writers shared by the configuration file and the remote all-configuration document;
 * each appends one element to `parent`. Values that index a table are guarded. */
void kwconf_save_tvout(xmlNodePtr parent, const KWCONF* kwconf);
void kwconf_save_comport(xmlNodePtr parent, const KWCONF* kwconf);
void kwconf_save_ddns(xmlNodePtr parent, const KWCONF* kwconf, int with_password);
void kwconf_save_rmapi(xmlNodePtr parent, const KWCONF* kwconf);
/* passwd NULL writes the stored share password, any other text is written instead of it. */
void kwconf_save_samba(xmlNodePtr parent, const KWCONF* kwconf, const char* passwd);
void kwconf_save_watchdog(xmlNodePtr parent, const KWCONF* kwconf);
void kwconf_save_timezone(xmlNodePtr parent, const KWCONF* kwconf);

/* Week schedule: 168 marks "*" 1, "X" 0, other 2; written "X" 0, "O" 2, "*" other. */
void kwconf_string2hour(const char* str, int hour[7][24]);
void kwconf_hour2string(char* str, const int hour[7][24]); /* str holds 169 */
/* Motion grid: 300 upper-case hexadecimal digits, high digit first. */
void kwconf_string2sensor(const char* str, unsigned char sensor[30][5]);
void kwconf_sensor2string(char* str, const unsigned char sensor[30][5]); /* str holds 301 */

/* Check helpers. */
typedef int (*qmEqualFunc)(void* list, int index, void* value);
int parameter_value_check(void* list, int count, void* value, qmEqualFunc equal);
int equal_by_int(void* list, int index, void* value);
int equal_by_float(void* list, int index, void* value);
int ip_address_check(const char* addr);

/* The built-in default of the file-sharing password: $NVR_SMB_DEFAULT_PASSWORD, else the first
 * line of <root>/opt/qm/etc/kpl2/smb_default_password, else "5826". */
#define KWCONF_SMB_PASSWORD_ENV "NVR_SMB_DEFAULT_PASSWORD"
#define KWCONF_SMB_PASSWORD_FILE "/opt/qm/etc/kpl2/smb_default_password"
void kwconf_default_smb_password(char* buf, int size);

/* Test hook (dvr_proc_cache_reset, the other one, is in kwconf_proc.h). Called by kwconf_save with
 * the temporary file's name after it was written and flushed, just before it is renamed over the
 * target; NULL by default. */
extern void (*kwconf_save_before_rename_hook)(const char* tmp_filename);

#ifdef __cplusplus
}
#endif

#endif /* KWCONF_INTERNAL_H */
