#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzzer on its corpus, all at once; any crash, sanitizer
# report or broken invariant fails the script, and the input that caused it is kept.
#   scripts/fuzz.sh [SECONDS]      each fuzzer for SECONDS (default 60)
#   scripts/fuzz.sh --runs N       each fuzzer for N inputs with a fixed seed: repeatable (CI)
#   FUZZ_FORK=4 scripts/fuzz.sh 3600   each fuzzer with 4 worker processes (a longer campaign)
# New inputs go to build/fuzz/corpus/<fuzzer>/ (fuzz/corpus/<fuzzer>/ holds the committed seeds
# and is only read); crashing inputs to build/fuzz/artifacts/; each run's log to build/fuzz/logs/.
# Replay one input with build/fuzz/fuzz/<fuzzer> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time="${1:-60}")
if [ "${1:-}" = --runs ]; then
  limit=(-runs="${2:?--runs needs a count}" -seed=1)
fi
fork=()
[ -n "${FUZZ_FORK:-}" ] && fork=(-fork="$FUZZ_FORK")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

out=build/fuzz
mkdir -p "$out/artifacts" "$out/logs"
fuzzers=(block_load_fuzzer block_roundtrip_fuzzer evaluate_fuzzer)
pids=()
for f in "${fuzzers[@]}"; do
  mkdir -p "$out/corpus/$f"
  "$out/fuzz/$f" "${limit[@]}" "${fork[@]}" -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$f-" "$out/corpus/$f" "fuzz/corpus/$f" >"$out/logs/$f.log" 2>&1 &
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
