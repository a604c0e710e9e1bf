#!/usr/bin/env bash
# Compares the crossbits output of two builds bit for bit:
#   crossbits-compare.sh NATIVE_PROGRAM -- OTHER_COMMAND...
# Every section must be identical except "libm" (the platform's own maths functions), whose
# differences are listed to show which function would be to blame. Exits 0 when identical,
# 1 when not, 77 when NATIVE_PROGRAM is missing (unless HALORIM_CROSSBITS_REQUIRED=1).
set -u
native=$1
shift
[ "${1:-}" = "--" ] && shift

if [ ! -x "$native" ]; then
  echo "crossbits-compare: no native program at $native (build the debug preset first)" >&2
  [ "${HALORIM_CROSSBITS_REQUIRED:-0}" = 1 ] && exit 1
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$native" >"$dir/native" || { echo "crossbits-compare: $native failed" >&2; exit 1; }
"$@" >"$dir/other" || { echo "crossbits-compare: $* failed" >&2; exit 1; }

status=0
for section in tables noise portable shaping evaluate panel libm; do
  grep "^$section " "$dir/native" >"$dir/n.$section"
  grep "^$section " "$dir/other" >"$dir/o.$section"
  lines=$(wc -l <"$dir/n.$section")
  differing=$(diff "$dir/n.$section" "$dir/o.$section" | grep -c '^<')
  echo "crossbits-compare: $section: $differing of $lines lines differ"
  if [ "$lines" -eq 0 ]; then
    echo "crossbits-compare: $section: no output at all" >&2
    status=1
  elif [ "$differing" -ne 0 ]; then
    diff "$dir/n.$section" "$dir/o.$section" | head -6
    [ "$section" = libm ] || status=1
  fi
done
cmp -s <(grep -v '^libm ' "$dir/native") <(grep -v '^libm ' "$dir/other") || status=1
[ $status -eq 0 ] && echo "crossbits-compare: identical"
exit $status
