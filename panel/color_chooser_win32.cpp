// runColorDialog on Windows: the system's common colour dialog, ChooseColorA from comdlg32.
// The record goes to ChooseColorA as it is, so its layout must be that function's structure.
#include "panel/color_chooser.h"

#include <windows.h>

#include <commdlg.h>

#include <cstddef>

static_assert(sizeof(ColorDialogRecord) == sizeof(CHOOSECOLORA));
static_assert(offsetof(ColorDialogRecord, structSize) == offsetof(CHOOSECOLORA, lStructSize));
static_assert(offsetof(ColorDialogRecord, ownerWindow) == offsetof(CHOOSECOLORA, hwndOwner));
static_assert(offsetof(ColorDialogRecord, instance) == offsetof(CHOOSECOLORA, hInstance));
static_assert(offsetof(ColorDialogRecord, rgbResult) == offsetof(CHOOSECOLORA, rgbResult));
static_assert(offsetof(ColorDialogRecord, customColors) == offsetof(CHOOSECOLORA, lpCustColors));
static_assert(offsetof(ColorDialogRecord, flags) == offsetof(CHOOSECOLORA, Flags));
static_assert(offsetof(ColorDialogRecord, customData) == offsetof(CHOOSECOLORA, lCustData));
static_assert(offsetof(ColorDialogRecord, hook) == offsetof(CHOOSECOLORA, lpfnHook));
static_assert(offsetof(ColorDialogRecord, templateName) == offsetof(CHOOSECOLORA, lpTemplateName));
static_assert(sizeof(uint32_t) == sizeof(COLORREF) && sizeof(uint32_t) == sizeof(DWORD));
static_assert(COLOR_DIALOG_RGBINIT == CC_RGBINIT && COLOR_DIALOG_FULLOPEN == CC_FULLOPEN);

namespace halorim {

int32_t runColorDialog(ColorDialogRecord &record) {
    // The dialog reads and writes all 16 custom colours: without them there is nothing to show.
    if (!record.customColors)
        return 0;
    // ChooseColorA's BOOL is passed on unchanged. Wine without a display returns -1, which is
    // not OK: callers compare with COLOR_DIALOG_OK.
    return static_cast<int32_t>(ChooseColorA(reinterpret_cast<CHOOSECOLORA *>(&record)));
}

} // namespace halorim
