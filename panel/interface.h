// The "ShaderInterface" server: the modal options panel of one surface's settings.
#pragma once

#include "host/module.h"

namespace halorim {

// local: the RimSettings to edit. Returns 0 when the panel ran (or none could be made),
// 2 when "Info Messages" or "LWPanelServices" is missing.
ActivationResult HALORIM_ABI interfaceActivate(int32_t version, HostGlobal global, void *local,
                                               void *serverData);

} // namespace halorim
