// ns per call of our noise functions beside the peers on the same points: stb_perlin_noise3 (the
// baseline of the ratios), stb_perlin_fbm_noise3 with 8 octaves (the baseline of the fractal
// sums' second ratio) and libnoise's Perlin module; the plain formulas ours replaced run too.
#include <string>

#include <benchmark/benchmark.h>

#define STB_PERLIN_IMPLEMENTATION
#include "bench/noise_cases.h"
#include "bench/ratio_reporter.h"

namespace {

void runOverPoints(benchmark::State &state, halorim::bench::NoiseFunction noise) {
    const auto &pts = halorim::bench::points();
    std::size_t i = 0;
    for (auto _ : state) {
        const halorim::bench::Point &p = pts[i];
        benchmark::DoNotOptimize(noise(p.x, p.y, p.z));
        i = (i + 1) % halorim::bench::kPoints;
    }
}

} // namespace

int main(int argc, char **argv) {
    for (const halorim::bench::NoiseCase &c : halorim::bench::noiseCases())
        benchmark::RegisterBenchmark((std::string("BM_") + c.name).c_str(), runOverPoints, c.noise);
    return halorim::runWithRatios(argc, argv, "BM_stb_perlin_noise3", "BM_stb_perlin_fbm_noise3_8_octaves");
}
