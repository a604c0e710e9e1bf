// The "ShaderInterface" server: the modal options panel of one surface's settings.
#pragma once

#include "host/module.h"
#include "host/shader.h"

namespace halorim {

// The "ShaderInterface" activation (its contract: host/shader.h). local is the instance, which
// is the surface's RimSettings.
ActivationResult HALORIM_ABI interfaceActivate(int32_t version, HostGlobal global, void *local, void *serverData);

} // namespace halorim
