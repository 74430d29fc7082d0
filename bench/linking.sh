#!/usr/bin/env bash
# The program as users get it, side by side: the binary inside the Debian
# package (make deb, without its tests), plain CMake's binary, the
# Makefile's static build, the same dynamic build with the shared C++
# runtime (-DIFREPORT_STATIC_CXX_RUNTIME=OFF, as the package was before), and
# `ip -br addr`. For 1, 10 and 100 tun links, each in a fresh network
# namespace: SAMPLES samples, each a set of interleaved rounds of
# bench/rounds.py (20 rounds of 10 runs), each sample's medians and their
# ratios to `ip -br addr` and to the static build; then the range of each
# ratio over the samples, and peak memory.
#   bench/linking.sh [SAMPLES]    (tools/install-deps.sh build bench package)
# As root it makes the namespaces without a user namespace, so that it also
# runs in a chroot of another release (bench/linking-in-release.sh).
# Writes its results to LINKING_OUT (default: a new folder in /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
samples=${1:-3}
here=$PWD/bench
out=${LINKING_OUT:-$(mktemp -d /tmp/ifreport-linking.XXXXXX)}
mkdir -p "$out/bin"
if [ "$(id -u)" -eq 0 ]; then
  namespace=(unshare -n)
else
  tools/require-namespaces.sh bench/linking.sh
  namespace=(unshare -rn)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The Makefile's static build, plain CMake's default build, the shared
# runtime's, and the package's binary.
make >/dev/null
tools/cmake-step.sh configure "$work/plain" -DBUILD_TESTING=OFF
tools/cmake-step.sh build "$work/plain" ifreport
tools/cmake-step.sh configure "$work/shared" -DBUILD_TESTING=OFF -DIFREPORT_STATIC_CXX_RUNTIME=OFF
tools/cmake-step.sh build "$work/shared" ifreport
DEB_BUILD_OPTIONS=nocheck make deb DEB_DIR="$work/deb" >/dev/null
dpkg-deb -x "$work"/deb/ifreport_*.deb "$work/deb/root"
# Copies in one folder: a binary as the linker wrote it starts slower than a
# copy of it (docs/performance.md).
cp build/ifreport "$out/bin/static"
cp "$work/plain/ifreport" "$out/bin/plain-cmake"
cp "$work/shared/ifreport" "$out/bin/shared-runtime"
cp "$work/deb/root/usr/bin/ifreport" "$out/bin/deb"
{
  . /etc/os-release
  echo "release: $PRETTY_NAME; $(g++ --version | head -n 1); $(ip -V)"
  for binary in deb plain-cmake shared-runtime; do
    echo "$binary needs: $(readelf -d "$out/bin/$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
  done
} | tee "$out/about.txt"

commands=("$out/bin/static" "$out/bin/deb" "$out/bin/plain-cmake" "$out/bin/shared-runtime" "ip -br addr")
for n in 1 10 100; do
  for sample in $(seq 1 "$samples"); do
    "${namespace[@]}" bash -s "$n" "$out/times-$n-$sample.json" "$here" "${commands[@]}" <<'NAMESPACE'
set -euo pipefail
n=$1 times=$2 here=$3
shift 3
{
  echo "link set lo up"
  for i in $(seq 1 "$n"); do
    echo "tuntap add dev t$i mode tun"
    echo "link set t$i up"
    echo "addr add 10.$((i / 250 + 1)).$((i % 250)).1/24 dev t$i"
  done
} | ip -batch -
python3 "$here/rounds.py" "$times" 20 10 "$@"
NAMESPACE
  done
done
"${namespace[@]}" bash -s "$out" "${commands[@]}" <<'NAMESPACE' >"$out/peak.tsv"
set -euo pipefail
out=$1
shift
{
  echo "link set lo up"
  for i in $(seq 1 10); do echo "tuntap add dev t$i mode tun"; echo "link set t$i up"; done
} | ip -batch -
for command in "$@"; do
  peak=0
  for _ in 1 2 3 4 5; do
    kb=$(/usr/bin/time -f '%M' $command 2>&1 >/dev/null | tail -n 1)
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  printf '%s\t%s\n' "${command##*/}" "$peak"
done
NAMESPACE

python3 - "$out" <<'PY'
import glob, json, os, statistics, sys
out = sys.argv[1]
names = ["static", "deb", "plain-cmake", "shared-runtime", "ip -br addr"]
def short(c): return c.rsplit("/", 1)[-1]
rows = []
for n in (1, 10, 100):
    samples = []
    for path in sorted(glob.glob(os.path.join(out, "times-%d-*.json" % n))):
        t = {short(c): statistics.median(v) * 1000 for c, v in json.load(open(path)).items()}
        samples.append(t)
    def span(values, digits=2):
        lo, hi = min(values), max(values)
        f = "%%.%df" % digits
        return f % lo if f % lo == f % hi else (f % lo) + "–" + (f % hi)
    cells = [str(n)]
    for name in names:
        cells.append(span([s[name] for s in samples], 3))
    for name in names[:-1]:
        cells.append(span([s[name] / s["ip -br addr"] for s in samples]))
    for name in names[1:-1]:
        cells.append(span([s[name] / s["static"] for s in samples]))
    rows.append(cells)
head = (["links"] + ["%s ms" % n for n in names] + ["%s ÷ ip" % n for n in names[:-1]]
        + ["%s ÷ static" % n for n in names[1:-1]])
lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
lines += ["| " + " | ".join(r) + " |" for r in rows]
peaks = dict(line.rstrip("\n").split("\t") for line in open(os.path.join(out, "peak.tsv")))
lines.append("")
lines.append("Peak RSS at 10 links, KiB: " + ", ".join("%s %s" % (k, v) for k, v in peaks.items()))
text = "\n".join(lines)
open(os.path.join(out, "table.md"), "w").write(text + "\n")
print(text)
PY
echo "linking: results in $out"
