// The "ShaderHandler" server: its activation and the callbacks it hands the host.
#pragma once

#include "core/version.h"
#include "host/module.h"

namespace halorim {

// Fills the host's HandlerTable (version 1 or 2) and keeps the host's lookup and messages.
ActivationResult HALORIM_ABI handlerActivate(int32_t version, HostGlobal global, void *local, void *serverData);

inline constexpr const char *kDescription = HALORIM_NAMED;

} // namespace halorim
