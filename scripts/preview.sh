#!/usr/bin/env bash
# The main job: build the module and the stand-in host, then show what the shader does.
# Extra arguments go to the command.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh" --native
cmake -S "$root" --preset release >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target halorim Halorim

tool="$root/build/release/halorim"
"$tool" block new "${1:-defaults.blk}"
"$tool" block show "${1:-defaults.blk}"
