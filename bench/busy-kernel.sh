#!/usr/bin/env bash
# Whole-process benchmark on a busy kernel: the given binaries and
# `ip -br addr`, each timed quiet and under a load that keeps the kernel's
# routing lock busy, in a network namespace holding N = 1, 100 and 1000 veth
# links (peers in a namespace of their own), each up with one IPv4 address.
# The load is BUSY_LOADS (4) namespaces of their own, each adding and
# deleting an IPv6 address on an ifb link `big` of its own in a loop, as
#   while :; do printf "addr add 2001:db8:ee::1/64 dev big nodad\n
#                       addr del 2001:db8:ee::1/64 dev big\n"; done | ip -force -batch -
# does, with a new ip every 4,000 lines (see below).
# The loops run for the whole benchmark and are stopped (SIGSTOP) for the
# quiet runs and let go (SIGCONT) for the loaded ones, state by state in
# bench/load_rounds.py's random order. Everything started here ends with it.
#   bench/busy-kernel.sh OUT_DIR NAME=BINARY...
#   bench/busy-kernel.sh --load COMMAND...   (COMMAND alone, under the load)
# Writes OUT_DIR/times-N.json and OUT_DIR/table.md; bench/ranges.py
# combines several OUT_DIRs. A binary named floor or floor-NAME is the floor
# the quiet ratio of NAME (or of every other binary) is taken against.
# Environment: BENCH_SIZES (default "1 100 1000"), BUSY_LOADS (4),
# BUSY_CPUS (CPUs for the timed commands, as taskset -c takes them),
# BUSY_LOAD_CPUS (CPUs for the loops); unset, they run where they may.
set -euo pipefail
self=$(realpath "$0")
here=$(dirname "$self")
case "${1:-}" in
  --switch)
    # --switch PGID_FILE quiet|loaded: stops or lets go every loop, then
    # waits for the kernel's deferred work (closed sockets, DAD work).
    signal=STOP
    [ "$3" = loaded ] && signal=CONT
    while read -r group; do kill -s "$signal" -- "-$group"; done <"$2"
    sleep 0.02
    exit 0
    ;;
  --hosts)
    # --hosts N COMMAND...: runs COMMAND in this (fresh) namespace after
    # making its N veth links, their peers in a namespace held by a sleep.
    # They go at the end as one group, in one batch, where one by one, or
    # the namespace's teardown later, would keep the kernel busy for the
    # next size's runs.
    n=$2
    shift 2
    unshare -n sleep infinity &
    peers=$!
    trap 'ip link del group 7; kill $peers 2>/dev/null || true' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    {
      echo "link set lo up"
      for i in $(seq 1 "$n"); do
        echo "link add v$i group 7 type veth peer name p$i netns $peers"
        echo "link set v$i up"
        echo "addr add 10.$((i / 250 % 250 + 1)).$((i % 250)).$((i / 62500 + 1))/24 dev v$i"
      done
    } | ip -batch -
    "$@"
    exit
    ;;
esac

# As root no user namespace, so the loops' and the hosts' namespaces are the
# kernel's own; otherwise one each.
namespace=(unshare -n)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -rn)
if [ "${1:-}" = --load ]; then
  # --load COMMAND...: runs COMMAND here while the loops run.
  shift
  out=
  groups=$(mktemp)
else
  out=$(realpath -m "$1")
  shift
  mkdir -p "$out/bin"
  rm -f "$out"/times-*.json
  commands=()
  for pair in "$@"; do
    name=${pair%%=*}
    # Copies, as bench/run.sh makes them: a binary just linked starts slower.
    cp "${pair#*=}" "$out/bin/$name"
    commands+=("$name=$out/bin/$name")
  done
  commands+=("ip=ip -br addr")
  groups=$out/loads.pgid
fi

# Each loop, and each namespace of hosts (or the --load COMMAND) with what
# runs in it, is a process group of its own (setsid), ended as one.
: >"$groups"
hosts=
stop_all() {
  [ -z "$hosts" ] || kill -s TERM -- "-$hosts" 2>/dev/null || true
  while read -r group; do
    kill -s TERM -- "-$group" 2>/dev/null || true
    kill -s CONT -- "-$group" 2>/dev/null || true
  done <"$groups"
  wait
  [ -n "${out:-}" ] || rm -f "$groups"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# iproute2 6.1's batch mode keeps about 4 KiB per command it has run, so
# each ip takes 4,000 lines, then another starts.
loop='ip link add big type ifb && ip link set big up &&
  while :; do
    yes "addr add 2001:db8:ee::1/64 dev big nodad
addr del 2001:db8:ee::1/64 dev big" | head -n 4000 | ip -force -batch - >/dev/null 2>&1
  done'
for _ in $(seq 1 "${BUSY_LOADS:-4}"); do
  setsid ${BUSY_LOAD_CPUS:+taskset -c "$BUSY_LOAD_CPUS"} "${namespace[@]}" sh -c "$loop" &
  echo $! >>"$groups"
done

if [ -z "${out:-}" ]; then
  setsid "$@" &
  hosts=$!
  wait "$hosts"
  exit
fi

for n in ${BENCH_SIZES:-1 100 1000}; do
  case $n in
    1 | 10 | 100) rounds=20 runs=10 ;;
    *) rounds=10 runs=3 ;;
  esac
  # In the background and waited for, so that a signal ends it at once.
  setsid ${BUSY_CPUS:+taskset -c "$BUSY_CPUS"} "${namespace[@]}" "$self" --hosts "$n" \
    python3 "$here/load_rounds.py" "$out/times-$n.json" "$rounds" "$runs" \
    "$self --switch $groups" "${commands[@]}" &
  hosts=$!
  wait "$hosts"
  hosts=
done

columns=()
names=("${commands[@]%%=*}")
for name in "${names[@]}"; do
  [ "$name" = ip ] && continue
  columns+=(--column "{$name loaded} / {$name quiet}")
done
columns+=(--column "{ip loaded} / {ip quiet}")
for name in "${names[@]}"; do
  case $name in ip | floor | floor-*) continue ;; esac
  columns+=(--column "({$name loaded} / {$name quiet}) / ({ip loaded} / {ip quiet})"
    --column "{$name quiet} / {ip quiet}")
  for floor in "floor-$name" floor; do
    if [[ " ${names[*]} " == *" $floor "* ]]; then
      columns+=(--column "{$name quiet} / {$floor quiet}")
      break
    fi
  done
done
python3 "$here/ranges.py" "${columns[@]}" "$out" | sed '/^Peak resident/,$d' >"$out/table.md"
cat "$out/table.md"
