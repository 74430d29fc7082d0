#!/usr/bin/env bash
# The program as users get it, against what a program linked the same way
# costs when it does nothing: the binary inside the Debian package (make deb,
# without its tests) and a no-op built with the package's flags (shared C
# library, libstdc++ and libgcc_s, the same hardening); the Makefile's static
# build and a static no-op; the program and the no-op with the C++ runtime
# linked in (-DIFREPORT_STATIC_CXX_RUNTIME=ON); and `ip -br addr`. For 1, 10
# and 100 tun links (bench/with-links.sh): SAMPLES samples of 20 interleaved
# rounds of 10 runs (bench/rounds.py), then bench/ranges.py's table of each
# median and difference over the samples.
#   bench/linking.sh [SAMPLES]    (tools/install-deps.sh build bench package)
# Writes its results to LINKING_OUT (default: a new folder in /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
samples=${1:-3}
out=${LINKING_OUT:-$(mktemp -d /tmp/ifreport-linking.XXXXXX)}
mkdir -p "$out/bin"
[ "$(id -u)" -eq 0 ] || tools/require-namespaces.sh bench/linking.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make >/dev/null
cmake --build build -j "$(nproc)" --target noop >/dev/null
DEB_BUILD_OPTIONS=nocheck make deb DEB_DIR="$work/deb" >/dev/null
dpkg-deb -x "$work"/deb/ifreport_*.deb "$work/deb/root"
# Configured as debhelper configures the package, with its flags.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
for runtime in OFF ON; do
  cmake -S . -B "$work/runtime-$runtime" -DCMAKE_BUILD_TYPE=None \
    -DIFREPORT_STATIC_CXX_RUNTIME=$runtime >/dev/null
  cmake --build "$work/runtime-$runtime" -j "$(nproc)" --target ifreport noop >/dev/null
done
# Copies in one folder: a binary as the linker wrote it peaks higher than a
# copy of it and mostly starts slower (docs/performance.md).
cp "$work/deb/root/usr/bin/ifreport" "$out/bin/deb"
cp "$work/runtime-OFF/bench/noop" "$out/bin/noop"
cp build/ifreport "$out/bin/static"
cp build/bench/noop "$out/bin/static-noop"
cp "$work/runtime-ON/ifreport" "$out/bin/static-runtime"
cp "$work/runtime-ON/bench/noop" "$out/bin/static-runtime-noop"
{
  . /etc/os-release
  echo "release: $PRETTY_NAME; $(g++ --version | head -n 1); $(ip -V)"
  for binary in deb noop static-runtime static-runtime-noop; do
    echo "$binary needs: $(readelf -d "$out/bin/$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
  done
  # The no-op has nothing that a stack protector or a fortified call would
  # show in the binary: its compile and link lines show its flags.
  if command -v hardening-check >/dev/null; then hardening-check "$out/bin/deb" || true; fi
  echo "the package's main.cpp compiled with: $(grep -m 1 -o -- '-g .*main.cpp.o -c' "$work/deb/build.log")"
  echo "noop compiled with: $(sed -n 's/^CXX_\(DEFINES\|FLAGS\) = //p' "$work/runtime-OFF/bench/CMakeFiles/noop.dir/flags.make" | tr '\n' ' ')"
  echo "noop linked with: $(cat "$work/runtime-OFF/bench/CMakeFiles/noop.dir/link.txt")"
} | tee "$out/about.txt"

commands=("$out/bin/deb" "$out/bin/noop" "$out/bin/static" "$out/bin/static-noop"
  "$out/bin/static-runtime" "$out/bin/static-runtime-noop" "ip -br addr")
for sample in $(seq 1 "$samples"); do
  mkdir -p "$out/sample-$sample"
  for n in 1 10 100; do
    bench/with-links.sh "$n" python3 bench/rounds.py "$out/sample-$sample/times-$n.json" 20 10 "${commands[@]}"
  done
done
python3 bench/ranges.py --column '{deb} - {noop}' --column '{static} - {static-noop}' \
  --column '{deb} - {noop} - ({static} - {static-noop})' \
  --column '{deb} - {noop} - ({static-runtime} - {static-runtime-noop})' \
  --column '{static-runtime} - {static-runtime-noop} - ({static} - {static-noop})' \
  --column '{noop} - {static-runtime-noop}' --column '{static-runtime-noop} - {static-noop}' \
  --column '{deb} / {static}' --column '{deb} / {ip -br addr}' --column '{static} / {ip -br addr}' \
  --peak-column '{static} / {deb}' --peak-column '{deb} / {noop}' \
  "$out"/sample-* | tee "$out/table.md"
echo "linking: results in $out"
