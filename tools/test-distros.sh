#!/usr/bin/env bash
# The release matrix: the README's routes, walked as a newcomer walks them,
# in a fresh minimal root of each Debian release (tools/debian-root.sh).
# systemd-nspawn enters the root as a container; a plain chroot would not do,
# since the kernel refuses user namespaces to a chrooted process and the
# tests need them. Inside, root and an ordinary user with sudo, whose home
# only they can read and whose clone's path holds a space, take the routes
# one after another. Each route's commands and output are in
# LOGS/RELEASE/ROUTE.log; a route that fails shows its last lines.
#   tools/test-distros.sh [RELEASE...]    (default: bullseye bookworm trixie forky)
# Environment: IFREPORT_DISTRO_LOGS, the folder for the logs (default: a new
# one in /tmp); IFREPORT_ROOT_CACHE and IFREPORT_ROOT_MAX_AGE, as
# tools/debian-root.sh reads them.
# shellcheck disable=SC2016 # command lines are shown and run as typed
set -euo pipefail
self=$(realpath "$0")

# ---------------------------------------------------------------------------
# Inside the root.

results=/results
origin=/srv/ifreport.git
user=newcomer
home=/home/$user
clone="$home/my src/ifreport"
# For everyone's steps: a facility the tests miss fails them, and package
# builds use the CPUs this run may use.
DEB_BUILD_OPTIONS=parallel=$(nproc)
export IFREPORT_REQUIRE_FACILITIES=1 DEB_BUILD_OPTIONS

# Runs a command line as root in the current folder, shown as typed.
as_root() {
  echo "# $1" >&2
  bash -c "$1"
}

# Runs a command line as the newcomer, in a login shell, in their clone (or
# the folder given second), shown as typed.
as_user() {
  echo "\$ $1" >&2
  runuser -l "$user" -c "cd \"${2:-$clone}\" && $1"
}

# Runs a route's function with its output in its log, and says how it went.
failed=0
route() {
  local name=$1 start=$SECONDS status
  shift
  set +e
  (
    set -e
    "$@"
  ) >"$results/$name.log" 2>&1
  status=$?
  set -e
  echo "$name $status $((SECONDS - start))" >>"$results/routes"
  if [ "$status" -eq 0 ]; then
    printf '  %-22s ok %4d s\n' "$name" $((SECONDS - start))
  else
    failed=1
    printf '  %-22s FAILED (exit %d) %4d s\n' "$name" "$status" $((SECONDS - start))
    # The command that failed, and the end of what it printed but for the
    # lines of build and test progress.
    grep -E '^[#$] ' "$results/$name.log" | tail -n 1 | sed 's/^/    | /'
    grep -v -E '^\[ *[0-9]+%\] |^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' \
      "$results/$name.log" | tail -n 30 | sed 's/^/    | /'
  fi
}

# Fails unless the file holds this machine's report and nothing else.
report_alone() {
  grep -q '^lo ' "$1" || { echo "no report of lo in $1"; return 1; }
  ! grep -v -E '^[^ ]+ .* (UP|DOWN)$|^   [0-9.]+/[0-9]+$|^$' "$1" || {
    echo "more than the report in $1"
    return 1
  }
}

# The README's prerequisites, as root; git, with which the newcomer clones,
# and sudo. The newcomer's home is theirs alone, as Debian 13 makes homes.
prerequisites() {
  as_root 'apt-get update && apt-get install -y make cmake g++'
  apt-get install -y git sudo
  git config --system --add safe.directory $origin
  echo "export IFREPORT_REQUIRE_FACILITIES=1 DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS" \
    >/etc/profile.d/matrix.sh
  grep -q "[[:space:]]$(hostname)\$" /etc/hosts || echo "127.0.1.1 $(hostname)" >>/etc/hosts
  useradd --create-home --shell /bin/bash "$user"
  chmod 700 "$home"
  printf '%s\n' "$user ALL=(ALL) NOPASSWD: ALL" \
    'Defaults env_keep += "IFREPORT_REQUIRE_FACILITIES DEB_BUILD_OPTIONS"' \
    >/etc/sudoers.d/$user
  as_user "git clone --quiet $origin '$clone'" "$home"
  git clone --quiet "$origin" /root/ifreport
}

# The Quick start as a user on a machine that has only the prerequisites:
# `make run` prints the report alone on standard output; `make test` passes,
# or names the command that brings what the tests need.
quick_start_user() {
  as_user 'make run'
  as_user 'make run 2>/dev/null' | tee /tmp/run.out
  report_alone /tmp/run.out
  local status=0
  as_user 'make test' 2>&1 | tee /tmp/test.out || status=$?
  [ "$status" -eq 0 ] || grep -q 'As root, run: ' /tmp/test.out
}

# The Quick start as root, in root's own clone: it brings the packages.
quick_start_root() {
  cd /root/ifreport
  as_root 'make run'
  make run 2>/dev/null | tee /tmp/run-root.out
  report_alone /tmp/run-root.out
  as_root 'make test'
}

# An install into the newcomer's home, found through the PATH that Debian's
# ~/.profile gives once ~/.local/bin exists.
home_install() {
  as_user 'make install PREFIX=$HOME/.local'
  as_user 'ifreport' | tee /tmp/home.out
  report_alone /tmp/home.out
}

# man, which the minimal root lacks, finds the home install's page through
# PATH alone.
manual() {
  as_root 'apt-get install -y man-db'
  as_user 'man -w ifreport' | tee /tmp/man-w.out
  grep -qx "$home/.local/share/man/man1/ifreport.1" /tmp/man-w.out
  as_user 'man ifreport | head -n 8'
}

home_uninstall() {
  as_user 'make uninstall PREFIX=$HOME/.local'
  as_user 'find ~/.local ! -type d' | tee /tmp/left.out
  [ ! -s /tmp/left.out ]
}

# `sudo make install` in the newcomer's built clone, then `sudo make
# uninstall`: under /usr/local.
sudo_install() {
  as_user 'sudo make install'
  as_user 'ifreport' | tee /tmp/usr-local.out
  report_alone /tmp/usr-local.out
  as_user 'command -v ifreport && man -w ifreport'
  as_user 'sudo make uninstall'
  local left
  left=$(find /usr/local -name 'ifreport*')
  [ -z "$left" ] || { echo "left behind: $left"; return 1; }
}

# In a clone never built, `sudo make install` builds nothing and says in one
# line to run make first; after `make`, it installs.
unbuilt_sudo_install() {
  local unbuilt="$home/my src/unbuilt" status=0
  as_user "git clone --quiet $origin '$unbuilt'" "$home"
  as_user 'sudo make install' "$unbuilt" 2>&1 | tee /tmp/unbuilt.out || status=$?
  [ "$status" -ne 0 ] || { echo "sudo make install in a clone never built did not stop"; return 1; }
  grep -q 'run make first, as yourself' /tmp/unbuilt.out
  [ ! -e "$unbuilt/build" ] || { echo "sudo make install left $unbuilt/build"; return 1; }
  as_user 'make' "$unbuilt"
  clone=$unbuilt sudo_install
}

# The Debian package, built as the README says and installed with apt. A
# missing package stops `make deb` with the command to run as root, which the
# newcomer runs with sudo.
package() {
  local status=0 advice
  as_user 'make deb' 2>&1 | tee /tmp/deb.out || status=$?
  if [ "$status" -ne 0 ]; then
    advice=$(sed -n 's/.*As root, run: //p' /tmp/deb.out | tail -n 1)
    [ -n "$advice" ] || { echo "make deb failed and named no command to run"; return 1; }
    as_user "sudo $advice"
    as_user 'make deb'
  fi
  as_user 'sudo apt-get install -y ./build-deb/ifreport_*.deb'
  as_user 'ifreport' | tee /tmp/deb-run.out
  report_alone /tmp/deb-run.out
  as_user 'man -w ifreport'
}

# Plain CMake in root's clone, as a distribution builds: configure, build,
# the tests through ctest, and an install into a stage. On the oldest
# release with clang, whose version is the floor the README gives.
plain_cmake() {
  cd /root/ifreport
  local cxx=
  if grep -qx 'VERSION_CODENAME=bullseye' /etc/os-release; then
    as_root 'apt-get install -y clang'
    cxx='CXX=clang++ '
  fi
  as_root "${cxx}cmake -S . -B build-dist"
  as_root 'cmake --build build-dist -j "$(nproc)"'
  as_root 'cd build-dist && ctest --output-on-failure'
  as_root 'DESTDIR=/tmp/stage cmake --install build-dist'
  /tmp/stage/usr/local/bin/ifreport | tee /tmp/stage.out
  report_alone /tmp/stage.out
  ldd /tmp/stage/usr/local/bin/ifreport | grep libstdc++
  [ -e /tmp/stage/usr/local/share/man/man1/ifreport.1 ]
}

inside() {
  : >"$results/routes"
  route prerequisites prerequisites
  [ "$failed" -eq 0 ] || exit 1
  route quick-start-user quick_start_user
  route quick-start-root quick_start_root
  # With the packages in place, in the clone whose path holds a space.
  route make-test-user as_user 'make test'
  route home-install home_install
  route man manual
  route home-uninstall home_uninstall
  route sudo-install-built sudo_install
  route sudo-install-unbuilt unbuilt_sudo_install
  route deb package
  # Tests that run the program as someone else must reach it in a home that
  # only its owner can read, or skip saying why.
  route sudo-test-0700-home as_user 'sudo make test'
  route plain-cmake plain_cmake
  # The cache is shared with later runs: archives the mirror has dropped go.
  apt-get autoclean >/dev/null
  exit "$failed"
}

# ---------------------------------------------------------------------------
# On the host.

# Unpacks RELEASE's pristine root, puts the last commit in it as a bare
# repository to clone, and runs the routes in it.
test_release() {
  local release=$1 start=$SECONDS tarball status=0
  echo "== $release"
  mkdir -p "$logs/$release" "$cache/apt/$release"
  tarball=$(tools/debian-root.sh "$release" minbase) || return 1
  work_root=$(mktemp -d "$cache/work.XXXXXX")
  tar --numeric-owner --xattrs --xattrs-include='*' -C "$work_root" -xpf "$tarball"
  cp /etc/resolv.conf "$work_root/etc/resolv.conf"
  git init --quiet --bare "$work_root$origin"
  git push --quiet "$work_root$origin" HEAD:refs/heads/main
  git -C "$work_root$origin" symbolic-ref HEAD refs/heads/main
  cp "$self" "$work_root/root/test-distros.sh"
  # Debian's udev opens /dev/net/tun to everyone; on a host without it the
  # node is root's alone, and systemd-nspawn copies it so. The newcomer then
  # gets a node of the same device that they may open, as on Debian.
  local tun=()
  if [ -c /dev/net/tun ] && [ "$(stat -c %a /dev/net/tun)" != 666 ]; then
    mknod -m 666 "$work_root.tun" c $((0x$(stat -c %t /dev/net/tun))) $((0x$(stat -c %T /dev/net/tun)))
    tun=(--bind="$work_root.tun:/dev/net/tun")
  fi
  # No registration and the caller's own unit, since CI has no systemd. The
  # host's network, with /proc/sys/net writable and CAP_NET_ADMIN, which root
  # has on a machine of its own, for the tests' network namespaces.
  SYSTEMD_NSPAWN_API_VFS_WRITABLE=network setpriv --pdeathsig TERM \
    systemd-nspawn --quiet --register=no --keep-unit --console=pipe --directory="$work_root" \
    --capability=CAP_NET_ADMIN "${tun[@]}" \
    --bind="$cache/apt/$release:/var/cache/apt/archives" --bind="$logs/$release:$results" \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    /bin/bash /root/test-distros.sh --inside &
  inner=$!
  wait "$inner" || status=$?
  inner=
  rm -rf "$work_root" "$work_root.tun"
  echo "  $release took $((SECONDS - start)) s"
  return "$status"
}

summary() {
  local release name
  echo
  printf '%-22s' route
  printf ' %-10s' "$@"
  echo
  awk '!seen[$1]++ { print $1 }' "$logs"/*/routes | while read -r name; do
    printf '%-22s' "$name"
    for release in "$@"; do
      touch "$logs/$release/routes"
      awk -v name="$name" '$1 == name { printf " %-10s", ($2 == 0 ? "ok " : "FAILED ") $3 "s"; found = 1 }
        END { if (!found) printf " %-10s", "-" }' "$logs/$release/routes"
    done
    echo
  done
  echo "All: $SECONDS s. Logs: $logs"
}

main() {
  [ $# -gt 0 ] || set -- bullseye bookworm trixie forky
  cd "$(dirname "$self")/.."
  tools/install-deps.sh distros
  cache=${IFREPORT_ROOT_CACHE:-/var/cache/ifreport-roots}
  logs=${IFREPORT_DISTRO_LOGS:-$(mktemp -d /tmp/ifreport-distros.XXXXXX)}
  work_root='' inner=''
  # An interrupted run ends its container before it removes the root.
  trap '[ -z "$inner" ] || kill "$inner" 2>/dev/null; wait; [ -z "$work_root" ] || rm -rf "$work_root" "$work_root.tun"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  git diff --quiet HEAD || echo "uncommitted changes are not tested: testing $(git rev-parse --short HEAD)"
  local release failed=()
  for release in "$@"; do
    test_release "$release" || failed+=("$release")
  done
  summary "$@"
  [ ${#failed[@]} -eq 0 ] || { echo "Failed: ${failed[*]}"; exit 1; }
}

if [ "${1:-}" = --inside ]; then
  inside
else
  main "$@"
fi
