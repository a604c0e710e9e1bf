#!/usr/bin/env bash
# Installs what is missing, builds every preset CI checks and runs all their tests.
#   scripts/test.sh             all presets
#   scripts/test.sh debug asan  only these
# win32 cross-builds Halorim.p and its tests for 32-bit Windows and runs them under Wine; after
# debug in the same run it also requires crossbits to match the debug build bit for bit, and it
# makes the zip a user installs (build/win32/Halorim-<version>-win32.zip) and runs halorim validate
# on the Halorim.p inside it with the Windows tool under Wine. fuzz runs every fuzz target on
# fixed inputs, the same on every machine (scripts/fuzz.sh --smoke).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# puppeteer-core for the studio's browser test, exactly as locked; it drives the system's
# chromium and downloads no browser.
(cd tests/studio/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(debug asan tsan win32 fuzz)

jobs=$(nproc)
built_debug=0
passed=0
failed=0
# Runs ctest and adds its counts to the totals printed at the end.
run_ctest() {
  local log
  log=$(mktemp)
  local rc=0
  ctest "$@" 2>&1 | tee "$log" || rc=$?
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -n "$line" ]; then
    local total bad
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$(( passed + total - bad ))
    failed=$(( failed + bad ))
  fi
  if [ "$rc" -ne 0 ]; then
    echo "$passed passed, $((failed > 0 ? failed : 1)) failed" >&2
    exit "$rc"
  fi
}
for p in "${presets[@]}"; do
  echo "=== preset $p" >&2
  start=$(date +%s)
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  if [ "$p" = fuzz ]; then
    scripts/fuzz.sh --smoke
  elif [ "$p" = win32 ]; then
    # The first Wine start creates the prefix: timed apart from the suite.
    t=$(date +%s)
    scripts/wine-run.sh build/win32/wine
    echo "=== Wine prefix took $(( $(date +%s) - t )) s" >&2
    t=$(date +%s)
    HALORIM_CROSSBITS_REQUIRED=$built_debug run_ctest --preset "$p" -j "$jobs" --timeout 900
    echo "=== tests under Wine took $(( $(date +%s) - t )) s" >&2
    (cd build/win32 && cpack >/dev/null)
    zip=$(ls build/win32/Halorim-*-win32.zip)
    listing=$(cmake -E tar tf "$zip")
    grep -q '/Halorim.p$' <<<"$listing" && grep -q '/INSTALL.txt$' <<<"$listing" ||
      { echo "$zip lacks Halorim.p or INSTALL.txt" >&2; exit 1; }
    echo "=== package $zip" >&2
    # The zip's own Halorim.p, not the build's, validated by the Windows tool under Wine.
    t=$(date +%s)
    unpacked=build/win32/validate-zip
    rm -rf "$unpacked" && mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "../$(basename "$zip")")
    dll=$(find "$unpacked" -name Halorim.p | head -n 1)
    (cd "$(dirname "$dll")" &&
      "$OLDPWD/scripts/wine-run.sh" "$OLDPWD/build/win32/wine" "$OLDPWD/build/win32/halorim.exe" \
        validate --level 5 --seed 2026 --json validate.json Halorim.p) ||
      { echo "the zip's Halorim.p failed halorim validate under Wine" >&2; exit 1; }
    echo "=== validate of the zip's Halorim.p under Wine took $(( $(date +%s) - t )) s" >&2
  else
    run_ctest --preset "$p" -j "$jobs" --timeout 900
  fi
  [ "$p" = debug ] && built_debug=1
  echo "=== preset $p took $(( $(date +%s) - start )) s" >&2
done
echo "all presets: $passed passed, $failed failed"
