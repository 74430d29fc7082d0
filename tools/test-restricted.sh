#!/usr/bin/env bash
# The test suite where a distribution's build may run it: as an ordinary user
# in a chroot (which refuses user namespaces), without access to
# /dev/net/tun, without pseudo-terminals (no devpts, as in a bare chroot),
# with ptrace refused and without valgrind, and with CI=true as build
# services export it. Each test whose facility is missing must skip, and say
# why; every other test must pass.
#   tools/test-restricted.sh    (as root: it makes the chroot's view itself)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
view=$work/view
cleanup() {
  # The view lives in a mount namespace of its own, gone with it; only the
  # empty mount point and the copy of the tree remain.
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of the tree that the ordinary user owns, and the tool that refuses
# ptrace (as a container's seccomp policy does).
mkdir -p "$work/tree" "$view"
git ls-files -z | tar --null -T - -cf - | tar -C "$work/tree" -xf -
cc -O2 -o "$work/deny-ptrace" tools/deny-ptrace.c
chown -R nobody: "$work/tree"
chmod 755 "$work"

log=$work/tree/restricted.log
unshare --mount --propagation private bash -s "$view" "$work" <<'VIEW'
set -euo pipefail
view=$1 work=$2
mount --rbind / "$view"
# No valgrind: its program is hidden behind a file nobody can run.
mount --bind /dev/null "$view/usr/bin/valgrind"
# No tun: the device is hidden behind a file only root may open, as where
# /dev/net/tun has mode 0600 (on other machines it is 0666).
touch "$work/no-tun"
chmod 600 "$work/no-tun"
mount --bind "$work/no-tun" "$view/dev/net/tun"
# No pseudo-terminals: an empty folder where devpts was, and no ptmx.
mount -t tmpfs -o mode=755 tmpfs "$view/dev/pts"
mount --bind /dev/null "$view/dev/ptmx"
# CI=true, as build services export it, must not turn a skip into a failure.
chroot "$view" runuser -u nobody -- env -u IFREPORT_REQUIRE_FACILITIES CI=true HOME="$work/tree" sh -c '
  cd "$1/tree" &&
  cmake -S . -B build >/dev/null &&
  cmake --build build -j "$(nproc)" >build.log 2>&1 || { cat build.log; exit 1; }
  cd build && "$1/deny-ptrace" ctest --output-on-failure -j "$(nproc)"' sh "$work" \
  >"$work/tree/restricted.log" 2>&1
VIEW
status=0
grep -E 'tests passed|tests failed|^ifreport tests: ' "$log" | tail -n 2
sed -n '/^Why tests were skipped:/,$p' "$log" | sed 's/^/  /'
grep -q '100% tests passed' "$log" || status=1
# Every kind of missing facility was found and named.
for why in 'no user, network and PID namespace' 'no tun devices' 'no ptrace for strace' 'no valgrind' \
  'no pseudo-terminals'; do
  grep -q "^  $why" "$log" || {
    echo "restricted: no test skipped for '$why'"
    status=1
  }
done
[ "$status" -eq 0 ] || cat "$log"
exit "$status"
