// The colour chooser behind the edge-colour swatch: one modal dialog for a ColorDialogRecord.
#pragma once

#include <cstdint>

#include "host/color_dialog.h"

namespace halorim {
int32_t runColorDialog(ColorDialogRecord &record);
}
