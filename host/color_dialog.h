/* Halorim host interface: the colour chooser record.
 *
 * On Windows the module passes this record to the system's ChooseColorA (comdlg32); its layout
 * is that function's: 36 bytes on the 32-bit target. Elsewhere there is no system dialog, so a
 * host may offer the same call as the service "Color Dialog" (COLOR_DIALOG_SERVICE_NAME); a host
 * without it makes every colour choice count as cancelled.
 *
 * Colours are 32-bit values: red in the low byte, then green, then blue, high byte 0.
 * Threads: interface thread only; the dialog is modal.
 */
#ifndef HALORIM_HOST_COLOR_DIALOG_H
#define HALORIM_HOST_COLOR_DIALOG_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COLOR_DIALOG_SERVICE_NAME "Color Dialog"

enum {
    COLOR_DIALOG_RECORD_SIZE_32 = 36, /* lStructSize on the 32-bit target */
    COLOR_DIALOG_RGBINIT = 0x1, /* start at rgbResult */
    COLOR_DIALOG_FULLOPEN = 0x2, /* show the custom-colour part open */
    COLOR_DIALOG_CUSTOM_COLORS = 16, /* entries of customColors */
    COLOR_DIALOG_OK = 1 /* the only result that means the user chose OK */
};

typedef struct ColorDialogRecord {
    uint32_t structSize; /* sizeof(ColorDialogRecord) */
    void *ownerWindow; /* window the dialog is modal over, or null */
    void *instance; /* null: no dialog template */
    uint32_t rgbResult; /* initial colour in, chosen colour out */
    uint32_t *customColors; /* 16 colours, read and written back by the dialog; borrowed */
    uint32_t flags; /* COLOR_DIALOG_* */
    intptr_t customData; /* not set */
    void *hook; /* not set */
    const char *templateName; /* not set */
} ColorDialogRecord;

/* "Color Dialog": the non-Windows stand-in for ChooseColorA. [interface-thread]
 * Shows the dialog for *record (borrowed); returns COLOR_DIALOG_OK when the user chose a
 * colour, which is then in rgbResult; any other value leaves rgbResult to be ignored. */
typedef struct ColorDialogServices {
    int32_t(HALORIM_ABI *chooseColor)(ColorDialogRecord *record);
} ColorDialogServices;

#if HALORIM_ABI_32BIT
HALORIM_STATIC_ASSERT(sizeof(ColorDialogRecord) == COLOR_DIALOG_RECORD_SIZE_32, "colour record is 36 bytes");
HALORIM_STATIC_ASSERT(offsetof(ColorDialogRecord, ownerWindow) == 4, "ownerWindow at 4");
HALORIM_STATIC_ASSERT(offsetof(ColorDialogRecord, instance) == 8, "instance at 8");
HALORIM_STATIC_ASSERT(offsetof(ColorDialogRecord, rgbResult) == 12, "rgbResult at 12");
HALORIM_STATIC_ASSERT(offsetof(ColorDialogRecord, customColors) == 16, "customColors at 16");
HALORIM_STATIC_ASSERT(offsetof(ColorDialogRecord, flags) == 20, "flags at 20");
HALORIM_STATIC_ASSERT(offsetof(ColorDialogRecord, customData) == 24, "customData at 24");
HALORIM_STATIC_ASSERT(offsetof(ColorDialogRecord, hook) == 28, "hook at 28");
HALORIM_STATIC_ASSERT(offsetof(ColorDialogRecord, templateName) == 32, "templateName at 32");
#endif

#ifdef __cplusplus
}
#endif

#endif
