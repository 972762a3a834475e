/* The configuration library's module-wide error code and its message table.
 *
 * Contract: one int for the whole library, 0 at start. Every loading, saving and checking function
 * of the library overwrites it with the value it returns (the reader with 100, 102 or 0, the check
 * with 108 or 0, the loaders and the saver with their results). The library is used from one
 * thread per program; the code is stored atomically only so that a stray second thread cannot
 * tear it. Texts returned by conf_strerror belong to the library; do not free them.
 */
#ifndef KWCONF_ERRNO_H
#define KWCONF_ERRNO_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KWCONF_ERR_READ = 100,   /* "file reading error" */
    KWCONF_ERR_WRITE = 101,  /* "file writing error" */
    KWCONF_ERR_HEAD = 102,   /* "xml head error" */
    KWCONF_ERR_RELOAD = 103, /* "xml reading error, reload last configuration" */
    KWCONF_ERR_PARSE = 104,  /* "xml parsed error" */
    KWCONF_ERR_REBOOT = 105, /* "reboot system failed" */
    KWCONF_ERR_USER = 106,   /* "user configuration error" */
    KWCONF_ERR_ALARM = 107,  /* "alarm configuration error" */
    KWCONF_ERR_DVR = 108,    /* "dvr configuration error" (the check repaired values) */
    KWCONF_ERR_CAMERA = 109, /* "camera format dismatched" */
    KWCONF_ERR_DIO = 110,    /* "dio format dismatched" */
    KWCONF_ERR_SYSTEM = 111, /* "system format dismatched" */
    KWCONF_ERR_AUDIO = 112,  /* "audio format dismatched" */
    KWCONF_ERR_SPLIT = 113,  /* "split format dismatched" */
    KWCONF_ERR_SCREEN = 114  /* "screen format dismatched" */
};

/* Sets the module error code. */
void conf_seterrno(int errid);
/* Returns the module error code. */
int conf_geterrno(void);
/* The text of the table for 100..114; the empty text for every other code. */
const char* conf_strerror(int errid);

#ifdef __cplusplus
}
#endif

#endif /* KWCONF_ERRNO_H */
