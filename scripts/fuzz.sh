#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzzer on its corpus, all at once; any crash, sanitizer
# report or broken invariant fails the script, and the input that caused it is kept.
#   scripts/fuzz.sh [SECONDS]          each fuzzer for SECONDS (default 60)
#   scripts/fuzz.sh --smoke            each fuzzer for a fixed number of inputs with a fixed seed,
#                                      from the committed seeds only: repeatable (CI)
#   FUZZ_FORK=4 scripts/fuzz.sh 3600   each fuzzer with 4 worker processes (a longer campaign)
# New inputs go to build/fuzz/corpus/<fuzzer>/ (fuzz/corpus/<fuzzer>/ holds the committed seeds
# and is only read); crashing inputs to build/fuzz/artifacts/; each run's log to build/fuzz/logs/.
# Replay one input with build/fuzz/fuzz/<fuzzer> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

# Fuzzer and its --smoke input count: about 30 s of one core each (the panel fuzzer paints a
# whole panel per action, so it runs a hundred times fewer inputs).
fuzzers=(block_load_fuzzer block_roundtrip_fuzzer evaluate_fuzzer panel_script_fuzzer object_file_fuzzer)
declare -A smoke_runs=([block_load_fuzzer]=1000000 [block_roundtrip_fuzzer]=200000
                       [evaluate_fuzzer]=1000000 [panel_script_fuzzer]=4000
                       [object_file_fuzzer]=1000000)

out=build/fuzz
smoke=0
[ "${1:-}" = --smoke ] && smoke=1
fork=()
[ -n "${FUZZ_FORK:-}" ] && fork=(-fork="$FUZZ_FORK")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

mkdir -p "$out/artifacts" "$out/logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pids=()
for f in "${fuzzers[@]}"; do
  if [ $smoke = 1 ]; then
    limit=(-runs="${smoke_runs[$f]}" -seed=1)
    corpus=$scratch/$f
  else
    limit=(-max_total_time="${1:-60}")
    corpus=$out/corpus/$f
  fi
  mkdir -p "$corpus"
  "$out/fuzz/$f" "${limit[@]}" "${fork[@]}" -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$f-" "$corpus" "fuzz/corpus/$f" >"$out/logs/$f.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!fuzzers[@]}"; do
  f=${fuzzers[$i]}
  if wait "${pids[$i]}"; then
    # The last status line: executions, coverage (cov: edges, ft: features), corpus.
    echo "=== $f: $(grep -E '^#[0-9]+' "$out/logs/$f.log" | tail -1)" >&2
  else
    failed=1
    echo "=== $f FAILED; log $out/logs/$f.log, input in $out/artifacts/:" >&2
    grep -E 'ERROR|invariant|runtime error|SUMMARY|Test unit written' "$out/logs/$f.log" | head -20 >&2 || true
  fi
done
exit $failed
