#!/usr/bin/env bash
# Whole-process benchmark: in network namespaces holding N = 1, 10, 100, 1000,
# 3000 and 10000 links (tun devices, each up with one IPv4 address), times
# ifreport against `ip -br addr`, `ip addr`, `ifconfig -a` (up to N = 1000,
# where it takes seconds a run) and the floor, with and without the report's
# writes, all in interleaved rounds; and records each command's peak memory.
#   bench/run.sh BUILD_DIR OUT_DIR
# Writes OUT_DIR/times-N.json, OUT_DIR/peak-N.tsv, OUT_DIR/results.tsv,
# OUT_DIR/table.md and OUT_DIR/performance.png.
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
mkdir -p "$out/bin"
rm -f "$out"/times-*.json "$out"/peak-*.tsv
# The programs run from copies in one folder: a binary as the linker wrote it
# starts about 0.1 ms slower than a copy of it, which would weigh on
# whichever command happens to be linked last.
cp "$build/ifreport" "$build/bench/floor" "$out/bin/"

for n in ${BENCH_SIZES:-1 10 100 1000 3000 10000}; do
  # Rounds and runs per round: fewer where a run takes long.
  case $n in
    1 | 10 | 100) rounds=20 runs=10 ;;
    1000) rounds=10 runs=3 ;;
    3000) rounds=8 runs=2 ;;
    *) rounds=8 runs=1 ;;
  esac
  unshare -rn bash -s "$n" "$rounds" "$runs" "$out/bin" "$out" "$here" <<'NAMESPACE'
set -euo pipefail
n=$1 rounds=$2 runs=$3 bin=$4 out=$5 here=$6
# tun devices, because the kernel makes and tears them down quickly: 10,000
# bridges take minutes to tear down, and a pending teardown stalls the next
# namespace.
{
  echo "link set lo up"
  for i in $(seq 1 "$n"); do
    echo "tuntap add dev t$i mode tun"
    echo "link set t$i up"
    echo "addr add 10.$((i / 250 % 250 + 1)).$((i % 250)).$((i / 62500 + 1))/24 dev t$i"
  done
} | ip -batch -
commands=("$bin/ifreport" "$bin/floor" "$bin/floor --writes"
  "ip -br addr" "ip addr")
[ "$n" -le 1000 ] && commands+=("ifconfig -a")
python3 "$here/rounds.py" "$out/times-$n.json" "$rounds" "$runs" "${commands[@]}"
for command in "${commands[@]}"; do
  peak=0
  for _ in 1 2 3 4 5; do
    kb=$(/usr/bin/time -f '%M' $command 2>&1 >/dev/null | tail -n 1)
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  printf '%s\t%s\t%s\n' "$n" "$command" "$peak" >>"$out/peak-$n.tsv"
done
NAMESPACE
done

python3 "$here/summarize.py" "$out" "$out/bin"
gnuplot -e "results='$out/results.tsv'; output='$out/performance.png'" "$here/plot.gp"
cat "$out/table.md"
