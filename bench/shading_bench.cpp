// ns per evaluate call through the loaded module, as a host calls it (the handler table's
// evaluate slot with the instance and a sample), for each path a sample can take; the
// baseline is a sample outside both zones. compositeNoise alone shows what roughness adds.
#include <array>
#include <cstddef>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "noise/lattice.h"
#include "noise/random.h"
#include "bench/loaded_module.h"
#include "preview/surface.h"

namespace {

constexpr std::size_t kSamples = 4096;


// Samples spread over many noise cells, all with the given cosine.
std::array<ShadingSample, kSamples> samplesAt(double cosine) {
    std::array<ShadingSample, kSamples> s{};
    halorim::NoiseRandom rng(77);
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
void evaluatePath(benchmark::State &state, double cosine, const std::string &changes) {
    const HandlerTable &table = halorim::LoadedModule::table();
    preview::SettingsNumbers settings = preview::defaultSettings(table);
    std::string error;
    if (!preview::applyAssignments(
            settings, "edgeColor.r=255,edgeColor.g=96,width=0.3,falloff=0.4,channels.Luminosity=1," + changes, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto instance = preview::loadedInstance(table, settings);
    const auto samples = samplesAt(cosine);
    std::size_t i = 0;
    for (auto _ : state) {
        ShadingSample s = samples[i];
        table.evaluate(instance->get(), &s);
        benchmark::DoNotOptimize(s);
        i = (i + 1) % kSamples;
    }
}

void BM_evaluate_outside_zones(benchmark::State &state) { evaluatePath(state, 0.9, "lineRoughness=1,fallRoughness=1"); }
void BM_evaluate_band(benchmark::State &state) { evaluatePath(state, 0.1, ""); }
void BM_evaluate_band_line_roughness(benchmark::State &state) { evaluatePath(state, 0.1, "lineRoughness=1"); }
void BM_evaluate_falloff_roughness(benchmark::State &state) { evaluatePath(state, 0.5, "fallRoughness=1"); }

void BM_compositeNoise(benchmark::State &state) {
    const auto samples = samplesAt(0.0);
    std::size_t i = 0;
    for (auto _ : state) {
        const double *p = samples[i].objectPos;
        benchmark::DoNotOptimize(halorim::compositeNoise(p[0], p[1], p[2]));
        i = (i + 1) % kSamples;
    }
}

} // namespace

BENCHMARK(BM_evaluate_outside_zones);
BENCHMARK(BM_evaluate_band);
BENCHMARK(BM_evaluate_band_line_roughness);
BENCHMARK(BM_evaluate_falloff_roughness);
BENCHMARK(BM_compositeNoise);

int main(int argc, char **argv) { return halorim::runWithRatios(argc, argv, "BM_evaluate_outside_zones"); }
