#!/usr/bin/env bash
# Whole-process benchmark: in network namespaces holding N = 1, 10, 100,
# 1000, 3000 and 10000 links (bench/with-links.sh), times ifreport against
# `ip -br addr`, `ip addr`, `ifconfig -a` (up to N = 1000, past which it grows
# quadratically) and the floor, with and without the report's writes, all in
# interleaved rounds (bench/rounds.py), with each command's peak memory.
#   bench/run.sh BUILD_DIR OUT_DIR
# Writes OUT_DIR/times-N.json, OUT_DIR/table.md and OUT_DIR/performance.png;
# bench/ranges.py combines several OUT_DIRs.
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
mkdir -p "$out/bin"
rm -f "$out"/times-*.json
# The programs run from copies in one folder: a binary as the linker wrote it
# peaks higher than a copy of it and mostly starts slower (docs/performance.md),
# which would weigh on whichever command happens to be linked last.
cp "$build/ifreport" "$build/bench/floor" "$out/bin/"

for n in ${BENCH_SIZES:-1 10 100 1000 3000 10000}; do
  # Rounds and runs per round: fewer where a run takes long.
  case $n in
    1 | 10 | 100) rounds=20 runs=10 ;;
    1000) rounds=10 runs=3 ;;
    3000) rounds=8 runs=2 ;;
    *) rounds=8 runs=1 ;;
  esac
  commands=("$out/bin/ifreport" "$out/bin/floor" "$out/bin/floor --writes" "ip -br addr" "ip addr")
  [ "$n" -le 1000 ] && commands+=("ifconfig -a")
  "$here/with-links.sh" "$n" python3 "$here/rounds.py" "$out/times-$n.json" "$rounds" "$runs" "${commands[@]}"
done

python3 "$here/ranges.py" --plot "$out/results.tsv" \
  --column '{ip -br addr} / {ifreport}' --column '{ip addr} / {ifreport}' \
  --column '{ifconfig -a} / {ifreport}' --column '{ifreport} / {floor}' \
  --column '{ifreport} / {floor --writes}' --column '{floor} / {ip -br addr}' \
  --peak-column '{ifreport} / {ip -br addr}' "$out" >"$out/table.md"
gnuplot -e "results='$out/results.tsv'; output='$out/performance.png'" "$here/plot.gp"
cat "$out/table.md"
