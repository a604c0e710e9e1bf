/* Halorim host interface: general host services reached through HostGlobal.
 *
 * Threads: the services may be called from the host's main (interface) thread only.
 */
#ifndef HALORIM_HOST_SERVICES_H
#define HALORIM_HOST_SERVICES_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_SERVICE_MESSAGES "Info Messages"
#define HOST_SERVICE_DISPLAY_INFO "Host Display Info"

/* "Info Messages": two-line messages shown to the user. Each function takes the first and the
 * second line (borrowed, NUL-terminated; the second may be empty) and returns when the user
 * has seen the message. */
typedef struct MessageServices {
    void(HALORIM_ABI *info)(const char *line1, const char *line2); /* informational */
    void(HALORIM_ABI *error)(const char *line1, const char *line2); /* error */
    void(HALORIM_ABI *warning)(const char *line1, const char *line2); /* not used by Halorim */
} MessageServices;

/* "Host Display Info": handles of the host's user interface. Owned by the host.
 * Each field is pointer-sized; Halorim reads only `window`. */
typedef struct HostDisplayInfo {
    void *instance; /* the host program's module handle (HINSTANCE on Windows) */
    void *window; /* the host's main window (HWND on Windows); owner of modal dialogs */
    void *display; /* the host's display connection, where it has one; else null */
} HostDisplayInfo;

#if HALORIM_ABI_32BIT
HALORIM_STATIC_ASSERT(offsetof(HostDisplayInfo, window) == 4, "display info: window is the second field");
#endif

#ifdef __cplusplus
}
#endif

#endif
