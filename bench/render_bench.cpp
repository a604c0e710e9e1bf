// Samples per second of the preview renderer on its default scene and settings (640 x 400,
// 4 samples per pixel, through the loaded module), on one thread and on every hardware thread.
// Wall-clock time per render; the ratio line compares each to the one-thread render.
#include <memory>
#include <vector>
#include <string>

#include <benchmark/benchmark.h>

#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "bench/loaded_module.h"
#include "bench/speed_reporter.h"
#include "hostkit/settings_names.h"

namespace {

void renderDefault(benchmark::State &state, int threads) {
    const HandlerTable &table = halorim::LoadedModule::table();
    hostkit::SettingsNumbers settings = hostkit::defaultSettings(table);
    hostkit::applyShowcase(settings);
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

} // namespace

BENCHMARK(BM_render_default_1_thread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_render_default_all_threads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char **argv) {
    return halorim::runWithSpeeds(argc, argv, {"BM_render_default_1_thread", "s/render", "speed x 1 thread"});
}
