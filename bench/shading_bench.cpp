// ns per evaluate call through the loaded module, as a host calls it (the handler table's
// evaluate slot with the instance and a sample), for each path a sample can take; the
// baseline is a sample outside both zones, the second ratio compositeNoise alone, which shows
// what the rest of a rough sample costs, and compositeNoise in a dependent chain (its latency,
// which a rough sample's later steps wait on). Then calls per second from 1, 2, 4, 8 and every
// hardware thread, each on its own samples, all on one instance.
#include <array>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/loaded_module.h"
#include "bench/ratio_reporter.h"
#include "bench/shading_cases.h"
#include "hostkit/settings_names.h"
#include "noise/lattice.h"

namespace {

using halorim::bench::kSamples;

std::unique_ptr<standin::Instance> instanceFor(benchmark::State &state, const HandlerTable &table,
                                               const halorim::bench::ShadingCase &c) {
    hostkit::SettingsNumbers settings = hostkit::defaultSettings(table);
    std::string error;
    if (!hostkit::applyAssignments(settings, halorim::bench::settingsOf(c), error)) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    return hostkit::loadedInstance(table, settings);
}

// The timed loop: one evaluate call per iteration, on a fresh copy of the next sample.
void shadeSamples(benchmark::State &state, const HandlerTable &table, const standin::Instance &instance,
                  const std::array<ShadingSample, kSamples> &samples) {
    std::size_t i = 0;
    for (auto _ : state) {
        ShadingSample s = samples[i];
        table.evaluate(instance.get(), &s);
        benchmark::DoNotOptimize(s);
        i = (i + 1) % kSamples;
    }
}

void evaluatePath(benchmark::State &state, const halorim::bench::ShadingCase &c) {
    const HandlerTable &table = halorim::LoadedModule::table();
    const auto instance = instanceFor(state, table, c);
    if (!instance)
        return;
    shadeSamples(state, table, *instance, halorim::bench::samplesAt(c.cosine));
}

// The rough band at contrast 0.7 from several threads; the instance is shared, as a host shares
// it between its render threads, and every thread shades samples of its own. The instance is
// made once by whichever thread comes first and kept to the end of the process (an instance
// must not outlive the loaded module, whose own static goes first at exit).
void evaluateThreads(benchmark::State &state) {
    const halorim::bench::ShadingCase &c = halorim::bench::shadingCases()[3];
    const HandlerTable &table = halorim::LoadedModule::table();
    static standin::Instance *const shared = instanceFor(state, table, c).release();
    if (!shared)
        return;
    shadeSamples(state, table, *shared,
                 halorim::bench::samplesAt(c.cosine, 77 + static_cast<uint32_t>(state.thread_index())));
    state.SetItemsProcessed(state.iterations());
}

void BM_compositeNoise(benchmark::State &state) {
    const auto samples = halorim::bench::samplesAt(0.0);
    std::size_t i = 0;
    for (auto _ : state) {
        const double *p = samples[i].objectPos;
        benchmark::DoNotOptimize(halorim::compositeNoise(p[0], p[1], p[2]));
        i = (i + 1) % kSamples;
    }
}

// The same calls with each point made to depend on the previous result (plus 0 times it): the
// latency of the noise, which a rough sample pays in full, since its pow and blend wait on the
// noise, where the loop above lets consecutive calls overlap.
void BM_compositeNoise_chain(benchmark::State &state) {
    const auto samples = halorim::bench::samplesAt(0.0);
    std::size_t i = 0;
    double r = 0.0;
    for (auto _ : state) {
        const double *p = samples[i].objectPos;
        r = halorim::compositeNoise(p[0] + 0.0 * r, p[1], p[2]);
        i = (i + 1) % kSamples;
    }
    benchmark::DoNotOptimize(r);
}

} // namespace

int main(int argc, char **argv) {
    for (const halorim::bench::ShadingCase &c : halorim::bench::shadingCases())
        benchmark::RegisterBenchmark((std::string("BM_") + c.name).c_str(), evaluatePath, c);
    benchmark::RegisterBenchmark("BM_compositeNoise", BM_compositeNoise);
    benchmark::RegisterBenchmark("BM_compositeNoise_chain", BM_compositeNoise_chain);
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    auto *threads = benchmark::RegisterBenchmark("BM_evaluate_threads", evaluateThreads)->UseRealTime();
    for (int n : {1, 2, 4, 8})
        if (n < all)
            threads->Threads(n);
    threads->Threads(all > 0 ? all : 1);
    return halorim::runWithRatios(argc, argv, "BM_evaluate_outside_zones", "BM_compositeNoise");
}
