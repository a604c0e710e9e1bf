#include "core/shading.h"

namespace halorim {

// Placeholder until edge band shading lands: samples pass through unchanged.
void evaluate(const RimSettings &, ShadingSample &) {}

} // namespace halorim
