// The evaluate paths every shading figure is taken of, by name, in one table shared by the
// timing benchmarks (shading_bench) and the instruction counts (bench_instructions): a sample's
// cosine and the settings it is shaded with, through the loaded module as a host calls it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "host/shader.h"
#include "noise/random.h"

namespace halorim::bench {

constexpr std::size_t kSamples = 4096;

// Samples spread over many noise cells, all with the given cosine; `seed` picks the spread.
inline std::array<ShadingSample, kSamples> samplesAt(double cosine, uint32_t seed = 77) {
    std::array<ShadingSample, kSamples> s{};
    NoiseRandom rng(seed);
    for (ShadingSample &x : s) {
        x.objectPos[0] = rng.unit() * 40 - 20;
        x.objectPos[1] = rng.unit() * 40 - 20;
        x.objectPos[2] = rng.unit() * 40 - 20;
        x.cosine = cosine;
        x.color[0] = x.color[1] = x.color[2] = 0.8;
        x.luminous = 0.1;
        x.diffuse = 0.8;
    }
    return s;
}

// Band 0..0.3, fall-off zone 0.3..0.7; colour and luminosity take the edge colour.
inline const char *const kCommonSettings = "edgeColor.r=255,edgeColor.g=96,width=0.3,falloff=0.4,channels.Luminosity=1";

struct ShadingCase {
    const char *name;
    double cosine;
    const char *settings; // added to kCommonSettings
};

inline const std::vector<ShadingCase> &shadingCases() {
    static const std::vector<ShadingCase> cases = {
        {"evaluate_outside_zones", 0.9, "lineRoughness=1,fallRoughness=1,lineContrast=0.7,fallContrast=0.3"},
        {"evaluate_band", 0.1, ""},
        {"evaluate_band_line_roughness_contrast_0.5", 0.1, "lineRoughness=1"},
        {"evaluate_band_line_roughness_contrast_0.7", 0.1, "lineRoughness=1,lineContrast=0.7"},
        {"evaluate_falloff_roughness_contrast_0.3", 0.5, "fallRoughness=1,fallContrast=0.3"},
    };
    return cases;
}

inline std::string settingsOf(const ShadingCase &c) {
    return std::string(kCommonSettings) + (c.settings[0] ? "," : "") + c.settings;
}

} // namespace halorim::bench
