#!/usr/bin/env bash
# Runs PROGRAM RUNS times on a busy link: in a fresh network namespace, the
# veth link x0 holds 3,001 fixed addresses (10.1.x.y/16) while a loop adds
# and deletes 10.2.0.1/16 on it. Counts the runs whose report shows each
# fixed address exactly once, and the others by what they printed.
#   bench/busy-link.sh PROGRAM [RUNS]
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] && exec unshare -n "$0" --inside "$@"
  exec unshare -rn "$0" --inside "$@"
fi
program=$2 runs=${3:-300}
ip link add x0 type veth peer name x1
ip link set x0 up
for i in $(seq 0 3000); do
  echo "addr add 10.1.$((i / 256)).$((i % 256))/16 dev x0"
done | ip -batch -
expected=$(ip -4 -o addr show dev x0 | grep -c ' 10\.1\.')
[ "$expected" -eq 3001 ] || { echo "set-up: $expected fixed addresses" >&2; exit 1; }
while :; do
  ip addr add 10.2.0.1/16 dev x0
  ip addr del 10.2.0.1/16 dev x0
done 2>/dev/null &
toggler=$!
trap 'kill $toggler' EXIT
whole=0 failed=0
declare -A wrong=()
for _ in $(seq 1 "$runs"); do
  out=$(env -i PATH=/usr/bin:/bin "$program")
  # x0's own lines, up to the blank line that closes its block.
  block=$(awk '/^x0 /{on=1; print; next} on && /^$/{exit} on{print}' <<<"$out")
  if grep -q 'Error getting addresses' <<<"$block"; then
    failed=$((failed + 1))
    continue
  fi
  fixed=$(grep -c '^   10\.1\.' <<<"$block" || true)
  distinct=$(grep '^   10\.1\.' <<<"$block" | sort -u | wc -l)
  if [ "$fixed" -eq 3001 ] && [ "$distinct" -eq 3001 ]; then
    whole=$((whole + 1))
  else
    key="$fixed lines, $distinct distinct"
    wrong[$key]=$((${wrong[$key]:-0} + 1))
  fi
done
echo "runs: $runs; each fixed address exactly once: $whole; listing failed: $failed"
for key in "${!wrong[@]}"; do echo "wrong ($key): ${wrong[$key]}"; done
