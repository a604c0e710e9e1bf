// halorim studio's response times: a slider moved to the new panel picture (the band diagram),
// the coarse frame shown while things move and the full frame once still. The ratio line gives
// each against the full frame, which is the render halorim render makes (the same call).
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "hostkit/session.h"
#include "hostkit/settings.h"
#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "tool/studio_frame.h"
#include "tool/studio_model.h"

namespace {

hostkit::Session &session() {
    static const std::unique_ptr<hostkit::Session> s = [] {
        std::string error;
        std::unique_ptr<hostkit::Session> opened = hostkit::Session::open(error);
        if (!opened) {
            std::fprintf(stderr, "benchmark: %s\n", error.c_str());
            std::exit(1);
        }
        return opened;
    }();
    return *s;
}

hostkit::SettingsNumbers showcase() {
    hostkit::SettingsNumbers settings = hostkit::defaultSettings(session().table());
    for (const auto &[row, value] : renderer::showcaseSettings())
        settings.setRow(row, value);
    return settings;
}

// One step of a Width drag after `earlier` other changes in the session: the server's work
// from the request to the new panel picture.
void sliderChange(benchmark::State &state, int earlier) {
    const standin::MemoryStream loaded = showcase().stream();
    tool::StudioModel model([&](const std::string &script, const std::string &extra,
                                bool probe) { return tool::replayPanel(session(), loaded, script, extra, probe); },
                            loaded);
    std::string error;
    for (int i = 0; i < earlier; ++i)
        if (!model.change("set Start " + std::to_string(i % 50), error))
            state.SkipWithError(error.c_str());
    int v = 0;
    for (auto _ : state) {
        if (!model.change("set Width " + std::to_string(20 + v++ % 60), error, "drag"))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(model.view().raster.pixels().data());
    }
    state.counters["changes"] = static_cast<double>(model.changes());
}

void BM_slider_to_diagram(benchmark::State &state) { sliderChange(state, 0); }
void BM_slider_to_diagram_after_100_changes(benchmark::State &state) { sliderChange(state, 100); }

void frame(benchmark::State &state, bool full) {
    const HandlerTable &table = session().table();
    renderer::Scene scene = renderer::defaultScene();
    renderer::frameView(scene, {}, 640, 400, 1);
    std::vector<std::unique_ptr<standin::Instance>> owned;
    std::vector<const standin::Instance *> shading;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        owned.push_back(hostkit::loadedInstance(table, showcase()));
        shading.push_back(owned.back().get());
    }
    for (auto _ : state) {
        double seconds = 0;
        auto image = tool::renderStudioFrame(scene, shading, {640, 400, 4, 0, full}, {}, seconds);
        benchmark::DoNotOptimize(image->rgb.data());
    }
}

void BM_coarse_frame_640x400(benchmark::State &state) { frame(state, false); }
void BM_full_frame_640x400(benchmark::State &state) { frame(state, true); }

// Each benchmark's wall time against the full frame's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                ms_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double full = ms_.count("BM_full_frame_640x400") ? ms_["BM_full_frame_640x400"] : 0.0;
        std::printf("\n%-42s %10s %18s\n", "benchmark", "ms", "x full frame");
        for (const auto &[name, ms] : ms_)
            std::printf("%-42s %10.2f %18.3f\n", name.c_str(), ms, full > 0 ? ms / full : 0.0);
    }

private:
    std::map<std::string, double> ms_;
};

} // namespace

BENCHMARK(BM_slider_to_diagram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_slider_to_diagram_after_100_changes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_coarse_frame_640x400)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_full_frame_640x400)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
