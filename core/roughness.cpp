#include "core/roughness.h"

#include <cmath>

#include "noise/lattice.h"
#include "noise/shaping.h"

namespace halorim {

double noiseValue(const std::array<double, 3> &size, const NoiseScale &scale, double level,
                  const double (&objectPos)[3]) {
    // The division sits at the head of the sample's one dependent chain; the multiplication is
    // the same bits sooner.
    double q[3];
    for (size_t i = 0; i < 3; ++i)
        q[i] = scale.exact ? objectPos[i] * scale.inverse[i] : objectPos[i] / size[i];
    double n = std::fabs(compositeNoise(q[0], q[1], q[2]));
    if (level != 0.0)
        n = clamp(n + level, 0.0, 1.0);
    return n;
}

double lineStrength(const RimSettings &settings, const ShadingSample &sample) {
    const double n = noiseValue(settings.lineSize, settings.derived.lineScale, settings.lineLevel, sample.objectPos);
    return clamp(gainWithExponent(settings.lineContrast, settings.derived.lineExponent, n), 0.0, 1.0);
}

FalloffStrength falloffStrength(const RimSettings &settings, const ShadingSample &sample, double fade) {
    double n = noiseValue(settings.fallSize, settings.derived.fallScale, settings.fallLevel, sample.objectPos);
    double a = 1.0;
    if (settings.gradiate != 0) {
        if (settings.lineRoughness != 0) {
            // The fade stays a factor of its own and multiplies the plain noise strength.
            a = fade;
        } else {
            // Fold the fade into the noise: the parabola 1 - K^2 lets the noise add most in the
            // middle of the zone and nothing at its limits, where n is the fade itself.
            const double K = (fade - 0.5) * 2.0;
            n = clamp(fade + n * (1.0 - K * K), 0.0, 1.0);
        }
    }
    return {a, clamp(gainWithExponent(settings.fallContrast, settings.derived.fallExponent, n), 0.0, 1.0)};
}

} // namespace halorim
