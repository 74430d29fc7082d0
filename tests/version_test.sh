#!/usr/bin/env bash
# The version is written once, in project(VERSION) in CMakeLists.txt; the
# manual page is filled from it. Fails when the page names another.
# (debian/changelog is compared with it in CI, by tools/check-debian-version.sh:
# a distribution builds this suite with a debian/ of its own, whose versions
# are its packager's to choose.)
#   version_test.sh VERSION PAGE
set -euo pipefail
version=$1
page=$2

title=$(sed -n '1s/^\.TH [^"]*"ifreport \([^"]*\)".*/\1/p' "$page")
if [ "$title" != "$version" ]; then
  echo "version: manual page says '$title', CMakeLists.txt says $version"
  exit 1
fi
echo "version: $version in CMakeLists.txt and the manual page"
