#!/usr/bin/env bash
# Installs the Debian packages the build, the tools and the tests need.
# Safe to run again: it only asks apt for what is missing.
#   scripts/install-deps.sh            everything (native, sanitizers, renderer, Windows cross + Wine)
#   scripts/install-deps.sh --native   only what the native build and the preview renderer need
set -euo pipefail

native=(
  build-essential cmake ninja-build pkg-config clang
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libpng-dev libfreetype-dev fonts-dejavu-core
  libembree-dev libtbb-dev libassimp-dev assimp-testmodels libtinygltf-dev
  libstb-dev libnoise-dev libclang-rt-14-dev locales valgrind libmpfr-dev libwebp-dev python3-mpmath
  libcpp-httplib-dev libmicrohttpd-dev nlohmann-json3-dev chromium
)
# The studio's browser test runs puppeteer-core under node; a node that is already there (with
# its own npm) is kept rather than replaced by Debian's.
command -v node >/dev/null 2>&1 || native+=(nodejs)
command -v npm >/dev/null 2>&1 || native+=(npm)
cross=(g++-mingw-w64-i686 wine wine32:i386 xvfb xauth)

want=("${native[@]}")
if [ "${1:-}" != "--native" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    need_update=1
  fi
  want+=("${cross[@]}")
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
