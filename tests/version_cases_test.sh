#!/usr/bin/env bash
# version_test.sh against the Debian versions a package of VERSION may carry:
# the usual, an epoch, binNMU, backport, NMU, Ubuntu and repacked tarballs
# agree; another upstream version does not.
#   version_cases_test.sh VERSION PAGE
set -euo pipefail
version=$1
page=$2
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
check() {
  local expected=$1 debian=$2
  printf 'ifreport (%s) unstable; urgency=medium\n' "$debian" >"$work/changelog"
  if bash "$here/version_test.sh" "$version" "$page" "$work/changelog" >"$work/out" 2>&1; then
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
  "$version~ds-1"; do
  check agrees "$debian"
done
for debian in "9$version-1" "$version.1-1" "$version+git20260101-1" "$version+really-1"; do
  check differs "$debian"
done
[ "$status" -eq 0 ] && echo "version cases: every Debian form of $version agrees, others do not"
exit "$status"
