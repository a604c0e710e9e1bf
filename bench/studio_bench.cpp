// halorim studio's response times: a slider moved to the new panel picture (the band diagram),
// the coarse frame shown while things move and the full frame once still. The ratio line gives
// each against the full frame, which is the render halorim render makes (the same call). The
// BM_server_ ones go through a running `halorim studio` as the page does: HTTP, the server and
// its worker processes, where the module's code runs.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include <sched.h>
#include <unistd.h>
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

// A torus of `around` x `across` quads, two triangles each, as an OBJ file in the temp folder.
std::string torusObj(int around, int across) {
    const char *dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/halorim_bench_torus_" +
                             std::to_string(getpid()) + ".obj";
    std::FILE *out = std::fopen(path.c_str(), "w");
    if (!out)
        return {};
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const double u = 2 * M_PI * i / around, v = 2 * M_PI * j / across;
            // A little ripple, so the model is not one smooth surface the rays find at once.
            const double r = 0.3 + 0.01 * std::sin(13 * u + 7 * v);
            std::fprintf(out, "v %.6f %.6f %.6f\n", (1 + r * std::cos(v)) * std::cos(u), r * std::sin(v),
                         (1 + r * std::cos(v)) * std::sin(u));
        }
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const int a = i * across + j + 1, b = ((i + 1) % around) * across + j + 1;
            const int c = ((i + 1) % around) * across + (j + 1) % across + 1, d = i * across + (j + 1) % across + 1;
            std::fprintf(out, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
        }
    return std::fclose(out) == 0 ? path : std::string();
}

// The pictures the page gets during a fast drag on a torus of `around` x `across` quads, with the
// studio (its server and workers) held to 4 cores and the frame the size a 1920 x 1080 window
// gives the render: a view change every 16 ms for a second while a second client long-polls
// frames as the page does. `pictures_per_second` counts the frames that came during the drag.
void serverDrag(benchmark::State &state, int around, int across) {
    const std::string mesh = torusObj(around, across);
    if (mesh.empty()) {
        state.SkipWithError("cannot write the model");
        return;
    }
    cpu_set_t all, four;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&four);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 4; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &four);
            ++taken;
        }
    // The studio and its workers inherit the mask; the benchmark's own threads get theirs back.
    sched_setaffinity(0, sizeof four, &four);
    studiotest::Studio studio({"--mesh", mesh}, {{"HALORIM_MODULE", HALORIM_MODULE_FILE}});
    sched_setaffinity(0, sizeof all, &all);
    std::remove(mesh.c_str());
    if (!studio.up()) {
        state.SkipWithError("halorim studio did not start");
        return;
    }
    httplib::Client c = studio.client();
    if (studio.act({{"op", "view"}, {"width", 1546}, {"height", 932}}).first != 200) {
        state.SkipWithError("the frame size was refused");
        return;
    }
    // The first full frame: the model imported and the ray-tracing structure built.
    uint64_t after = 0;
    for (bool full = false; !full;) {
        auto frame = c.Get(studio.q("/api/frame") + "&after=" + std::to_string(after));
        if (!frame || (frame->status != 200 && frame->status != 204)) {
            state.SkipWithError("a frame request failed");
            return;
        }
        if (frame->status == 200) {
            after = std::stoull(frame->get_header_value("X-Frame"));
            full = frame->get_header_value("X-Full") == "1";
        }
    }
    double pictures = 0, seconds = 0, coarseMs = 0;
    int turn = 0;
    for (auto _ : state) {
        std::atomic<bool> dragging{true};
        int shown = 0;
        double shownMs = 0;
        std::thread poller([&] {
            httplib::Client p = studio.client();
            while (dragging.load()) {
                auto frame = p.Get(studio.q("/api/frame") + "&after=" + std::to_string(after));
                if (!frame || frame->status != 200)
                    continue;
                after = std::stoull(frame->get_header_value("X-Frame"));
                if (dragging.load()) {
                    ++shown;
                    shownMs += 1e3 * std::stod(frame->get_header_value("X-Seconds"));
                }
            }
        });
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; step < 62; ++step) {
            studio.act({{"op", "view"}, {"turn", (turn += 3) % 360}});
            std::this_thread::sleep_until(start + std::chrono::milliseconds(16 * (step + 1)));
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        dragging = false;
        poller.join(); // the next frame (the full one once the drag stops) ends its poll
        pictures += shown;
        seconds += took;
        coarseMs += shown > 0 ? shownMs / shown : 0;
    }
    state.counters["pictures_per_second"] = pictures / seconds;
    state.counters["coarse_ms"] = coarseMs / static_cast<double>(state.iterations());
}
void BM_server_drag_1M_triangles(benchmark::State &state) { serverDrag(state, 1000, 500); }
void BM_server_drag_4M_triangles(benchmark::State &state) { serverDrag(state, 2000, 1000); }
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
BENCHMARK(BM_server_drag_1M_triangles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_server_drag_4M_triangles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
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
