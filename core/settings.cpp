#include "core/settings.h"

#include <cmath>

#include "noise/shaping.h"

namespace halorim {

namespace {

double clampUnit(double v) {
    if (!(v >= 0.0)) // below 0, or NaN
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

int32_t clampFlag(int32_t v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

} // namespace

RimSettings &RimSettings::operator=(const RimSettings &source) {
    copySettings(source);
    return *this;
}

void RimSettings::copySettings(const RimSettings &source) {
    edgeColor = source.edgeColor;
    start = source.start;
    width = source.width;
    falloff = source.falloff;
    dissolve = source.dissolve;
    channels = source.channels;
    lineRoughness = source.lineRoughness;
    lineSize = source.lineSize;
    lineContrast = source.lineContrast;
    lineLevel = source.lineLevel;
    fallRoughness = source.fallRoughness;
    gradiate = source.gradiate;
    fallSize = source.fallSize;
    fallContrast = source.fallContrast;
    fallLevel = source.fallLevel;
    updateDerived();
}

void RimSettings::updateDerived() {
    // The same expressions evaluation used to compute per sample, so every result is unchanged.
    derived.keep = 1.0 - dissolve;
    derived.inner = start + width;
    derived.outer = derived.inner + falloff;
    for (int i = 0; i < 3; ++i)
        derived.edge[static_cast<size_t>(i)] = edgeColor[static_cast<size_t>(i)] / 255.0;
    derived.lineExponent = biasExponent(1.0 - lineContrast);
    derived.fallExponent = biasExponent(1.0 - fallContrast);
}

void RimSettings::clampSettings() {
    for (double *v : {&start, &width, &dissolve, &lineContrast, &lineLevel, &falloff, &fallContrast, &fallLevel})
        *v = clampUnit(*v);
    lineRoughness = clampFlag(lineRoughness);
    fallRoughness = clampFlag(fallRoughness);
    updateDerived();
}

} // namespace halorim
