// The name both of the module's servers ("ShaderHandler" and "ShaderInterface") go by: the
// module registers under it and a host asks for it, and the host's object files name a
// surface's Halorim blocks by it.
#pragma once

namespace halorim {

inline constexpr const char *kServerName = "Halorim";

} // namespace halorim
