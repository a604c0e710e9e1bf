#!/usr/bin/env bash
# The main job: build the module and the stand-in host, then render the built-in preview scene
# through Halorim.p to preview.png in the current folder. Arguments go to `halorim render`
# (for example --mesh FILE, --settings FILE, --set Width=50, --out FILE).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh" --native
cmake -S "$root" --preset release >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target halorim Halorim

exec "$root/build/release/halorim" render "$@"
