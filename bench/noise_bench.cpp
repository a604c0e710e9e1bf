// ns per call of our noise functions beside two peers on the same points: stb_perlin_noise3 (the
// baseline of the ratios) and libnoise's Perlin module with one and with eight octaves.
#include <array>
#include <cstddef>

#include <benchmark/benchmark.h>
#include <libnoise/noise.h>

#define STB_PERLIN_IMPLEMENTATION
#include <stb/stb_perlin.h>

#include "bench/ratio_reporter.h"
#include "noise/fractal.h"
#include "noise/lattice.h"
#include "noise/random.h"
#include "noise/sparse.h"

namespace {

// A fixed spread of points over several lattice periods, the same for every benchmark.
constexpr std::size_t kPoints = 4096;
struct Point {
    double x, y, z;
};
const std::array<Point, kPoints> &points() {
    static const std::array<Point, kPoints> pts = [] {
        std::array<Point, kPoints> p{};
        halorim::NoiseRandom rng(2024);
        for (Point &q : p) q = {rng.unit() * 600 - 300, rng.unit() * 600 - 300, rng.unit() * 600 - 300};
        return p;
    }();
    return pts;
}

template <class Noise>
void runOverPoints(benchmark::State &state, Noise noise) {
    const auto &pts = points();
    std::size_t i = 0;
    for (auto _ : state) {
        const Point &p = pts[i];
        benchmark::DoNotOptimize(noise(p.x, p.y, p.z));
        i = (i + 1) % kPoints;
    }
}

void BM_stb_perlin_noise3(benchmark::State &state) {
    runOverPoints(state, [](double x, double y, double z) {
        return stb_perlin_noise3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0, 0, 0);
    });
}

void libnoisePerlin(benchmark::State &state, int octaves) {
    noise::module::Perlin perlin;
    perlin.SetOctaveCount(octaves);
    runOverPoints(state, [&](double x, double y, double z) { return perlin.GetValue(x, y, z); });
}
void BM_libnoise_Perlin_1_octave(benchmark::State &state) { libnoisePerlin(state, 1); }
void BM_libnoise_Perlin_8_octaves(benchmark::State &state) { libnoisePerlin(state, 8); }

void BM_valueNoise(benchmark::State &state) { runOverPoints(state, halorim::valueNoise); }
void BM_gradientNoise(benchmark::State &state) { runOverPoints(state, halorim::gradientNoise); }
void BM_compositeNoise(benchmark::State &state) { runOverPoints(state, halorim::compositeNoise); }
void BM_sparseConvolutionNoise(benchmark::State &state) { runOverPoints(state, halorim::sparseConvolutionNoise); }
// H 1 with lacunarity 2 halves each octave's weight, like libnoise's default persistence 0.5.
void BM_fbm_8_octaves(benchmark::State &state) {
    runOverPoints(state, [](double x, double y, double z) { return halorim::fbm(x, y, z, 1, 2, 8); });
}

} // namespace

BENCHMARK(BM_stb_perlin_noise3);
BENCHMARK(BM_libnoise_Perlin_1_octave);
BENCHMARK(BM_libnoise_Perlin_8_octaves);
BENCHMARK(BM_valueNoise);
BENCHMARK(BM_gradientNoise);
BENCHMARK(BM_compositeNoise);
BENCHMARK(BM_sparseConvolutionNoise);
BENCHMARK(BM_fbm_8_octaves);

int main(int argc, char **argv) { return halorim::runWithRatios(argc, argv, "BM_stb_perlin_noise3"); }
