#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzzer, all at once; any crash, sanitizer report or
# broken invariant fails the script, and the input that caused it is kept.
#   scripts/fuzz.sh --smoke            CI: each target on fixed inputs, no libFuzzer (below)
#   scripts/fuzz.sh [SECONDS]          a libFuzzer campaign: each fuzzer for SECONDS (default 60)
#   FUZZ_FORK=4 scripts/fuzz.sh 3600   each fuzzer with 4 worker processes (a longer campaign)
#   FUZZERS="evaluate_fuzzer object_file_fuzzer" scripts/fuzz.sh 600   only these fuzzers
#
# What repeats and what does not:
# - --smoke is repeatable on every machine: the same commit runs the very same inputs and so
#   gives the same verdict. Each target (build/fuzz/fuzz/<fuzzer>_fixed, fuzz/fixed_inputs.cpp)
#   first replays every committed seed in fuzz/corpus/<fuzzer>/, sorted by name, then a fixed
#   number of inputs that a seeded generator makes from those seeds, with no coverage feedback
#   and nothing read from the machine: not the order a folder lists, not timing, not the
#   caller's environment. Each prints a digest of all its inputs: equal digests mean the same
#   inputs ran. (What a target does with an input depends otherwise only on the Debian 12
#   packages it was built with and reads: the compiler, FreeType and its font.)
# - A campaign is not repeatable, on purpose: libFuzzer steers by the coverage each input adds,
#   and its path depends on the order it reads a folder, on timing and, with FUZZ_FORK, on how
#   the workers interleave; -seed does not pin that down. What a campaign finds is a fault all
#   the same: mend it, add the input to fuzz/corpus/<fuzzer>/, and every --smoke replays it.
# Campaigns keep new inputs in build/fuzz/corpus/<fuzzer>/ (fuzz/corpus/<fuzzer>/ holds the
# committed seeds and is only read); crashing inputs go to build/fuzz/artifacts/, each run's log
# to build/fuzz/logs/. Replay one input with build/fuzz/fuzz/<fuzzer> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

# Fuzzer and its --smoke count of generated inputs: 15 to 40 s of one core each (the panel
# fuzzer paints a whole panel per action, so it runs a hundred times fewer inputs).
fuzzers=(block_load_fuzzer block_roundtrip_fuzzer evaluate_fuzzer panel_script_fuzzer object_file_fuzzer
         obj_reader_fuzzer ply_reader_fuzzer gltf_reader_fuzzer)
[ -n "${FUZZERS:-}" ] && read -r -a fuzzers <<<"$FUZZERS"
declare -A smoke_runs=([block_load_fuzzer]=1000000 [block_roundtrip_fuzzer]=200000
                       [evaluate_fuzzer]=1000000 [panel_script_fuzzer]=4000
                       [object_file_fuzzer]=500000 [obj_reader_fuzzer]=100000
                       [ply_reader_fuzzer]=1000000 [gltf_reader_fuzzer]=300000)

out=build/fuzz
smoke=0
[ "${1:-}" = --smoke ] && smoke=1
fork=()
[ -n "${FUZZ_FORK:-}" ] && fork=(-fork="$FUZZ_FORK")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

mkdir -p "$out/artifacts" "$out/logs"
pids=()
for f in "${fuzzers[@]}"; do
  if [ $smoke = 1 ]; then
    # Nothing from the caller's environment steers it either: the stand-in's font, the
    # sanitizers' options.
    env -u HALORIM_FONT -u ASAN_OPTIONS -u UBSAN_OPTIONS "$out/fuzz/${f}_fixed" -runs="${smoke_runs[$f]}" -seed=1 \
      -artifact_prefix="$out/artifacts/$f-" "fuzz/corpus/$f" >"$out/logs/$f.log" 2>&1 &
  else
    mkdir -p "$out/corpus/$f"
    "$out/fuzz/$f" -max_total_time="${1:-60}" "${fork[@]}" -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$f-" "$out/corpus/$f" "fuzz/corpus/$f" >"$out/logs/$f.log" 2>&1 &
  fi
  pids+=($!)
done

failed=0
for i in "${!fuzzers[@]}"; do
  f=${fuzzers[$i]}
  if wait "${pids[$i]}"; then
    # --smoke: the inputs' count and digest; a campaign: the last status line (executions,
    # coverage as cov: edges and ft: features, corpus).
    echo "=== $f: $(grep -E '^fixed inputs:|^#[0-9]+' "$out/logs/$f.log" | tail -1)" >&2
  else
    failed=1
    echo "=== $f FAILED; log $out/logs/$f.log, input in $out/artifacts/:" >&2
    grep -E 'ERROR|invariant|runtime error|SUMMARY|Test unit written|^fixed inputs' "$out/logs/$f.log" | head -20 >&2 || true
  fi
done
exit $failed
