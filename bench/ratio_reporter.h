// A console reporter that, after the usual table, prints every benchmark's time per iteration as
// a ratio to one baseline benchmark of the same run: the baseline first, then the others by name
// (random interleaving would otherwise shuffle them). With repetitions the fastest repetition of
// each counts.
//
//   int main(int argc, char **argv) { return halorim::runWithRatios(argc, argv, "BM_Peer"); }
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace halorim {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string baseline) : baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const double ns = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            auto [it, fresh] = nsPerIteration_.try_emplace(name, ns);
            if (!fresh) it->second = std::min(it->second, ns);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = nsPerIteration_.find(baseline_);
        std::printf("\n%-36s %12s %14s\n", "benchmark", "ns/call", ("x " + baseline_).c_str());
        std::vector<std::string> order;
        if (base != nsPerIteration_.end()) order.push_back(baseline_);
        for (const auto &entry : nsPerIteration_)
            if (entry.first != baseline_) order.push_back(entry.first);
        for (const std::string &name : order) {
            const double ns = nsPerIteration_[name];
            if (base == nsPerIteration_.end()) std::printf("%-36s %12.2f %14s\n", name.c_str(), ns, "-");
            else std::printf("%-36s %12.2f %14.2f\n", name.c_str(), ns, ns / base->second);
        }
        std::fflush(stdout);
    }

private:
    std::string baseline_;
    std::map<std::string, double> nsPerIteration_;
};

inline int runWithRatios(int argc, char **argv, const char *baseline) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(baseline);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace halorim
