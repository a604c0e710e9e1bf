// The settings block: how one surface's settings travel in the host's scene files.
#pragma once

#include "core/settings.h"
#include "host/shader.h"

namespace halorim {

// Writes the 28 numbers of the current layout.
void saveBlock(const RimSettings &settings, const SettingsStream &stream);
// Reads a block of the current or the old layout; any other block is left unread.
void loadBlock(RimSettings &settings, const SettingsStream &stream);

} // namespace halorim
