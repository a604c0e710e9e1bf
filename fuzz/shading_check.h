// The rule every evaluation must keep, whatever the settings and the sample hold: a sample in
// the band or the fall-off zone comes back with each enabled channel in 0..1 (no NaN) and every
// other field bit-identical; a sample in neither zone comes back bit-identical. The settings are
// never written. Shared by the fuzzers that evaluate.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <type_traits>

#include "core/shading.h"
#include "fuzz/fuzz_input.h"

namespace halorim::fuzz {

// Zone membership computed here on its own, from the band's definition: the test cosine (a
// negative or NaN cosine counts as 0) within start..start+width, or past it by at most falloff.
inline bool inAZone(const RimSettings &s, double cosine) {
    const double k = cosine < 0.0 || std::isnan(cosine) ? 0.0 : cosine;
    const double inner = s.start + s.width;
    if (s.start <= k && k <= inner)
        return true;
    return s.falloff > 0.0 && inner < k && k <= inner + s.falloff;
}

inline bool sameArray(const double *a, const double *b, int n) {
    for (int i = 0; i < n; ++i)
        if (!sameBits(a[i], b[i]))
            return false;
    return true;
}

inline bool sameSample(const ShadingSample &a, const ShadingSample &b) {
    bool same = sameArray(a.spot, b.spot, 2) && sameArray(a.worldPos, b.worldPos, 3) &&
                sameArray(a.normal, b.normal, 3) && sameArray(a.objectPos, b.objectPos, 3) &&
                sameBits(a.cosine, b.cosine) && sameArray(a.color, b.color, 3) && a.hostData == b.hostData;
    for (const SampleField field : kScalarSampleFields)
        same = same && sameBits(a.*field, b.*field);
    return same;
}

inline bool unit(double v) { return v >= 0.0 && v <= 1.0; }

// The settings' values as bits, `controls` included, to show that evaluation wrote none.
inline std::array<uint64_t, kBlockNumbers + 1> settingsBits(const RimSettings &s) {
    std::array<uint64_t, kBlockNumbers + 1> b{};
    std::size_t i = 0;
    b[i++] = std::bit_cast<uint64_t>(s.controls);
    visitSettingRows(
        [&](const SettingRow &, const auto &number) {
            using Number = std::remove_cvref_t<decltype(number)>;
            if constexpr (std::is_same_v<Number, double>)
                b[i++] = std::bit_cast<uint64_t>(number);
            else
                b[i++] = static_cast<uint32_t>(number);
        },
        s);
    return b;
}

// Evaluates `before` with `s` and aborts on any break of the rule; returns the shaded sample.
inline ShadingSample checkedEvaluate(const RimSettings &s, const ShadingSample &before) {
    const auto settingsBefore = settingsBits(s);
    ShadingSample after = before;
    evaluate(s, after);
    if (settingsBits(s) != settingsBefore)
        fail("evaluate changed the settings");

    if (!inAZone(s, before.cosine)) {
        if (!sameSample(after, before))
            fail("a sample outside both zones changed");
        return after;
    }

    // Everything but the channel fields is the host's or is only read.
    ShadingSample rest = after;
    for (int i = 0; i < 3; ++i)
        rest.color[i] = before.color[i];
    for (const SampleField field : kScalarSampleFields)
        rest.*field = before.*field;
    if (!sameSample(rest, before))
        fail("evaluate wrote a field that is no channel");

    const bool colorOn = s.channels[static_cast<int>(Channel::Color)] != 0;
    for (int i = 0; i < 3; ++i) {
        if (colorOn ? !unit(after.color[i]) : !sameBits(after.color[i], before.color[i]))
            fail(colorOn ? "an enabled colour component left 0..1" : "a disabled colour component changed");
    }
    for (const ChannelRow &c : kChannels) {
        if (!c.field)
            continue; // Color, checked above
        const bool on = s.channels[static_cast<int>(c.channel)] != 0;
        if (on ? !unit(after.*c.field) : !sameBits(after.*c.field, before.*c.field))
            fail(on ? "an enabled channel left 0..1" : "a disabled channel changed");
    }
    return after;
}

} // namespace halorim::fuzz
