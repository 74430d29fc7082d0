#!/usr/bin/env bash
# The Makefile's static build against the dynamically linked PIE that plain
# CMake (and so a distribution) builds: time and peak memory at 10 tun links,
# side by side in one namespace, ROUNDS runs of hyperfine.
#   bench/linking.sh [ROUNDS]    (tools/install-deps.sh build bench)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
tools/require-namespaces.sh bench/linking.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make >/dev/null
tools/cmake-step.sh configure "$work/dynamic-build" -DBUILD_TESTING=OFF
tools/cmake-step.sh build "$work/dynamic-build" ifreport
# Copies in one folder: a binary as the linker wrote it starts slower than a
# copy of it (docs/performance.md).
cp build/ifreport "$work/static"
cp "$work/dynamic-build/ifreport" "$work/dynamic"
unshare -rn bash -s "$work" "$rounds" <<'NAMESPACE'
set -euo pipefail
work=$1 rounds=$2
{
  echo "link set lo up"
  for i in $(seq 1 10); do
    echo "tuntap add dev t$i mode tun"
    echo "link set t$i up"
    echo "addr add 10.0.$i.1/24 dev t$i"
  done
} | ip -batch -
# Medians, static and dynamic, one line per round.
for round in $(seq 1 "$rounds"); do
  hyperfine -N -w 20 -r 300 --style none --export-json "$work/round.json" \
    "$work/static" "$work/dynamic" >/dev/null 2>&1
  python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"]
print("round %s: median static %.2f ms, dynamic %.2f ms" % (sys.argv[2], r[0]["median"] * 1e3, r[1]["median"] * 1e3))' \
    "$work/round.json" "$round"
done
for binary in static dynamic; do
  peak=0
  for _ in 1 2 3 4 5; do
    kb=$(/usr/bin/time -f '%M' "$work/$binary" 2>&1 >/dev/null | tail -n 1)
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$binary: peak RSS $peak KiB"
done
NAMESPACE
