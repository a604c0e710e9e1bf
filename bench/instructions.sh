#!/bin/sh
# Instructions per call of every case of bench_instructions, counted by callgrind (valgrind).
# Usage: bench/instructions.sh [BUILD_DIR] [COUNT]    (defaults: build/release, 4096 calls)
set -eu
build=${1:-build/release}
count=${2:-4096}
exe=$build/bench/bench_instructions
printf '%-44s %14s\n' case instructions/call
for name in $($exe --list); do
    total=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null "$exe" "$name" "$count" 2>&1 |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
    awk -v n="$name" -v t="$total" -v c="$count" 'BEGIN { printf "%-44s %14.0f\n", n, t / c }'
done
