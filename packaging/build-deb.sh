#!/usr/bin/env bash
# Builds the Debian package into BUILD_DIR (default build-deb) the way Debian
# builds its packages: compiler and linker flags from dpkg-buildflags with all
# hardening on, and reproducibly, so that the same commit gives the same .deb
# byte for byte wherever and whenever it is built.
#   packaging/build-deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

# Every timestamp in the package is this one: the last commit's time unless
# the caller sets it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

# dpkg-buildflags maps the source folder to "." in debug information
# (-ffile-prefix-map), so no build path reaches the binary.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# The C library shared, as Debian requires, the C++ runtime static. No build
# type: the flags are dpkg-buildflags' alone, as debhelper builds with.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DIFREPORT_DEBIAN_LAYOUT=ON -DIFREPORT_STATIC=OFF -DIFREPORT_STATIC_RUNTIME=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ifreport compressed_docs
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/ifreport_*.deb
