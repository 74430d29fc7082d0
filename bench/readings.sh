#!/usr/bin/env bash
# Runs each PROGRAM RUNS times on a busy link, side by side in a random order
# each round, and counts the address readings each run of the busy link took
# (its netlink sockets, from strace) and what its report showed.
#   bench/readings.sh [--ipv6] RUNS PROGRAM...
# Without --ipv6: the veth link x0 holds 3,001 fixed addresses 10.1.x.y/16
# while a loop adds and deletes 10.2.0.1/16 on it (as bench/busy-link.sh).
# With --ipv6: the link x0 holds 2,500 fixed addresses ::ffff:10.201.x.y/128
# while a loop adds and deletes 2001:db8:ee::1/64 on it.
# Prints, for each program: runs whose report shows each fixed address
# exactly once, runs with one shown twice, runs with one missing, runs whose
# listing failed, and how many readings the whole runs took.
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] && exec unshare -n "$0" --inside "$@"
  exec unshare -rn "$0" --inside "$@"
fi
shift
ipv6=0
if [ "$1" = --ipv6 ]; then ipv6=1; shift; fi
runs=$1
shift
ip link add x0 type veth peer name x1
ip link set x0 up
if [ "$ipv6" -eq 1 ]; then
  fixed=2500 pattern='^   10\.201\.'
  for i in $(seq 0 $((fixed - 1))); do
    echo "addr add ::ffff:10.201.$((i / 250)).$((i % 250))/128 dev x0 nodad"
  done | ip -batch -
  # A new ip every 4,000 lines: iproute2's batch mode keeps some memory for
  # each command it has run.
  churn='while :; do yes "addr add 2001:db8:ee::1/64 dev x0 nodad
addr del 2001:db8:ee::1/64 dev x0" | head -n 4000 | ip -force -batch -; done'
else
  fixed=3001 pattern='^   10\.1\.'
  for i in $(seq 0 $((fixed - 1))); do
    echo "addr add 10.1.$((i / 256)).$((i % 256))/16 dev x0"
  done | ip -batch -
  churn='while :; do ip addr add 10.2.0.1/16 dev x0; ip addr del 10.2.0.1/16 dev x0; done'
fi
# The loop in a process group of its own, ended with the script.
setsid bash -c "$churn" >/dev/null 2>&1 &
loop=$!
trace=$(mktemp)
trap 'kill -- -$loop; rm -f "$trace"' EXIT
declare -A whole=() doubled=() missing=() failed=() readings=()
for _ in $(seq 1 "$runs"); do
  for program in $(printf '%s\n' "$@" | shuf); do
    out=$(strace --seccomp-bpf -f -qq -e trace=socket -o "$trace" env -i PATH=/usr/bin:/bin "$program")
    block=$(awk '/^x0 /{on=1; next} on && /^$/{exit} on{print}' <<<"$out")
    if grep -q 'Error getting addresses' <<<"$block"; then
      failed[$program]=$((${failed[$program]:-0} + 1))
      continue
    fi
    lines=$(grep -c "$pattern" <<<"$block" || true)
    distinct=$(grep "$pattern" <<<"$block" | sort -u | wc -l)
    [ "$lines" -gt "$distinct" ] && doubled[$program]=$((${doubled[$program]:-0} + 1))
    [ "$distinct" -lt "$fixed" ] && missing[$program]=$((${missing[$program]:-0} + 1))
    if [ "$lines" -eq "$fixed" ] && [ "$distinct" -eq "$fixed" ]; then
      whole[$program]=$((${whole[$program]:-0} + 1))
      # Every socket but those of the link dump, lo's and x1's address dumps.
      readings[$program]+=" $(($(grep -c 'socket(AF_NETLINK' "$trace") - 3))"
    fi
  done
done
for program in "$@"; do
  echo "$program: runs $runs, whole ${whole[$program]:-0}, doubled ${doubled[$program]:-0}," \
    "missing ${missing[$program]:-0}, failed ${failed[$program]:-0}"
  echo "  readings of the whole runs:$(tr ' ' '\n' <<<"${readings[$program]:-}" | grep . | sort -n | uniq -c |
    awk '{printf " %s×%s", $2, $1}')"
done
