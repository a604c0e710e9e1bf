# Sourced by the scripts that make pictures with the tool: sets $root (the tree) and $tool, the
# tool HALORIM names, else build/release/halorim, built here first.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="${HALORIM:-$root/build/release/halorim}"
if [[ -z "${HALORIM:-}" ]]; then
    cmake -S "$root" --preset release >/dev/null
    cmake --build "$root/build/release" -j 6 --target halorim Halorim >/dev/null
fi
