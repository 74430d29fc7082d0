#!/usr/bin/env bash
# tools/check-debian-version.sh against the Debian versions a package of
# VERSION may carry: the usual, an epoch, binNMU, backport, NMU, Ubuntu,
# repacked tarballs, snapshots after the release and candidates before it,
# and +really back to it, agree; those that name another release do not.
#   version_cases_test.sh VERSION
set -euo pipefail
version=$1
check=$(dirname "$0")/../tools/check-debian-version.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
check() {
  local expected=$1 debian=$2
  printf 'ifreport (%s) unstable; urgency=medium\n' "$debian" >"$work/changelog"
  if bash "$check" "$version" "$work/changelog" >"$work/out" 2>&1; then
    actual=agrees
  else
    actual=differs
  fi
  if [ "$actual" != "$expected" ]; then
    echo "version cases: $debian $actual, expected it $expected: $(cat "$work/out")"
    status=1
  fi
}
for debian in "$version-1" "1:$version-1" "$version-1+b1" "$version-1~bpo12+1" "$version-1.1" \
  "$version-0ubuntu1" "$version+ds-1" "$version+dfsg-1" "$version+ds1-2" "$version+dfsg.1-1" \
  "$version~ds-1" "$version+git20270103.abc1234-1" "$version+git20270103-1~bpo12+1" \
  "$version~rc1-1" "1:$version~rc1-1" "9.9+really$version-1"; do
  check agrees "$debian"
done
for debian in "9$version-1" "${version}1-1" "$version.1-1" "$version-rc1-1" "$version+really-1" \
  "$version+really0.0.1-1" "$version+really9$version-1" "0.0.0-1"; do
  check differs "$debian"
done
[ "$status" -eq 0 ] && echo "version cases: every Debian form of $version agrees, others do not"
exit "$status"
