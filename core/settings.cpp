#include "core/settings.h"

#include <cmath>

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
}

void RimSettings::clampSettings() {
    for (double *v : {&start, &width, &dissolve, &lineContrast, &lineLevel, &falloff, &fallContrast, &fallLevel})
        *v = clampUnit(*v);
    lineRoughness = clampFlag(lineRoughness);
    fallRoughness = clampFlag(fallRoughness);
}

} // namespace halorim
