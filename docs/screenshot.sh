#!/usr/bin/env bash
# Re-makes docs/screenshot.png and docs/screenshot.txt from one real run:
# ifreport in a network namespace with a few typical links, writing to a
# pseudo-terminal (script) with TERM=xterm-256color, and then into a pipe in
# the same namespace. The terminal's bytes are turned into a terminal-like page
# and photographed by headless Chromium; the piped report is the plain text
# that the README shows under the picture.
#   docs/screenshot.sh [BUILD_DIR]    (tools/install-deps.sh docs)
set -euo pipefail
here=$(dirname "$(realpath "$0")")
"$here/../tools/require-namespaces.sh" docs/screenshot.sh
binary=$(realpath "${1:-$here/../build}")/ifreport
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

unshare -rn bash -s "$binary" "$work/raw" "$here/screenshot.txt" <<'NAMESPACE'
set -euo pipefail
binary=$1 raw=$2 plain=$3
{
  ip link set lo up
  ip link add eth0 address 52:54:00:12:34:56 type bridge
  ip addr add 192.168.1.10/24 dev eth0
  ip addr add 10.0.0.7/8 dev eth0
  ip link set eth0 up
  ip link add veth0 address 02:42:ac:11:00:01 type veth peer name veth1 address 02:42:ac:11:00:02
  ip addr add 172.17.0.1/16 dev veth0
  ip tuntap add dev tun0 mode tun
  ip addr add 100.64.0.1/10 dev tun0
  ip link set tun0 up
} >/dev/null
# A pseudo-terminal for standard output, and only TERM to steer the colour.
script -q -e -c "env -i PATH=/usr/bin:/bin TERM=xterm-256color $binary" /dev/null </dev/null >"$raw"
env -i PATH=/usr/bin:/bin TERM=xterm-256color "$binary" | cat >"$plain"
NAMESPACE

python3 "$here/ansi_to_html.py" "$work/raw" "ifreport — xterm-256color" >"$work/page.html"
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" "${sandbox[@]}" \
  --hide-scrollbars --window-size=382,404 --screenshot="$here/screenshot.png" \
  "file://$work/page.html" >/dev/null 2>&1
echo "wrote $here/screenshot.png and $here/screenshot.txt"
