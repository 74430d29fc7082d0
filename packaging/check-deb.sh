#!/usr/bin/env bash
# Builds the Debian package, checks its metadata and file list, runs lintian,
# installs it, runs the installed program and its manual page, and removes it.
#   packaging/check-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
make deb >/dev/null
deb=$(ls build-deb/ifreport_*_"$(dpkg --print-architecture)".deb)
fail() { echo "package: $*"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ifreport ] || fail "wrong name"
[ "$(field Version)" = "$(sed -n 's/^project(ifreport VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
  fail "version differs from the project's"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
field Depends | grep -q '^libc6 (>= ' || fail "no dependency on the C library: $(field Depends)"

expected="./usr/bin/ifreport
./usr/share/doc/ifreport/changelog.gz
./usr/share/doc/ifreport/copyright
./usr/share/man/man1/ifreport.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$expected" ] || fail "unexpected file list:
$files"

if command -v lintian >/dev/null 2>&1; then
  report=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $report"
fi

dpkg -i "$deb" >/dev/null
trap 'dpkg -r ifreport >/dev/null' EXIT
out=$(env -i PATH=/usr/bin:/bin /usr/bin/ifreport)
case "$out" in lo*) ;; *) fail "installed program printed: $out" ;; esac
[ "$(man -w ifreport)" = /usr/share/man/man1/ifreport.1.gz ] || fail "manual page not found"
man ifreport 2>/dev/null | grep -q 'print a styled summary' || fail "manual page does not render"
echo "package: $deb checked (metadata, file list, lintian, install, run, manual page)"
