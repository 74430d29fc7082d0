#!/usr/bin/env bash
# Captures real netlink dumps from a network namespace with a varied set of
# links, as data for the micro-benchmarks and seeds for the fuzzers.
#   tools/capture-dumps.sh CAPTURE_BINARY OUT_DIR [BRIDGES]
set -euo pipefail
capture=$(realpath "$1")
out=$(realpath -m "$2")
bridges=${3:-0}
mkdir -p "$out"

unshare -rn bash -s "$capture" "$out" "$bridges" <<'NAMESPACE'
set -euo pipefail
capture=$1 out=$2 bridges=$3
{
  echo "link set lo up"
  echo "link add br0 address 02:00:00:00:00:10 mtu 1400 type bridge"
  echo "addr add 10.0.0.1/24 dev br0"
  echo "addr add 10.0.0.2/24 dev br0"
  echo "addr add 2001:db8::1/64 dev br0 nodad"
  echo "addr add ::ffff:198.51.100.7/120 dev br0 nodad"
  echo "link set br0 up"
  echo "link add v0 address 02:00:00:00:00:01 type veth peer name v1 address 02:00:00:00:00:02"
  echo "addr add 192.0.2.1 peer 192.0.2.2/32 dev v0"
  echo "link set v0 up"
  echo "tuntap add dev tun0 mode tun"
  echo "addr add 100.64.0.1/10 dev tun0"
  for i in $(seq 1 "$bridges"); do
    echo "link add b$i type bridge"
    echo "link set b$i up"
    echo "addr add 10.$((i / 250 + 1)).$((i % 250)).1/24 dev b$i"
  done
} | ip -batch -
ip link add "$(printf 'e\033[31mX')" type bridge
for i in $(seq 10 19); do ip link property add dev v1 altname "alt$i$(printf '%090d' 0)"; done
"$capture" "$out"
NAMESPACE
ls -l "$out"
