#include "core/shading.h"

#include <cmath>
#include <utility>

#include "schema/channels.h"
#include "core/roughness.h"
#include "noise/shaping.h"

namespace halorim {

namespace {

// One zone's blend of the edge colour, with the edge components already divided by 255. The
// products that do not depend on the old value are formed once per sample, not once per channel.
struct Blend {
    double edgePart[3]; // weight * edge component
    double keep; // 1 - weight

    Blend(double weight, const std::array<double, 3> &edge)
        : edgePart{weight * edge[0], weight * edge[1], weight * edge[2]}, keep(1.0 - weight) {}

    double component(int i, double old) const { return clamp(edgePart[i] + keep * old, 0.0, 1.0); }
    // A scalar channel is pulled toward each edge component separately; every pull is clamped
    // before the mean, so an out-of-range old value never leaks through the average.
    double scalar(double old) const {
        const double r = component(0, old);
        const double g = component(1, old);
        const double b = component(2, old);
        return average3(r, g, b);
    }
};

// One row of kChannels, unrolled: its field is a constant, so the blend reads and writes it directly.
template <size_t I> void applyRow(const RimSettings &s, const Blend &blend, ShadingSample &sample) {
    constexpr ChannelRow c = kChannels[I];
    if (!s.channelOn(c.channel))
        return;
    if constexpr (c.field != nullptr)
        sample.*c.field = blend.scalar(sample.*c.field);
    else
        for (int i = 0; i < 3; ++i)
            sample.color[i] = blend.component(i, sample.color[i]);
}

template <size_t... I>
void applyRows(const RimSettings &s, const Blend &blend, ShadingSample &sample, std::index_sequence<I...>) {
    (applyRow<I>(s, blend, sample), ...);
}

void applyBlend(const RimSettings &s, double weight, ShadingSample &sample) {
    applyRows(s, Blend(weight, s.derived.edge), sample, std::make_index_sequence<kChannels.size()>());
}

} // namespace

void evaluate(const RimSettings &s, ShadingSample &sample) {
    // Test cosine: a surface turned away (or a NaN) counts as grazing; the sample keeps its own.
    double k = sample.cosine;
    if (k < 0.0 || std::isnan(k))
        k = 0.0;
    const double f = s.derived.keep;
    const double inner = s.derived.inner;

    // Band: both limits inclusive.
    if (s.start <= k && k <= inner) {
        const double s1 = s.lineRoughness != 0 ? lineStrength(s, sample) : 1.0;
        applyBlend(s, f * s1, sample);
        return;
    }

    // Fall-off zone: past the band (exclusive) up to its outer limit (inclusive).
    if (!(s.falloff > 0.0))
        return;
    const double outer = s.derived.outer;
    if (!(inner < k && k <= outer))
        return;
    // Rounding at the outer limit can push the fade a hair below 0; keep it a true fraction.
    const double fade = clamp(1.0 - (k - inner) / s.falloff, 0.0, 1.0);
    double a = fade;
    double b = 1.0;
    if (s.fallRoughness != 0) {
        const FalloffStrength r = falloffStrength(s, sample, fade);
        a = r.fade;
        b = r.strength;
    }
    applyBlend(s, f * a * b, sample);
}

} // namespace halorim
