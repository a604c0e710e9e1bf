// Instructions per call of every noise and shading case (noise_cases.h, shading_cases.h) and of
// the portable maths on each path against the platform's (portable_math_bench's arguments), counted
// by callgrind: stable on a busy machine where times are not. Run by bench/instructions.sh,
// which starts one callgrind run per case with collection off; this program switches it on
// around COUNT calls only, after a first call has filled the tables.
//
//   bench_instructions --list            the case names, one a line
//   bench_instructions NAME COUNT        COUNT calls of case NAME over the cases' points
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <valgrind/callgrind.h>

#define STB_PERLIN_IMPLEMENTATION
#include "bench/loaded_module.h"
#include "bench/noise_cases.h"
#include "bench/shading_cases.h"
#include "hostkit/settings_names.h"
#include "noise/portable_math_paths.h"

namespace {

volatile double gSink; // keeps every result alive

int runNoise(const halorim::bench::NoiseCase &c, long count) {
    const auto &pts = halorim::bench::points();
    gSink = c.noise(pts[0].x, pts[0].y, pts[0].z);
    CALLGRIND_TOGGLE_COLLECT;
    std::size_t i = 0;
    for (long n = 0; n < count; ++n) {
        gSink = c.noise(pts[i].x, pts[i].y, pts[i].z);
        i = (i + 1) % halorim::bench::kPoints;
    }
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

int runShading(const halorim::bench::ShadingCase &c, long count) {
    const HandlerTable &table = halorim::LoadedModule::table();
    hostkit::SettingsNumbers settings = hostkit::defaultSettings(table);
    std::string error;
    if (!hostkit::applyAssignments(settings, halorim::bench::settingsOf(c), error)) {
        std::fprintf(stderr, "bench_instructions: %s\n", error.c_str());
        return 1;
    }
    const auto instance = hostkit::loadedInstance(table, settings);
    const auto samples = halorim::bench::samplesAt(c.cosine);
    ShadingSample first = samples[0];
    table.evaluate(instance->get(), &first);
    CALLGRIND_TOGGLE_COLLECT;
    std::size_t i = 0;
    for (long n = 0; n < count; ++n) {
        ShadingSample s = samples[i];
        table.evaluate(instance->get(), &s);
        gSink = s.color[0];
        i = (i + 1) % halorim::bench::kSamples;
    }
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

// The portable maths on the path named (FMA only where the processor has it) and the platform's.
struct MathCase {
    const char *name;
    double (*f)(double, double);
    double xLo, xHi, yLo, yHi;
};
constexpr auto kFma = halorim::PortableMathPath::kFma, kBasic = halorim::PortableMathPath::kBasic;
constexpr double kTwoPi = 6.283185307179586;
const MathCase kMathCases[] = {
    {"math_pow_fma", [](double x, double y) { return halorim::portablePowOn(kFma, x, y); }, 0, 1, 0.01, 10},
    {"math_pow_basic", [](double x, double y) { return halorim::portablePowOn(kBasic, x, y); }, 0, 1, 0.01, 10},
    {"math_pow_platform", [](double x, double y) { return std::pow(x, y); }, 0, 1, 0.01, 10},
    {"math_log_fma", [](double x, double) { return halorim::portableLogOn(kFma, x); }, 0, 1, 0, 0},
    {"math_log_basic", [](double x, double) { return halorim::portableLogOn(kBasic, x); }, 0, 1, 0, 0},
    {"math_log_platform", [](double x, double) { return std::log(x); }, 0, 1, 0, 0},
    {"math_exp_fma", [](double x, double) { return halorim::portableExpOn(kFma, x); }, -20, 20, 0, 0},
    {"math_exp_basic", [](double x, double) { return halorim::portableExpOn(kBasic, x); }, -20, 20, 0, 0},
    {"math_exp_platform", [](double x, double) { return std::exp(x); }, -20, 20, 0, 0},
    {"math_sin_fma", [](double x, double) { return halorim::portableSinOn(kFma, x); }, 0, kTwoPi, 0, 0},
    {"math_sin_basic", [](double x, double) { return halorim::portableSinOn(kBasic, x); }, 0, kTwoPi, 0, 0},
    {"math_sin_platform", [](double x, double) { return std::sin(x); }, 0, kTwoPi, 0, 0},
    {"math_cos_fma", [](double x, double) { return halorim::portableCosOn(kFma, x); }, 0, kTwoPi, 0, 0},
    {"math_cos_basic", [](double x, double) { return halorim::portableCosOn(kBasic, x); }, 0, kTwoPi, 0, 0},
    {"math_cos_platform", [](double x, double) { return std::cos(x); }, 0, kTwoPi, 0, 0},
};

int runMath(const MathCase &c, long count) {
    if (std::strstr(c.name, "_fma") && !halorim::portableMathFmaAvailable()) {
        std::fprintf(stderr, "bench_instructions: %s: this processor has no FMA\n", c.name);
        return 1;
    }
    std::mt19937_64 g(2718);
    std::uniform_real_distribution<double> ux(c.xLo, c.xHi), uy(c.yLo, c.yHi);
    std::vector<double> x(4096), y(4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = ux(g), y[i] = uy(g);
    gSink = c.f(x[0], y[0]);
    CALLGRIND_TOGGLE_COLLECT;
    for (long n = 0; n < count; ++n) {
        const size_t i = static_cast<size_t>(n) & 4095;
        gSink = c.f(x[i], y[i]);
    }
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const auto &c : halorim::bench::noiseCases())
            std::printf("%s\n", c.name);
        for (const auto &c : halorim::bench::shadingCases())
            std::printf("%s\n", c.name);
        for (const auto &c : kMathCases)
            std::printf("%s\n", c.name);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_instructions --list | NAME COUNT\n");
        return 2;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    for (const auto &c : halorim::bench::noiseCases())
        if (std::strcmp(c.name, argv[1]) == 0)
            return runNoise(c, count);
    for (const auto &c : halorim::bench::shadingCases())
        if (std::strcmp(c.name, argv[1]) == 0)
            return runShading(c, count);
    for (const auto &c : kMathCases)
        if (std::strcmp(c.name, argv[1]) == 0)
            return runMath(c, count);
    std::fprintf(stderr, "bench_instructions: no case %s\n", argv[1]);
    return 2;
}
