// A console reporter that, after the usual table, prints every benchmark's time per iteration as
// a ratio to one baseline benchmark of the same run (and, if given, to a second baseline in a
// second column): the baseline first, then the others by name (random interleaving would
// otherwise shuffle them). With repetitions the fastest repetition of each counts.
//
// Benchmarks run on several threads (->Threads(n) with SetItemsProcessed) also get a scaling
// table: items per second at n threads over n times the one-thread figure, 1.00 being perfect.
//
//   int main(int argc, char **argv) { return halorim::runWithRatios(argc, argv, "BM_Peer"); }
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace halorim {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string baseline, std::string second)
        : baseline_(std::move(baseline)), second_(std::move(second)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.threads.empty())
                name += "/" + run.run_name.threads;
            const double ns = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            auto [it, fresh] = nsPerIteration_.try_emplace(name, ns);
            if (!fresh)
                it->second = std::min(it->second, ns);
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end() && run.threads > 0) {
                Throughput &t = throughput_[run.run_name.function_name][static_cast<int>(run.threads)];
                t = std::max(t, Throughput{items->second});
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printRatios();
        printScaling();
        std::fflush(stdout);
    }

private:
    struct Throughput {
        double perSecond = 0.0;
        bool operator<(const Throughput &o) const { return perSecond < o.perSecond; }
    };

    void printRatios() {
        const auto base = nsPerIteration_.find(baseline_);
        const auto second = second_.empty() ? nsPerIteration_.end() : nsPerIteration_.find(second_);
        std::printf("\n%-44s %12s %14s", "benchmark", "ns/call", ("x " + baseline_.substr(3)).c_str());
        if (second != nsPerIteration_.end())
            std::printf(" %14s", ("x " + second_.substr(3)).c_str());
        std::printf("\n");
        std::vector<std::string> order;
        if (base != nsPerIteration_.end())
            order.push_back(baseline_);
        for (const auto &entry : nsPerIteration_)
            if (entry.first != baseline_)
                order.push_back(entry.first);
        for (const std::string &name : order) {
            const double ns = nsPerIteration_[name];
            std::printf("%-44s %12.2f", name.c_str(), ns);
            if (base == nsPerIteration_.end())
                std::printf(" %14s", "-");
            else
                std::printf(" %14.2f", ns / base->second);
            if (second != nsPerIteration_.end())
                std::printf(" %14.2f", ns / second->second);
            std::printf("\n");
        }
    }

    void printScaling() {
        for (const auto &[name, byThreads] : throughput_) {
            const auto one = byThreads.find(1);
            if (byThreads.size() < 2 || one == byThreads.end() || one->second.perSecond <= 0.0)
                continue;
            std::printf("\n%-44s %8s %16s %22s\n", name.c_str(), "threads", "calls/s", "/ (threads x 1 thread)");
            for (const auto &[threads, t] : byThreads)
                std::printf("%-44s %8d %16.4g %22.2f\n", "", threads, t.perSecond,
                            t.perSecond / (threads * one->second.perSecond));
        }
    }

    std::string baseline_, second_;
    std::map<std::string, double> nsPerIteration_;
    std::map<std::string, std::map<int, Throughput>> throughput_;
};

inline int runWithRatios(int argc, char **argv, const char *baseline, const char *second = "") {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(baseline, second);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace halorim
