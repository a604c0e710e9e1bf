// The noise calls every noise figure is taken of, by name, in one table shared by the timing
// benchmarks (noise_bench) and the instruction counts (bench_instructions): the peers, ours, and
// the plain formulas ours replaced (tests/noise/reference_noise.cpp) for before/after in one run.
// The including file defines STB_PERLIN_IMPLEMENTATION before including this once.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <libnoise/noise.h>
#include <stb/stb_perlin.h>

#include "noise/fractal.h"
#include "noise/lattice.h"
#include "noise/random.h"
#include "noise/sparse.h"
#include "tests/noise/reference_noise.h"

namespace halorim::bench {

// A fixed spread of points over several lattice periods, the same for every case.
constexpr std::size_t kPoints = 4096;
struct Point {
    double x, y, z;
};
inline const std::array<Point, kPoints> &points() {
    static const std::array<Point, kPoints> pts = [] {
        std::array<Point, kPoints> p{};
        NoiseRandom rng(2024);
        for (Point &q : p)
            q = {rng.unit() * 600 - 300, rng.unit() * 600 - 300, rng.unit() * 600 - 300};
        return p;
    }();
    return pts;
}

using NoiseFunction = double (*)(double, double, double);
struct NoiseCase {
    const char *name;
    NoiseFunction noise;
};

// libnoise's Perlin module, set up once per octave count (GetValue only reads it).
inline double libnoisePerlin(double x, double y, double z, int octaves) {
    static const noise::module::Perlin one = [] {
        noise::module::Perlin p;
        p.SetOctaveCount(1);
        return p;
    }();
    static const noise::module::Perlin eight = [] {
        noise::module::Perlin p;
        p.SetOctaveCount(8);
        return p;
    }();
    return (octaves == 1 ? one : eight).GetValue(x, y, z);
}

inline const std::vector<NoiseCase> &noiseCases() {
    static const std::vector<NoiseCase> cases = {
        {"stb_perlin_noise3",
         [](double x, double y, double z) {
             return static_cast<double>(
                 stb_perlin_noise3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0, 0, 0));
         }},
        {"stb_perlin_fbm_noise3_8_octaves",
         [](double x, double y, double z) {
             return static_cast<double>(stb_perlin_fbm_noise3(static_cast<float>(x), static_cast<float>(y),
                                                              static_cast<float>(z), 2.0f, 0.5f, 8));
         }},
        {"libnoise_Perlin_1_octave", [](double x, double y, double z) { return libnoisePerlin(x, y, z, 1); }},
        {"libnoise_Perlin_8_octaves", [](double x, double y, double z) { return libnoisePerlin(x, y, z, 8); }},
        {"valueNoise", valueNoise},
        // The two-lane path valueNoise takes in the Windows build and without AVX2.
        {"valueNoise_two_lanes", valueNoiseTwoLanes},
        {"gradientNoise", gradientNoise},
        {"compositeNoise", compositeNoise},
        // The two-lane paths compositeNoise takes in the Windows build and without AVX2: with
        // SSE4.1's floor split (nearly every such processor), and with SSE2 alone.
        {"compositeNoise_two_lanes_floor", compositeNoiseTwoLanesFloor},
        {"compositeNoise_two_lanes", compositeNoiseTwoLanes},
        {"sparseConvolutionNoise", sparseConvolutionNoise},
        // Fractal sums at 8 octaves; H 1 with lacunarity 2 halves each octave's weight, like
        // stb's gain 0.5 and libnoise's default persistence 0.5.
        {"fbm_8_octaves", [](double x, double y, double z) { return fbm(x, y, z, 1, 2, 8); }},
        {"multifractal_8_octaves", [](double x, double y, double z) { return multifractal(x, y, z, 1, 2, 8, 1.0); }},
        {"heteroTerrain_8_octaves", [](double x, double y, double z) { return heteroTerrain(x, y, z, 1, 2, 8, 0.5); }},
        {"hybridMultifractal_8_octaves",
         [](double x, double y, double z) { return hybridMultifractal(x, y, z, 1, 2, 8, 0.7); }},
        {"ridgedMultifractal_8_octaves",
         [](double x, double y, double z) { return ridgedMultifractal(x, y, z, 1, 2, 8, 1.0, 2.0); }},
        {"plain_valueNoise", reference::valueNoise},
        {"plain_gradientNoise", reference::gradientNoise},
        {"plain_compositeNoise", reference::compositeNoise},
        {"plain_sparseConvolutionNoise", reference::sparseConvolutionNoise},
        {"plain_fbm_8_octaves", [](double x, double y, double z) { return reference::fbm(x, y, z, 1, 2, 8); }},
    };
    return cases;
}

} // namespace halorim::bench
