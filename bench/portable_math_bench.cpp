// The portable maths against the platform's own functions, in the same run, on the arguments the
// noise gives them: pow with x in (0, 1) and y in [0.01, 10] (bias, gain, gammaCorrect, octave
// weights), log with x in (0, 1), exp in [-20, 20], sin and cos in [0, 2 pi] (table fills).
// Each is measured twice: independent calls (throughput) and a dependent chain (latency). After
// the usual table it prints each portable function's time as a ratio to its peer's. The portable
// functions take the path this processor gives them (portable_math_paths.h); BM_basicX is the
// same function held to the basic path, for both paths in one run.
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "noise/portable_math.h"
#include "noise/portable_math_paths.h"

namespace {

// Must stay a power of two: the loops below wrap their index with & (kArguments - 1), so 4095 + 1
// = 4096 & 4095 = 0. With another size the mask would skip some of the arguments.
constexpr int kArguments = 4096;

// Parallel arrays, one call's arguments at each index. The one-argument loops leave y unread.
struct Arguments {
    std::vector<double> x, y;
};

// Fills an argument set on the first request for its four bounds and hands back the same one
// afterwards, so functions measured with the same bounds see identical values in identical order.
// The reference stays valid as later sets are added, since a std::map does not move its elements.
// The cache has no lock: call it from one thread at a time.
const Arguments &arguments(double xLo, double xHi, double yLo = 0, double yHi = 0) {
    static std::map<std::vector<double>, Arguments> cache;
    // Inserts an empty set for bounds not seen before, which the empty() test below takes as the
    // sign to fill it.
    Arguments &a = cache[{xLo, xHi, yLo, yHi}];
    if (a.x.empty()) {
        // A fixed seed, so repeated runs of one build time the same arguments.
        std::mt19937_64 g(2718);
        std::uniform_real_distribution<double> ux(xLo, xHi), uy(yLo, yHi);
        for (int i = 0; i < kArguments; ++i) {
            a.x.push_back(ux(g));
            a.y.push_back(uy(g));
        }
    }
    return a;
}

// F is a template parameter, so each instantiation calls one function known at compile time, and
// every function pays the same loop cost. DoNotOptimize keeps the otherwise unused result from
// being discarded.
template <double (*F)(double)> void unary(benchmark::State &state, const Arguments &a) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(a.x[i]));
        i = (i + 1) & (kArguments - 1);
    }
}

template <double (*F)(double, double)> void binary(benchmark::State &state, const Arguments &a) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(a.x[i], a.y[i]));
        i = (i + 1) & (kArguments - 1);
    }
}

// The same calls, each argument made to depend on the previous result (plus 0 times it), so that
// a call cannot start before the last one ends: the latency of the whole dependent chain, where
// the loops above measure throughput.
template <double (*F)(double)> void unaryChain(benchmark::State &state, const Arguments &a) {
    size_t i = 0;
    double r = 0.0;
    for (auto _ : state) {
        // Adding 0.0 * r leaves the argument unchanged while r is finite, yet under strict
        // floating-point rules the compiler cannot drop it. An infinite or NaN result would turn
        // this term, and with it every later argument, into NaN.
        r = F(a.x[i] + 0.0 * r);
        i = (i + 1) & (kArguments - 1);
    }
    // Once after the loop is enough here: every result feeds the next call, so keeping the last
    // keeps them all.
    benchmark::DoNotOptimize(r);
}

template <double (*F)(double, double)> void binaryChain(benchmark::State &state, const Arguments &a) {
    size_t i = 0;
    double r = 0.0;
    for (auto _ : state) {
        // Only x carries the dependence; that suffices, as the call needs both of its arguments.
        r = F(a.x[i] + 0.0 * r, a.y[i]);
        i = (i + 1) & (kArguments - 1);
    }
    benchmark::DoNotOptimize(r);
}

// Plain double functions, because std::log and the others are overloaded and the templates above
// need one exact signature.
double platformLog(double x) { return std::log(x); }
double platformExp(double x) { return std::exp(x); }
double platformSin(double x) { return std::sin(x); }
double platformCos(double x) { return std::cos(x); }
double platformPow(double x, double y) { return std::pow(x, y); }
// Bound as the first argument in the wrappers below, which gives the path-taking functions the
// signature the templates expect.
constexpr auto kBasic = halorim::PortableMathPath::kBasic;
double basicLog(double x) { return halorim::portableLogOn(kBasic, x); }
double basicExp(double x) { return halorim::portableExpOn(kBasic, x); }
double basicSin(double x) { return halorim::portableSinOn(kBasic, x); }
double basicCos(double x) { return halorim::portableCosOn(kBasic, x); }
double basicPow(double x, double y) { return halorim::portablePowOn(kBasic, x, y); }

void BM_basicPow(benchmark::State &s) { binary<basicPow>(s, arguments(0, 1, 0.01, 10)); }
void BM_basicLog(benchmark::State &s) { unary<basicLog>(s, arguments(0, 1)); }
void BM_basicExp(benchmark::State &s) { unary<basicExp>(s, arguments(-20, 20)); }
void BM_basicSin(benchmark::State &s) { unary<basicSin>(s, arguments(0, 6.283185307179586)); }
void BM_basicCos(benchmark::State &s) { unary<basicCos>(s, arguments(0, 6.283185307179586)); }

// The names are keys: PairReporter joins "BM_portable", "BM_platform" or "BM_basic" to a
// function's name to find its figures, so a renamed benchmark drops out of the ratio table without
// an error. Both of a pair must also use the same bounds.
void BM_portablePow(benchmark::State &s) { binary<halorim::portablePow>(s, arguments(0, 1, 0.01, 10)); }
void BM_platformPow(benchmark::State &s) { binary<platformPow>(s, arguments(0, 1, 0.01, 10)); }
void BM_portableLog(benchmark::State &s) { unary<halorim::portableLog>(s, arguments(0, 1)); }
void BM_platformLog(benchmark::State &s) { unary<platformLog>(s, arguments(0, 1)); }
void BM_portableExp(benchmark::State &s) { unary<halorim::portableExp>(s, arguments(-20, 20)); }
void BM_platformExp(benchmark::State &s) { unary<platformExp>(s, arguments(-20, 20)); }
void BM_portableSin(benchmark::State &s) { unary<halorim::portableSin>(s, arguments(0, 6.283185307179586)); }
void BM_platformSin(benchmark::State &s) { unary<platformSin>(s, arguments(0, 6.283185307179586)); }
void BM_portableCos(benchmark::State &s) { unary<halorim::portableCos>(s, arguments(0, 6.283185307179586)); }
void BM_platformCos(benchmark::State &s) { unary<platformCos>(s, arguments(0, 6.283185307179586)); }

void BM_portablePowChain(benchmark::State &s) { binaryChain<halorim::portablePow>(s, arguments(0, 1, 0.01, 10)); }
void BM_platformPowChain(benchmark::State &s) { binaryChain<platformPow>(s, arguments(0, 1, 0.01, 10)); }
void BM_portableLogChain(benchmark::State &s) { unaryChain<halorim::portableLog>(s, arguments(0, 1)); }
void BM_platformLogChain(benchmark::State &s) { unaryChain<platformLog>(s, arguments(0, 1)); }
void BM_portableExpChain(benchmark::State &s) { unaryChain<halorim::portableExp>(s, arguments(-20, 20)); }
void BM_platformExpChain(benchmark::State &s) { unaryChain<platformExp>(s, arguments(-20, 20)); }
void BM_portableSinChain(benchmark::State &s) { unaryChain<halorim::portableSin>(s, arguments(0, 6.283185307179586)); }
void BM_platformSinChain(benchmark::State &s) { unaryChain<platformSin>(s, arguments(0, 6.283185307179586)); }
void BM_portableCosChain(benchmark::State &s) { unaryChain<halorim::portableCos>(s, arguments(0, 6.283185307179586)); }
void BM_platformCosChain(benchmark::State &s) { unaryChain<platformCos>(s, arguments(0, 6.283185307179586)); }

// Registration order is the default run order, so each portable function runs right beside its
// peer.
BENCHMARK(BM_portablePow);
BENCHMARK(BM_platformPow);
BENCHMARK(BM_portableLog);
BENCHMARK(BM_platformLog);
BENCHMARK(BM_portableExp);
BENCHMARK(BM_platformExp);
BENCHMARK(BM_portableSin);
BENCHMARK(BM_platformSin);
BENCHMARK(BM_portableCos);
BENCHMARK(BM_platformCos);
BENCHMARK(BM_basicPow);
BENCHMARK(BM_basicLog);
BENCHMARK(BM_basicExp);
BENCHMARK(BM_basicSin);
BENCHMARK(BM_basicCos);
BENCHMARK(BM_portablePowChain);
BENCHMARK(BM_platformPowChain);
BENCHMARK(BM_portableLogChain);
BENCHMARK(BM_platformLogChain);
BENCHMARK(BM_portableExpChain);
BENCHMARK(BM_platformExpChain);
BENCHMARK(BM_portableSinChain);
BENCHMARK(BM_platformSinChain);
BENCHMARK(BM_portableCosChain);
BENCHMARK(BM_platformCosChain);

// BM_portableX over BM_platformX, the fastest repetition of each.
class PairReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Aggregate rows must stay out of the minimum: a standard deviation of 0.1 ns would
            // pass for the fastest repetition.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // The adjusted time is per iteration in the run's own unit, and the multiplier is that
            // unit's count per second. So 0.002 ms / 1e3 * 1e9 = 2000 ns.
            const double ns = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            // Repetitions share one function name. The first inserts its time and later ones can
            // only lower it: 5.2, 4.9, 5.0 leaves 4.9.
            auto [it, fresh] = ns_.try_emplace(run.run_name.function_name, ns);
            if (!fresh)
                it->second = std::min(it->second, ns);
        }
    }
    // Runs after the last benchmark, when ns_ holds every figure the pairs need.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nportable maths on the %s path\n",
                    halorim::portableMathPath() == halorim::PortableMathPath::kFma ? "FMA" : "basic");
        std::printf("%-10s %14s %14s %10s %14s %12s\n", "function", "portable ns", "platform ns", "ratio", "basic ns",
                    "basic ratio");
        for (const char *f :
             {"Pow", "Log", "Exp", "Sin", "Cos", "PowChain", "LogChain", "ExpChain", "SinChain", "CosChain"}) {
            const auto p = ns_.find(std::string("BM_portable") + f), q = ns_.find(std::string("BM_platform") + f);
            // A --benchmark_filter may leave out half of a pair; that row is then skipped.
            if (p == ns_.end() || q == ns_.end())
                continue;
            // Above 1 the portable function is the slower: 3 ns against 2 ns prints 1.50.
            std::printf("%-10s %14.2f %14.2f %10.2f", f, p->second, q->second, p->second / q->second);
            // The basic path has no chain benchmarks, so those rows end after the first ratio.
            if (const auto b = ns_.find(std::string("BM_basic") + f); b != ns_.end())
                std::printf(" %14.2f %12.2f", b->second, b->second / q->second);
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    // Fastest nanoseconds per call, by benchmark function name, such as BM_portablePow.
    std::map<std::string, double> ns_;
};

} // namespace

// Initialize takes the library's own flags out of argv first, so whatever is left counts as
// unrecognized and ends the program with 1.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PairReporter reporter;
    // Takes the place of the default console reporter, which is why PairReporter calls the base
    // class to keep the usual table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
