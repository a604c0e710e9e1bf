// Object-file edits of every surface at 1,000, 4,000, 16,000 and 64,000 surfaces: all at once
// (objectfile::editShaders, one parse and one splice pass) against one setShader per surface
// (a parse and a copy of the file each: quadratic, so only at the two smaller sizes), with the
// parse alone as the peer every time is a ratio to.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "objectfile/object_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes &b, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An LWO2 object of `n` surfaces, each a name, an empty source and a COLR sub-chunk.
Bytes objectOf(int n) {
    Bytes body = {'L', 'W', 'O', '2'};
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%06d", i);
        Bytes surf(name, name + 8); // 7 characters and the NUL
        surf.insert(surf.end(), {0, 0, 'C', 'O', 'L', 'R', 0, 14});
        surf.insert(surf.end(), 14, 0x3f);
        body.insert(body.end(), {'S', 'U', 'R', 'F'});
        put32(body, static_cast<uint32_t>(surf.size()));
        body.insert(body.end(), surf.begin(), surf.end());
    }
    Bytes file = {'F', 'O', 'R', 'M'};
    put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

const Bytes kBlock(112, 0x5a);

template <int N> void BM_Parse(benchmark::State &state) {
    const Bytes file = objectOf(N);
    std::string error;
    for (auto _ : state)
        benchmark::DoNotOptimize(objectfile::parse(file, error));
}

template <int N> void BM_EditAll(benchmark::State &state) {
    const Bytes file = objectOf(N);
    std::vector<objectfile::ShaderEdit> edits;
    for (size_t i = 0; i < N; ++i)
        edits.push_back({i, {"Halorim", kBlock, true}, false});
    std::string error;
    for (auto _ : state) {
        auto edited = objectfile::editShaders(file, edits, error);
        if (!edited)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(edited);
    }
}

template <int N> void BM_OneByOne(benchmark::State &state) {
    const Bytes file = objectOf(N);
    std::string error;
    for (auto _ : state) {
        Bytes bytes = file;
        for (size_t i = 0; i < N; ++i)
            bytes = *objectfile::setShader(bytes, i, {"Halorim", kBlock, true}, error);
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_Parse<1000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse<4000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse<16000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse<64000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditAll<1000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditAll<4000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditAll<16000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditAll<64000>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneByOne<1000>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneByOne<4000>)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return halorim::runWithRatios(argc, argv, "BM_Parse<1000>"); }
