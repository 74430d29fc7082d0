#!/usr/bin/env bash
# Whole-process benchmark: in network namespaces holding N = 1, 10, 100 and
# 1000 links (bridges, each up with one IPv4 address), times ifreport against
# `ip -br addr`, `ip addr`, `ifconfig -a` and the floor program with hyperfine,
# and records each command's peak memory.
#   bench/run.sh BUILD_DIR OUT_DIR
# Writes OUT_DIR/hyperfine-N.json, OUT_DIR/results.tsv and OUT_DIR/table.md.
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
mkdir -p "$out"
: >"$out/results.tsv"

for n in ${BENCH_SIZES:-1 10 100 1000}; do
  # ifconfig -a is slow on many links; fewer runs keep the whole run short.
  runs=$([ "$n" -ge 1000 ] && echo 15 || echo 200)
  unshare -rn bash -s "$n" "$runs" "$build" "$out" <<'NAMESPACE'
set -euo pipefail
n=$1 runs=$2 build=$3 out=$4
{
  echo "link set lo up"
  for i in $(seq 1 "$n"); do
    echo "link add b$i type bridge"
    echo "link set b$i up"
    echo "addr add 10.$((i / 250 + 1)).$((i % 250)).1/24 dev b$i"
  done
} | ip -batch -
# The floor runs right after ifreport, before the peers disturb the caches.
commands=("$build/ifreport" "$build/bench/floor" "ip -br addr" "ip addr" "ifconfig -a")
names=(ifreport floor "ip -br addr" "ip addr" "ifconfig -a")
# Closed netlink sockets are freed by deferred kernel work that would
# otherwise be billed to whichever run comes next; a short idle gap before
# each timed run lets it finish.
hyperfine -N --style basic --warmup 5 --runs "$runs" --prepare 'sleep 0.02' \
  --export-json "$out/hyperfine-$n.json" "${commands[@]}" >"$out/hyperfine-$n.log"
for k in "${!commands[@]}"; do
  peak=0
  for _ in 1 2 3 4 5; do
    kb=$(/usr/bin/time -f '%M' ${commands[$k]} 2>&1 >/dev/null | tail -n 1)
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  printf '%s\t%s\t%s\n' "$n" "${names[$k]}" "$peak" >>"$out/peak-$n.tsv"
done
NAMESPACE
done

python3 "$here/summarize.py" "$out"
gnuplot -e "results='$out/results.tsv'; output='$out/performance.png'" "$here/plot.gp"
cat "$out/table.md"
