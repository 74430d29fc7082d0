#!/usr/bin/env bash
# Runs PROGRAM RUNS times on a busy link, in a fresh network namespace, and
# counts the runs whose report shows each fixed address exactly once, and the
# others by what they printed: the listing's failure line, addresses printed
# more than once, addresses missing, an exit status other than 0.
#   bench/busy-link.sh [--mapped] PROGRAM [RUNS]
# Plain: the veth link x0 holds 3,001 fixed addresses (10.1.x.y/16) while a
# loop adds and deletes 10.2.0.1/16 on it.
# --mapped: the ifb link big holds 2,500 fixed IPv4-mapped IPv6 addresses
# (::ffff:10.201.x.y/128, nodad), which the report prints as 10.201.x.y/32,
# while a loop adds and deletes 2001:db8:ee::1/64 (nodad) on it through
# `ip -force -batch -`. Everything started here ends with it.
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] && exec unshare -n "$0" --inside "$@"
  exec unshare -rn "$0" --inside "$@"
fi
shift
mapped=false
if [ "$1" = --mapped ]; then
  mapped=true
  shift
fi
program=$1 runs=${2:-300}
if $mapped; then
  link=big fixed=2500 pattern='^   10\.201\.'
  ip link add big type ifb
  ip link set big up
  for i in $(seq 0 $((fixed - 1))); do
    echo "addr add ::ffff:10.201.$((i / 250)).$((i % 250))/128 dev big nodad"
  done | ip -batch -
  present=$(ip -6 -o addr show dev big | grep -c ' ::ffff:10\.201\.')
else
  link=x0 fixed=3001 pattern='^   10\.1\.'
  ip link add x0 type veth peer name x1
  ip link set x0 up
  for i in $(seq 0 $((fixed - 1))); do
    echo "addr add 10.1.$((i / 256)).$((i % 256))/16 dev x0"
  done | ip -batch -
  present=$(ip -4 -o addr show dev x0 | grep -c ' 10\.1\.')
fi
[ "$present" -eq "$fixed" ] || {
  echo "set-up: $present fixed addresses" >&2
  exit 1
}
# The loop is a process group of its own (setsid), ended as one.
if $mapped; then
  # A new ip every 4,000 lines: iproute2 6.1's batch mode keeps about 4 KiB
  # per command it has run.
  setsid sh -c 'while :; do
      yes "addr add 2001:db8:ee::1/64 dev big nodad
addr del 2001:db8:ee::1/64 dev big" | head -n 4000 | ip -force -batch - >/dev/null 2>&1
    done' &
else
  setsid sh -c 'while :; do
      ip addr add 10.2.0.1/16 dev x0
      ip addr del 10.2.0.1/16 dev x0
    done 2>/dev/null' &
fi
toggler=$!
trap 'kill -- -$toggler' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
whole=0 failed=0 doubled=0 doubles=0 missing=0 gone=0 status=0
for _ in $(seq 1 "$runs"); do
  code=0
  out=$(env -i PATH=/usr/bin:/bin "$program") || code=$?
  [ "$code" -eq 0 ] || status=$((status + 1))
  # The link's own lines, up to the blank line that closes its block.
  block=$(awk -v link="$link" '$1 == link {on=1; print; next} on && /^$/{exit} on{print}' <<<"$out")
  if grep -q 'Error getting addresses' <<<"$block"; then
    failed=$((failed + 1))
    continue
  fi
  lines=$(grep -c "$pattern" <<<"$block" || true)
  distinct=$(grep "$pattern" <<<"$block" | sort -u | wc -l)
  if [ "$lines" -eq "$fixed" ] && [ "$distinct" -eq "$fixed" ]; then
    whole=$((whole + 1))
    continue
  fi
  if [ "$lines" -gt "$distinct" ]; then
    doubled=$((doubled + 1)) doubles=$((doubles + lines - distinct))
  fi
  if [ "$distinct" -lt "$fixed" ]; then
    missing=$((missing + 1)) gone=$((gone + fixed - distinct))
  fi
done
echo "runs: $runs; each fixed address exactly once: $whole; listing failed: $failed;" \
  "with doubled addresses: $doubled ($doubles lines); with missing addresses: $missing" \
  "($gone addresses); exit status not 0: $status"
