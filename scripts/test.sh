#!/usr/bin/env bash
# Installs what is missing, builds every preset CI checks and runs all their tests.
#   scripts/test.sh             all presets
#   scripts/test.sh debug asan  only these
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(debug asan tsan)

jobs=$(nproc)
for p in "${presets[@]}"; do
  echo "=== preset $p" >&2
  start=$(date +%s)
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  ctest --preset "$p" -j "$jobs"
  echo "=== preset $p took $(( $(date +%s) - start )) s" >&2
done
