#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, headless and quiet:
#   wine-run.sh PREFIX_DIR PROGRAM.exe [ARGS...]
#   wine-run.sh PREFIX_DIR            only make sure the prefix exists
# The Wine prefix in PREFIX_DIR is created on first use (a few seconds, under a lock so that
# parallel tests create it once) and a wineserver is kept warm between programs.
set -u
prefix=$(realpath -m "$1") # Wine wants an absolute path
shift

export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no menu entries written into the home folder.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

make_prefix() {
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || return 1
  # A crashing program exits at once with a backtrace instead of waiting on a crash dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || return 1
  # Windows exist without an X server (the colour dialog needs them); nothing is drawn.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || return 1
  wineserver -w
  touch "$WINEPREFIX.ready"
}

if [ ! -e "$WINEPREFIX.ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -e "$WINEPREFIX.ready" ]; then
      start=$(date +%s%N)
      # Close the lock for Wine's own background processes, or they hold it for their life.
      make_prefix 9>&- || { echo "wine-run.sh: cannot create the Wine prefix $WINEPREFIX" >&2; exit 1; }
      echo "wine-run.sh: created Wine prefix in $(( ($(date +%s%N) - start) / 1000000 )) ms" >&2
    fi
  ) 9>"$WINEPREFIX.lock" || exit 1
fi

[ $# -eq 0 ] && exit 0

# Keep one server alive between programs (saves ~0.5 s each); it must not hold our output open.
wineserver -p30 </dev/null >/dev/null 2>&1

# Wine's background processes may inherit the program's stdout and keep a pipe open after the
# program ends, so ctest would wait on them: write into files and show them afterwards.
out=$(mktemp) err=$(mktemp)
show() { cat "$out"; cat "$err" >&2; rm -f "$out" "$err"; }
# Run in the background so that a timeout's signal still shows what the program printed.
wine "$@" >"$out" 2>"$err" </dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null; show; exit 124' TERM INT
wait "$pid"
rc=$?
show
exit $rc
