#!/bin/sh
# Every benchmark figure in one go: builds the release preset's benchmarks, then runs
#   noise_bench and shading_bench on one pinned core, 8 interleaved repetitions (the fastest of
#   each counts; ratios to the peers of the same run),
#   evaluate from 1, 2, 4, 8 and all threads (not pinned),
#   render_bench (the preview renderer's samples per second),
#   bench/instructions.sh (instructions per call under callgrind: steady on a busy machine).
# Usage: scripts/bench.sh [CORE]     (the core to pin to, default 2)
set -eu
cd "$(dirname "$0")/.."
core=${1:-2}
cmake --preset release >/dev/null
cmake --build --preset release -j6 --target noise_bench shading_bench render_bench bench_instructions Halorim
reps="--benchmark_repetitions=8 --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1"
taskset -c "$core" build/release/bench/noise_bench $reps
taskset -c "$core" build/release/bench/shading_bench $reps --benchmark_filter=-threads
build/release/bench/shading_bench --benchmark_filter=threads --benchmark_repetitions=3 --benchmark_min_time=0.2
build/release/bench/render_bench
bench/instructions.sh build/release
