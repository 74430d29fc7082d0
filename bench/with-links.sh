#!/usr/bin/env bash
# Runs COMMAND in a fresh network namespace that holds lo and N tun devices,
# each up with one IPv4 address. tun devices, because the kernel makes and
# tears them down quickly, where bridges by the thousand are slow to tear
# down, and a pending teardown stalls the next namespace. With
# BENCH_LINKS=veth the N links (N even) are veth pairs instead, both ends here:
# links with a hardware address, and with carrier, so that the kernel gives
# each an IPv6 link-local address too. As root it makes no user namespace,
# so that it also runs in a chroot of another release.
#   [BENCH_LINKS=veth] bench/with-links.sh N COMMAND [ARG...]
set -euo pipefail
if [ "$1" != --inside ]; then
  [ "$(id -u)" -eq 0 ] && exec unshare -n "$0" --inside "$@"
  exec unshare -rn "$0" --inside "$@"
fi
n=$2
shift 2
{
  echo "link set lo up"
  for i in $(seq 1 "$n"); do
    if [ "${BENCH_LINKS:-tun}" = veth ]; then
      [ $((i % 2)) -eq 1 ] && echo "link add t$i type veth peer name t$((i + 1))"
    else
      echo "tuntap add dev t$i mode tun"
    fi
    echo "link set t$i up"
    echo "addr add 10.$((i / 250 % 250 + 1)).$((i % 250)).$((i / 62500 + 1))/24 dev t$i"
  done
} | ip -batch -
exec "$@"
