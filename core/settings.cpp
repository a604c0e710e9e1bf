#include "core/settings.h"

#include <cmath>
#include <type_traits>

#include "noise/shaping.h"

namespace halorim {

namespace {

// Below the range, or NaN, gives the low end.
double clampTo(double v, double low, double high) {
    // NaN fails every comparison, so the negated test catches it; v < low would let it through.
    if (!(v >= low))
        return low;
    return v > high ? high : v;
}

int32_t clampTo(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

} // namespace

NoiseScale noiseScaleOf(const std::array<double, 3> &size) {
    NoiseScale scale;
    for (size_t i = 0; i < 3; ++i) {
        int exponent = 0;
        const double s = size[i];
        // Normal operands only, so a host running with denormals flushed treats both forms alike.
        if (!std::isnormal(s) || std::fabs(std::frexp(s, &exponent)) != 0.5 || !std::isnormal(1.0 / s))
            return {false, {}};
        scale.inverse[i] = 1.0 / s; // exact: a power of two's reciprocal
    }
    return scale;
}

RimSettings &RimSettings::operator=(const RimSettings &source) {
    copySettings(source);
    return *this;
}

void RimSettings::copySettings(const RimSettings &source) {
    visitSettingRows(
        [](const SettingRow &row, auto &to, const auto &from) {
            // `controls` has no row, so the walk never reaches it.
            if (row.kind != SettingKind::Version)
                to = from;
        },
        *this, source);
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
    derived.lineScale = noiseScaleOf(lineSize);
    derived.fallScale = noiseScaleOf(fallSize);
}

void RimSettings::clampSettings() {
    visitSettingRows(
        [](const SettingRow &row, auto &number) {
            using Number = std::remove_reference_t<decltype(number)>;
            // The lambda is also instantiated for uint8_t, which matches neither branch and stays
            // as it is.
            if constexpr (std::is_same_v<Number, double>) {
                if (row.kind == SettingKind::Fraction)
                    number = clampTo(number, row.low, row.high);
            } else if constexpr (std::is_same_v<Number, int32_t>) {
                if (row.kind == SettingKind::Flag)
                    number = clampTo(number, static_cast<int32_t>(row.low), static_cast<int32_t>(row.high));
            }
        },
        *this);
    // Must follow the walk, or the constants would keep unbounded values.
    updateDerived();
}

} // namespace halorim
