// Roughness: lattice noise over object space breaks up the strength of the edge effect.
//
// Each group (line: the band; fall-off: the zone past it) samples compositeNoise at the sample's
// objectPos divided per axis by the group's size, takes its magnitude, adds the group's level
// (clamped into 0..1 when the level is not 0) and shapes it with gain() of the group's contrast.
//
// Every strength returned lies in 0..1, whatever the settings or the sample hold: a size of 0
// or a position far off the lattice gives a quotient the noise reads as defined (NaN and
// infinities as lattice coordinate 0, huge values modulo the period), and the final clamps turn
// any NaN into 0. Each function calls compositeNoise exactly once and allocates nothing.
#pragma once

#include <array>

#include "core/settings.h"
#include "host/shader.h"

namespace halorim {

// |compositeNoise(P / size)|, plus `level` clamped into 0..1 when level is not 0; `scale` is
// noiseScaleOf(size), which may give the quotients by multiplication.
double noiseValue(const std::array<double, 3> &size, const NoiseScale &scale, double level,
                  const double (&objectPos)[3]);

// Band strength s1 with line roughness on.
double lineStrength(const RimSettings &settings, const ShadingSample &sample);

// Fall-off fade a and strength b with fall-off roughness on; `fade` is the plain linear fade
// 1 - (k - inner) / falloff of the sample's test cosine k.
struct FalloffStrength {
    double fade;
    double strength;
};
FalloffStrength falloffStrength(const RimSettings &settings, const ShadingSample &sample, double fade);

} // namespace halorim
