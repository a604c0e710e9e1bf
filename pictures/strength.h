// The strength the loaded module applies, measured as a host would see it: evaluate is called
// with a white edge colour blended into the colour channel only, over a black colour, so the
// colour it writes back is the blend weight itself (band weight in the band, fall-off weight
// past it, 0 outside both).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "hostkit/settings_names.h"
#include "host/shader.h"

namespace pictures {

// The zone limits of one set of settings, as the module holds them (a binary block carries
// singles, so 0.35 arrives as the nearest single).
struct ZoneLimits {
    double start = 0, inner = 0, outer = 0; // band [start, inner], fall-off (inner, outer]
    double falloff = 0, dissolve = 0;
    bool lineRoughness = false, fallRoughness = false;
    bool hasFalloff() const { return falloff > 0; }
};

struct StrengthRow {
    double cosine = 0;
    double angle = 0; // degrees from the silhouette: asin(cosine)
    double plain = 0; // the same settings with both roughness options off
    // Over the seeded object-space positions (all equal to `plain` with roughness off).
    double min = 0, p10 = 0, median = 0, p90 = 0, max = 0;
};

struct StrengthCurve {
    std::string label;
    ZoneLimits limits;
    std::vector<StrengthRow> rows; // increasing cosine
    int positions = 1; // object-space positions behind each spread
    // Drawn in this colour (the edge colour, as the studio's plot follows it) in place of the
    // chart's palette; a colour too light to read on the chart is darkened.
    std::optional<std::array<uint8_t, 3>> colour;
    bool rough() const { return limits.lineRoughness || limits.fallRoughness; }
};

// A step this close to a zone limit's row is left out: the limit's row stands for it.
inline constexpr double kSameCosine = 1e-6;

struct SamplingOptions {
    int steps = 400; // steps + 1 evenly spaced points over the axis, plus the zone limits' rows
    int positions = 256; // seeded object-space positions for the spread
    bool overAngle = false; // steps even in angle from the silhouette instead of in cosine
};

// Samples `settings` through the module's evaluate. The steps run over cosine 0..1 (or angle
// 0..90 degrees); each zone limit as the module holds it (a single) and the nearest cosine
// outside the band and the fall-off zone are added so the inclusive limits show in the numbers,
// and a step within kSameCosine of one of those is dropped.
// nullopt and one line when the module makes no instance.
std::optional<StrengthCurve> sampleStrength(const HandlerTable &table, const hostkit::SettingsNumbers &settings,
                                            const SamplingOptions &options, std::string label, std::string &error);

// The curves as CSV, one row per curve and sample, with a header line.
std::string strengthCsv(const std::vector<StrengthCurve> &curves);

} // namespace pictures
