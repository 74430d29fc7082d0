#!/usr/bin/env bash
# The version is written once, in project(VERSION) in CMakeLists.txt; the
# manual page is filled from it, and debian/changelog must name the same
# upstream version. Fails when either has drifted.
#   version_test.sh VERSION PAGE CHANGELOG
set -euo pipefail
version=$1
page=$2
changelog=$3
fail() { echo "version: $*"; exit 1; }

title=$(sed -n '1s/^\.TH [^"]*"ifreport \([^"]*\)".*/\1/p' "$page")
[ "$title" = "$version" ] || fail "manual page says '$title', CMakeLists.txt says $version"

# A release tarball has no debian/; the package's source tree has.
if [ -e "$changelog" ]; then
  # ifreport (EPOCH:UPSTREAM-REVISION) DIST; urgency=...: the upstream part,
  # without the suffix of a repacked tarball (+ds, +dfsg, ~ds1, ...).
  package=$(sed -n '1s/^ifreport (\([^)]*\)).*/\1/p' "$changelog")
  upstream=${package#*:}
  upstream=${upstream%-*}
  upstream=$(sed -E 's/[+~](ds|dfsg)[.0-9]*$//' <<<"$upstream")
  [ "$upstream" = "$version" ] ||
    fail "debian/changelog says '$package', CMakeLists.txt says $version"
  echo "version: $version in CMakeLists.txt, the manual page and debian/changelog ($package)"
else
  echo "version: $version in CMakeLists.txt and the manual page (no debian/changelog)"
fi
