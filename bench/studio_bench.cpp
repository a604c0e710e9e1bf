// halorim studio's response times: a slider moved to the new panel picture (the band diagram),
// the coarse frame shown while things move and the full frame once still. The ratio line gives
// each against the full frame, which is the render halorim render makes (the same call). The
// BM_server_ ones go through a running `halorim studio` as the page does: HTTP, the server and
// its worker processes, where the module's code runs.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#if defined(HALORIM_TOOL)
#include "tests/studio/studio_process.h"
#endif

#include "hostkit/session.h"
#include "hostkit/settings_names.h"
#include "renderer/renderer.h"
#include "renderer/scene.h"
#include "studio/frame.h"
#include "studio/model.h"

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
    hostkit::applyShowcase(settings);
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

#if defined(HALORIM_TOOL)
// One `halorim studio` on the built-in scene for the server benchmarks, ended at exit.
studiotest::Studio &server() {
    static studiotest::Studio s({}, {{"HALORIM_MODULE", HALORIM_MODULE_FILE}});
    return s;
}

// A Width drag step posted as the page posts it, then the new panel picture fetched.
void BM_server_slider_to_diagram(benchmark::State &state) {
    if (!server().up()) {
        state.SkipWithError("halorim studio did not start");
        return;
    }
    httplib::Client c = server().client();
    int v = 0;
    for (auto _ : state) {
        const nlohmann::json action = {
            {"op", "set"}, {"control", "Width"}, {"value", 20 + v++ % 60}, {"gesture", "bench"}};
        auto posted = c.Post(server().q("/api/action"), action.dump(), "application/json");
        auto panel = c.Get(server().q("/api/panel"));
        if (!posted || posted->status != 200 || !panel || panel->status != 200) {
            state.SkipWithError("a request failed");
            return;
        }
        benchmark::DoNotOptimize(panel->body.data());
    }
}

// The camera turned, then frames fetched until one shows that edit: the coarse frame the page
// draws while the mouse moves.
void BM_server_edit_to_coarse_frame(benchmark::State &state) {
    if (!server().up()) {
        state.SkipWithError("halorim studio did not start");
        return;
    }
    httplib::Client c = server().client();
    uint64_t after = 0;
    int turn = 0;
    for (auto _ : state) {
        const nlohmann::json action = {{"op", "view"}, {"turn", turn++ % 360}};
        auto posted = c.Post(server().q("/api/action"), action.dump(), "application/json");
        if (!posted || posted->status != 200) {
            state.SkipWithError("the view action failed");
            return;
        }
        const uint64_t edit = nlohmann::json::parse(posted->body)["version"].get<uint64_t>();
        for (;;) {
            auto frame = c.Get(server().q("/api/frame") + "&after=" + std::to_string(after));
            if (!frame || (frame->status != 200 && frame->status != 204)) {
                state.SkipWithError("a frame request failed");
                return;
            }
            if (frame->status == 204)
                continue;
            after = std::stoull(frame->get_header_value("X-Frame"));
            if (std::stoull(frame->get_header_value("X-Edit")) >= edit)
                break;
        }
    }
}
#endif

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
#if defined(HALORIM_TOOL)
BENCHMARK(BM_server_slider_to_diagram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_server_edit_to_coarse_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
#endif

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
