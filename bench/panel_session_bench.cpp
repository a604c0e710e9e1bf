// A scripted panel session through the loaded module, as halorim panel runs it (painted): 500
// slider moves on the main panel, alone (the peer) and after 500, 2,000 and 8,000 openings of
// the Channels sub-panel. Every panel stays listed after the module destroys it, so the time of
// the moves should not depend on how many came before them.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "hostkit/panel_names.h"
#include "hostkit/session.h"
#include "standin/panels.h"

namespace {

hostkit::Session &session() {
    static const std::unique_ptr<hostkit::Session> s = [] {
        std::string error;
        auto opened = hostkit::Session::open(error);
        if (!opened || !opened->interfaceServer()) {
            std::fprintf(stderr, "benchmark: %s\n", opened ? "the module has no options panel" : error.c_str());
            std::exit(1);
        }
        return opened;
    }();
    return *s;
}

std::string repeated(const std::string &action, int times) {
    std::string script;
    for (int i = 0; i < times; ++i)
        script += action + "\n";
    return script;
}

void runSession(benchmark::State &state, const std::string &script) {
    std::string error;
    const auto actions = hostkit::parsePanelScript(script + "ok\n", error);
    if (!actions) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto instance = session().instance();
    for (auto _ : state) {
        standin::Panels panels;
        panels.attach(session().host());
        panels.push(*actions);
        benchmark::DoNotOptimize(session().openPanel(*instance));
        if (!panels.errors().empty()) {
            state.SkipWithError(panels.errors().front().c_str());
            return;
        }
    }
}

constexpr int kMoves = 500;

void BM_Moves(benchmark::State &state) { runSession(state, repeated("set Start 20", kMoves)); }

// Templates, not arguments: the ratio table names a benchmark by its function.
template <int N> void BM_MovesAfterSubPanels(benchmark::State &state) {
    runSession(state, repeated("press Channels; ok", N) + repeated("set Start 20", kMoves));
}

// The openings alone, to take from the figure above.
template <int N> void BM_SubPanels(benchmark::State &state) { runSession(state, repeated("press Channels; ok", N)); }

} // namespace

BENCHMARK(BM_Moves)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MovesAfterSubPanels, 500)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MovesAfterSubPanels, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MovesAfterSubPanels, 8000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SubPanels, 500)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SubPanels, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SubPanels, 8000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) { return halorim::runWithRatios(argc, argv, "BM_Moves"); }
