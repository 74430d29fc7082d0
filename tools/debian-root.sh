#!/usr/bin/env bash
# A root tarball of a Debian release, made by mmdebstrap and kept in a cache
# for a few days, for the tools that build, test and install in a root of
# their own (sbuild's unshare mode, piuparts, the release matrix). Prints
# the tarball's path.
#   tools/debian-root.sh [--gzip] RELEASE VARIANT [PACKAGE,...]
#   (VARIANT as mmdebstrap has them: minbase, buildd; PACKAGE,... besides;
#   --gzip for a compressed tarball, as piuparts takes them)
# Environment:
#   IFREPORT_ROOT_CACHE    folder for the tarballs (default /var/cache/ifreport-roots)
#   IFREPORT_ROOT_MAX_AGE  days a tarball is used before it is made anew (default 3)
set -euo pipefail
suffix=tar
if [ "${1:-}" = --gzip ]; then
  suffix=tar.gz
  shift
fi
release=$1
variant=$2
include=${3:-}
cache=${IFREPORT_ROOT_CACHE:-/var/cache/ifreport-roots}
max_age=${IFREPORT_ROOT_MAX_AGE:-3}
mirror=http://deb.debian.org/debian

name=$release-$variant${include:+-$(echo "$include" | tr , -)}
tarball=$cache/$name.$suffix
mkdir -p "$cache"
# One maker at a time; a second caller waits and takes its tarball.
exec 9>"$tarball.lock"
flock 9
if [ -n "$(find "$tarball" -type f -mmin -$((max_age * 1440)) 2>/dev/null)" ]; then
  echo "$tarball"
  exit 0
fi
log=$cache/$name.$suffix.log
# This machine's way with the mirror's dates: a mirror that is a snapshot
# serves Release files past their Valid-Until.
options=()
while IFS= read -r line; do
  options+=("--aptopt=$line")
done < <(apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' || true)
# The update and security suites of a stable release, as its users have.
extra=()
case $release in
  unstable | sid | experimental) ;;
  *)
    extra=("deb $mirror $release-updates main"
      "deb http://deb.debian.org/debian-security $release-security main")
    ;;
esac
if ! mmdebstrap --variant="$variant" ${include:+--include="$include"} "${options[@]}" \
  "$release" "$tarball.new.$suffix" "$mirror" "${extra[@]}" >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  rm -f "$tarball.new.$suffix"
  echo "debian-root: mmdebstrap $release ($variant) failed; log: $log" >&2
  exit 1
fi
mv "$tarball.new.$suffix" "$tarball"
echo "$tarball"
