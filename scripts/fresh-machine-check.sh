#!/usr/bin/env bash
# Checks the README's "on a fresh Debian 12 machine": makes a bare Debian 12 root (minbase, plus
# git to clone with), clones the source into it and runs the README's two commands
# there as root, `scripts/preview.sh` then `scripts/test.sh`, in a clean environment (but for
# the host's network set-up: name servers and locally added certificate authorities). A missing
# install step fails here even where the machine running the script has every package. Not part
# of CI (it fetches a whole system and builds every preset: about 17 minutes on 6 cores).
#   scripts/fresh-machine-check.sh [SOURCE [REF]]
#     SOURCE  a repository folder (default: this checkout) or a git URL
#     REF     the branch, tag or commit to check (default: HEAD of SOURCE; it must be committed,
#             and reachable from a branch when SOURCE is a folder)
#   FRESH_CPUS=0-5     run on these cores only (taskset); the scripts' `nproc` then sees that many
#   FRESH_MIRROR=URL   the Debian mirror (default http://deb.debian.org/debian)
#   FRESH_KEEP=1       keep the root afterwards (its path is printed)
# Prints each command's time and last lines; the logs and preview.png go to build/fresh-machine/
# of this checkout. Exits 0 only if both commands did. Needs root, and mmdebstrap or debootstrap.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source=${1:-$here}
ref=${2:-HEAD}
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
out=$here/build/fresh-machine

[ "$(id -u)" -eq 0 ] || { echo "fresh-machine-check: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }

root=$(mktemp -d /var/tmp/halorim-fresh.XXXXXX)
cleanup() {
  # Anything still running inside the root (a Wine server, say) goes first.
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null || true
  done
  if [ "${FRESH_KEEP:-0}" = 1 ]; then
    echo "fresh-machine-check: the root is kept in $root" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

if [ -d "$source" ]; then
  commit=$(git -C "$source" rev-parse --verify "$ref^{commit}")
  git clone -q --bare "$source" "$root.git"
  url=/srv/source.git
else
  commit=$ref
  url=$source
fi

# git to clone with, and for a URL the certificates https needs; nothing else.
include=git
[ -d "$source" ] || include=git,ca-certificates
start=$(date +%s)
t=$start
suite=bookworm
if command -v mmdebstrap >/dev/null; then
  mmdebstrap -q --variant=minbase --include="$include" "$suite" "$root" \
    "deb $mirror $suite main" "deb $mirror $suite-updates main" \
    "deb ${mirror%/debian}/debian-security $suite-security main"
else
  debootstrap --variant=minbase --include="$include" "$suite" "$root" "$mirror" >/dev/null
fi
bootstrap_s=$(( $(date +%s) - t ))
echo "=== a bare Debian 12 root in $root took $bootstrap_s s" >&2
# The network the root is on is the host's: its name servers, and the certificate authorities
# the host has added locally (a TLS proxy's, say), which every machine on that network has. The
# ca-certificates package, once the scripts install it, takes them in; until then they are inert.
cp /etc/resolv.conf "$root/etc/resolv.conf"
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
fi
tls_env=()
for v in NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR; do
  [ -n "${!v:-}" ] && tls_env+=("$v=${!v}")
done
if [ -d "$root.git" ]; then
  mkdir -p "$root/srv" && mv "$root.git" "$root/srv/source.git"
fi

# The user's session: clone, then the README's two commands, each timed with its status kept.
cat >"$root/root/fresh-run.sh" <<EOF
set -u
cd /root
git clone -q "$url" halorim && cd halorim && git checkout -q --detach "$commit" || exit 3
echo "=== checked out \$(git log -1 --format='%h %s')"
for cmd in preview test; do
  t=\$(date +%s)
  scripts/\$cmd.sh >/root/\$cmd.log 2>&1
  rc=\$?
  echo "\$cmd \$rc \$(( \$(date +%s) - t ))" >>/root/results
done
EOF

pin=()
[ -n "${FRESH_CPUS:-}" ] && pin=(taskset -c "$FRESH_CPUS")
# A mount namespace of its own: the binds go when the run ends, and never show outside it.
unshare --mount --propagation private bash -c '
  set -e
  r=$1; shift
  mount --bind /proc "$r/proc"
  mount --bind /sys "$r/sys"
  mount --bind /dev "$r/dev"
  mount --bind /dev/pts "$r/dev/pts"
  mount --bind /dev/shm "$r/dev/shm"
  exec "$@" /bin/bash /root/fresh-run.sh
' fresh "$root" "${pin[@]}" chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb USER=root LOGNAME=root \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${tls_env[@]}" || true

mkdir -p "$out"
status=0
for cmd in preview test; do
  [ -f "$root/root/$cmd.log" ] && cp "$root/root/$cmd.log" "$out/$cmd.log"
  line=$(grep "^$cmd " "$root/root/results" 2>/dev/null || echo "$cmd - -")
  read -r _ rc secs <<<"$line"
  echo "=== scripts/$cmd.sh: exit status $rc after $secs s; its last lines (all in $out/$cmd.log):"
  tail -n 4 "$out/$cmd.log" 2>/dev/null | sed 's/^/    /'
  [ "$rc" = 0 ] || status=1
done
[ -f "$root/root/halorim/preview.png" ] && cp "$root/root/halorim/preview.png" "$out/preview.png"
echo "=== all of it, the root made, took $(( $(date +%s) - start )) s"
exit $status
