// Edge band shading: the per-sample work of the shader.
#pragma once

#include "core/settings.h"
#include "host/shader.h"

namespace halorim {

// Blends the edge colour into the enabled channels of `sample` where its cosine lies in the
// band or the fall-off zone. Allocates nothing, keeps nothing, never fails.
void evaluate(const RimSettings &settings, ShadingSample &sample);

} // namespace halorim
