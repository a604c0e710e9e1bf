#include "persist/block.h"

namespace halorim {

// Placeholder until the settings block lands.
void saveBlock(const RimSettings &, const SettingsStream &) {}
void loadBlock(RimSettings &, const SettingsStream &) {}

} // namespace halorim
