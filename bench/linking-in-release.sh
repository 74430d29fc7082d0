#!/usr/bin/env bash
# bench/linking.sh in a fresh root of another Debian release, so that the
# package's binary, the static build and their no-ops are that release's
# (its compiler, C library and C++ runtime), timed against its `ip`. The
# root is entered with chroot in a mount namespace of its own; the host's
# /dev gives it /dev/net/tun.
#   bench/linking-in-release.sh RELEASE [SAMPLES]    (as root)
# Writes the results to LINKING_OUT (default: a new folder in /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
release=$1
samples=${2:-3}
[ "$(id -u)" -eq 0 ] || {
  echo "linking-in-release: run as root (it makes and enters a root)"
  exit 1
}
out=${LINKING_OUT:-$(mktemp -d /tmp/ifreport-linking-$release.XXXXXX)}
mkdir -p "$out"
tarball=$(tools/debian-root.sh "$release" minbase)
root=$(mktemp -d /tmp/ifreport-root-$release.XXXXXX)
trap 'rm -rf "$root"' EXIT
tar --numeric-owner -C "$root" -xpf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q --no-local "$PWD" "$root/root/ifreport"
git -C "$root/root/ifreport" checkout -q "$(git rev-parse HEAD)"

unshare --mount --propagation private bash -s "$root" "$out" "$samples" <<'ROOT'
set -euo pipefail
root=$1 out=$2 samples=$3
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mkdir -p "$root/results"
mount --bind "$out" "$root/results"
chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive sh -c '
  set -e
  cd /root/ifreport
  tools/install-deps.sh build bench package 2>/dev/null
  LINKING_OUT=/results bench/linking.sh "$1"' sh "$samples"
ROOT
echo "linking-in-release: $release's results in $out"
