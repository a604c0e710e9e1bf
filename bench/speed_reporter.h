// A console reporter for benchmarks timed on the wall clock (->UseRealTime(), work spread over
// threads, where the main thread's CPU time says nothing): after the usual table, each
// benchmark's seconds per iteration and its speed as a multiple of one baseline benchmark's
// (the baseline's time over its own), sorted by name.
//
//   int main(int argc, char **argv) {
//       return halorim::runWithSpeeds(argc, argv, {"BM_one_thread", "s/render", "speed x 1 thread"});
//   }
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace halorim {

struct SpeedTable {
    std::string baseline; // the benchmark every speed is a multiple of
    std::string timeHeading; // "s/file"
    std::string speedHeading; // "speed x peer"
};

class SpeedReporter : public benchmark::ConsoleReporter {
public:
    explicit SpeedReporter(SpeedTable table) : table_(std::move(table)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = seconds_.find(table_.baseline);
        const double baseline = base != seconds_.end() ? base->second : 0.0;
        // The name column fits the longest name; the speed column its heading.
        int nameWidth = 9;
        for (const auto &entry : seconds_)
            nameWidth = std::max(nameWidth, static_cast<int>(entry.first.size()));
        const int speedWidth = static_cast<int>(table_.speedHeading.size()) + 6;
        std::printf("\n%-*s %12s %*s\n", nameWidth, "benchmark", table_.timeHeading.c_str(), speedWidth,
                    table_.speedHeading.c_str());
        for (const auto &[name, s] : seconds_)
            std::printf("%-*s %12.3f %*.2f\n", nameWidth, name.c_str(), s, speedWidth,
                        baseline > 0 ? baseline / s : 0.0);
    }

private:
    SpeedTable table_;
    std::map<std::string, double> seconds_;
};

inline int runWithSpeeds(int argc, char **argv, SpeedTable table) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SpeedReporter reporter(std::move(table));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace halorim
