#!/usr/bin/env bash
# Builds the 32-bit Windows Halorim.p with its tests (preset win32) and runs the suite under Wine.
# Prints how long each step took; the first test run includes creating the Wine prefix.
#   scripts/test-win32.sh [-jN]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:--j$(nproc)}

step() {
  local name=$1
  shift
  local t0
  t0=$(date +%s%N)
  "$@"
  echo "test-win32: $name took $(( ($(date +%s%N) - t0) / 1000000 )) ms" >&2
}

step configure cmake --preset win32
step build cmake --build --preset win32 "$jobs"
step "Wine prefix" scripts/wine-run.sh build/win32/wine
step "tests under Wine" ctest --preset win32 "$jobs"
