// Instructions per call of every noise and shading case (noise_cases.h, shading_cases.h), counted
// by callgrind: stable on a busy machine where times are not. Run by bench/instructions.sh,
// which starts one callgrind run per case with collection off; this program switches it on
// around COUNT calls only, after a first call has filled the tables.
//
//   bench_instructions --list            the case names, one a line
//   bench_instructions NAME COUNT        COUNT calls of case NAME over the cases' points
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <valgrind/callgrind.h>

#define STB_PERLIN_IMPLEMENTATION
#include "bench/loaded_module.h"
#include "bench/noise_cases.h"
#include "bench/shading_cases.h"
#include "hostkit/settings_names.h"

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

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const auto &c : halorim::bench::noiseCases())
            std::printf("%s\n", c.name);
        for (const auto &c : halorim::bench::shadingCases())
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
    std::fprintf(stderr, "bench_instructions: no case %s\n", argv[1]);
    return 2;
}
