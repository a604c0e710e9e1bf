// Samples per second of the preview renderer on its default scene and settings (640 x 400,
// 4 samples per pixel, through the loaded module), on one thread and on every hardware thread.
// Wall-clock time per render; the ratio line compares each to the one-thread render.
#include <cstdio>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include <benchmark/benchmark.h>

#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "bench/loaded_module.h"
#include "hostkit/settings.h"

namespace {

void renderDefault(benchmark::State &state, int threads) {
    const HandlerTable &table = halorim::LoadedModule::table();
    hostkit::SettingsNumbers settings = hostkit::defaultSettings(table);
    for (const auto &[row, value] : renderer::showcaseSettings())
        settings.setRow(row, value);
    const renderer::Scene scene = renderer::defaultScene();
    std::vector<std::unique_ptr<standin::Instance>> owned;
    std::vector<const standin::Instance *> surfaces;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        owned.push_back(hostkit::loadedInstance(table, settings));
        surfaces.push_back(owned.back().get());
    }
    int64_t samples = 0;
    renderer::RenderStats stats;
    for (auto _ : state) {
        renderer::render(scene, surfaces, {640, 400, 4, threads, 0}, stats);
        samples += stats.samples;
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    state.counters["threads"] = stats.threads;
}

void BM_render_default_1_thread(benchmark::State &state) { renderDefault(state, 1); }
void BM_render_default_all_threads(benchmark::State &state) { renderDefault(state, 0); }

// After the usual table, wall time of each render as a ratio to the one-thread render.
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double one = seconds_.count("BM_render_default_1_thread") ? seconds_["BM_render_default_1_thread"] : 0.0;
        std::printf("\n%-36s %12s %22s\n", "benchmark", "s/render", "speed x 1 thread");
        for (const auto &[name, s] : seconds_)
            std::printf("%-36s %12.3f %22.2f\n", name.c_str(), s, one > 0 ? one / s : 0.0);
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

BENCHMARK(BM_render_default_1_thread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_render_default_all_threads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
