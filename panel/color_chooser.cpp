// Away from Windows there is no system colour dialog: the host may offer one as "Color Dialog".
// A host without it makes every choice count as cancelled.
#include "panel/color_chooser.h"

#include "panel/controls.h"

namespace halorim {

int32_t runColorDialog(ColorDialogRecord &record) {
    auto *dialog = static_cast<const ColorDialogServices *>(lookupService(COLOR_DIALOG_SERVICE_NAME));
    if (!dialog || !dialog->chooseColor)
        return 0;
    return dialog->chooseColor(&record);
}

} // namespace halorim
