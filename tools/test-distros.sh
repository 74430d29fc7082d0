#!/usr/bin/env bash
# Builds, tests and packages the program on Debian releases, each in a fresh
# minimal root (mmdebstrap --variant=minbase) that is entered the way a
# container is: new mount and PID namespaces, and pivot_root into the root.
# A plain chroot would not do: the kernel refuses user namespaces to a
# chrooted process, so the network-namespace tests could not run.
# Inside, as root, it takes the README's routes as a new user does: its
# Quick start's apt-get line, `make run` (whose standard output must be the
# report alone), a home install before the tests have brought man, `make
# test`, again on the built tree, man on the home install, `make deb` right
# after, plain CMake as the README gives it, and `make test` with clang on
# the oldest and the newest release. Every test step runs with
# IFREPORT_REQUIRE_FACILITIES=1, so that a missing facility fails, and with
# CI=true as build services export it. The summary gives the figures the
# README quotes: when each route printed its first line, how long the tests
# take on a built tree, and what apt brought.
#   tools/test-distros.sh [RELEASE...]    (default: bookworm trixie forky bullseye)
# Environment:
#   IFREPORT_ROOT_CACHE    folder for the pristine roots and the apt archives
#                          (default /var/cache/ifreport-roots)
#   IFREPORT_ROOT_MAX_AGE  days a pristine root is used before it is made
#                          anew (default 3)
#   IFREPORT_DISTRO_LOGS   folder for the logs (default: a new one in /tmp)
# The tree tested is a clone checked out at the last commit, as a user's
# `git clone` is: a result then belongs to a commit, build folders and caches
# in the work tree stay out, and `make deb` finds the repository it archives.
set -euo pipefail

mirror=http://deb.debian.org/debian
security_mirror=http://deb.debian.org/debian-security
self=$(realpath "$0")

# ---------------------------------------------------------------------------
# Inside the root, as its PID 1, with / being the release's root.

results=/results
source_dir=/root/ifreport

# Runs one step in a subshell with set -e, its output in
# /results/NAME.log; notes its status and wall time in last_status, failed
# and the facts. Always returns 0: a caller testing it would turn set -e off
# within the step.
failed=0
step() {
  local name=$1
  shift
  local start=$SECONDS
  set +e
  (
    set -e
    "$@"
  ) >"$results/$name.log" 2>&1
  last_status=$?
  set -e
  echo "step_$name=$last_status $((SECONDS - start))" >>"$results/facts"
  if [ "$last_status" -eq 0 ]; then
    echo "  $(printf '%-14s' "$name") ok $(duration $((SECONDS - start)))"
  else
    failed=1
    echo "  $(printf '%-14s' "$name") FAILED ($last_status) $(duration $((SECONDS - start)))"
    tail -n 30 "$results/$name.log" | sed 's/^/      | /'
  fi
}

fact() {
  echo "$1=$2" >>"$results/facts"
}

# Runs a command as a newcomer sees it, standard error and output together,
# each line marked with the seconds since it started; notes when the first
# line came.
#   as_seen NAME COMMAND...
as_seen() {
  local name=$1
  shift
  "$@" 2>&1 | stamp_lines "$name"
  return "${PIPESTATUS[0]}"
}

stamp_lines() {
  local name=$1 start=${EPOCHREALTIME/./} first= line now
  while IFS= read -r line; do
    now=${EPOCHREALTIME/./}
    [ -n "$first" ] || first=$(((now - start) / 100000))
    printf '%5d.%d s  %s\n' $(((now - start) / 1000000)) $((((now - start) / 100000) % 10)) "$line"
  done
  fact "${name}_first_line" "$((${first:-0} / 10)).$((${first:-0} % 10))"
}

# What apt brought in the installs of a log: "N packages, M MB".
apt_brought() {
  local log=$1
  [ -e "$log" ] || {
    echo "0 packages, 0 MB"
    return
  }
  sed -n 's/^\([0-9]*\) upgraded, \([0-9]*\) newly installed.*/\2/p' "$log" |
    awk '{n += $1} END {printf "%d packages", n}'
  sed -n 's/^Need to get \([0-9.,]*\) \([kMG]\)B.*/\1 \2/p' "$log" | tr -d , |
    awk '{f = $2 == "k" ? 0.001 : ($2 == "G" ? 1000 : 1); mb += $1 * f} END {printf ", %.0f MB\n", mb}'
}

# The README's route: its Quick start's line, as root, where the package
# lists may be empty; and git, with which the user cloned the source.
install_prerequisites() {
  # shellcheck disable=SC2046
  apt-get update && apt-get install -y git $(tools/install-deps.sh --list build) | tee /tmp/apt.log
  fact prerequisites_brought "$(apt_brought /tmp/apt.log)"
}

# Runs a command that prints the report, shows it, and checks that it holds
# this machine's loopback.
prints_report() {
  local report
  report=$("$@")
  echo "$report"
  grep -q '^lo ' <<<"$report"
}

# `make run` in a fresh clone: its standard output is the report alone; what
# the first build says as it goes comes on standard error.
first_run() {
  as_seen run make run
  make run 2>/tmp/run.err >/tmp/run.out
  grep -q '^lo ' /tmp/run.out
  if grep -v -E '^[^ ]+ .* (UP|DOWN)$|^   [0-9.]+/[0-9]+$|^$' /tmp/run.out; then
    echo "make run printed more than the report"
    exit 1
  fi
}

# A home install before the tests have brought man-db: the program runs from
# ~/.local/bin, and the install says where man comes from when it is missing.
home_install() {
  make install PREFIX="$HOME/.local" | tee /tmp/install.out
  PATH=$HOME/.local/bin:$PATH prints_report ifreport
  if ! command -v man >/dev/null; then
    grep -q 'comes with the package man-db' /tmp/install.out
  fi
}

# After the tests have brought man-db, man finds the home install's page
# through PATH alone, as the README says.
home_manual() {
  local page
  page=$(env -u MANPATH PATH="$HOME/.local/bin:$PATH" man -w ifreport)
  echo "man -w ifreport: $page"
  [ "$page" = "$HOME/.local/share/man/man1/ifreport.1" ]
  env -u MANPATH PATH="$HOME/.local/bin:$PATH" man ifreport 2>/dev/null | grep -q 'print a styled summary'
}

# unshare, as the tests find it on PATH, leaves an empty file named after
# the test that called it, then becomes the real one: the namespace tests are
# known by name. Writing no byte, it is untouched by a test's file-size limit;
# it writes nothing else and keeps the signal dispositions and mask it got.
witness=/run/namespace-tests
install_namespace_witness() {
  cat >/usr/local/sbin/unshare <<'EOF'
#!/bin/sh
{
  pid=$PPID
  while [ "$pid" -gt 1 ]; do
    test=$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n 's/^--gtest_filter=//p')
    if [ -n "$test" ]; then
      : >"/run/namespace-tests/$(echo "$test" | tr / %)"
      break
    fi
    pid=$(sed 's/.*) . //; s/ .*//' "/proc/$pid/stat")
  done
} 2>/dev/null
exec /usr/bin/unshare "$@"
EOF
  chmod 755 /usr/local/sbin/unshare
}

# `make test` with every facility required and CI=true, in BUILD_DIR, as a
# newcomer sees it; then, in /results, every test's output (ctest's
# LastTest.log) and the names of the tests that went into a network
# namespace.
#   make_test NAME BUILD_DIR [MAKE ARGUMENT...]
make_test() {
  local name=$1 build=$2
  shift 2
  rm -rf "$witness"
  mkdir "$witness"
  local status=0
  rm -f /tmp/ifreport-install-deps.log
  CI=true IFREPORT_REQUIRE_FACILITIES=1 as_seen "$name" make test BUILD_DIR="$build" "$@" \
    >"/tmp/$name.seen" || status=$?
  cat "/tmp/$name.seen"
  # The time from a fresh clone with the packages in place: from the end of
  # the install to the last line.
  awk '/install-deps: (done|installed)/ { from = $1 } { to = $1 } END { printf "%d\n", to - from + 0.5 }' \
    "/tmp/$name.seen" >"/tmp/$name.build-and-test"
  fact "${name}_fresh_seconds" "$(cat "/tmp/$name.build-and-test")"
  cp "$build/Testing/Temporary/LastTest.log" "$results/$name-LastTest.log" || true
  find "$witness" -mindepth 1 -printf '%f\n' | sort | tr % / >"$results/$name-namespace-tests"
  if [ ! -s "$results/$name-namespace-tests" ]; then
    echo "no test entered a network namespace"
    exit 1
  fi
  exit "$status"
}

# `make test` again on the built tree: the time the README quotes for it.
retest() {
  local start=$SECONDS
  CI=true IFREPORT_REQUIRE_FACILITIES=1 make test
  fact retest_seconds $((SECONDS - start))
}

# The Debian package right after the tests, as the README makes and installs
# it; make deb brings what it needs besides, git included.
build_package() {
  rm -f /tmp/ifreport-install-deps.log
  as_seen deb make deb
  fact deb_brought "$(apt_brought /tmp/ifreport-install-deps.log)"
  dpkg -i build-deb/ifreport_*.deb
  prints_report ifreport
}

# Plain CMake as the README gives it: the program and its page alone, linked
# against the shared C library and C++ runtime.
plain_cmake() {
  local start=$SECONDS
  cmake -S . -B build-dist -DBUILD_TESTING=OFF && cmake --build build-dist -j "$(nproc)" &&
    DESTDIR=/tmp/dist-root cmake --install build-dist
  fact plain_cmake_seconds $((SECONDS - start))
  [ ! -e build-dist/tests ] && [ ! -e build-dist/fuzz ]
  ldd build-dist/ifreport
  ldd build-dist/ifreport | grep -q 'libstdc++'
  prints_report /tmp/dist-root/usr/local/bin/ifreport
  [ -e /tmp/dist-root/usr/local/share/man/man1/ifreport.1 ]
}

install_clang() {
  apt-get install -y clang
}

# The counts, "passed/skipped/failed", from the line the suite ends with.
ctest_counts() {
  sed -n 's/.*ifreport tests: \([0-9]*\) passed, \([0-9]*\) skipped, \([0-9]*\) failed.*/\1\/\2\/\3/p' \
    "$results/$1.log" | tail -n 1 | grep . || echo none
}

report_test_step() {
  local name=$1
  fact "${name}_counts" "$(ctest_counts "$name")"
  fact "${name}_namespace" "$(wc -l 2>/dev/null <"$results/$name-namespace-tests")"
  grep -E 'ifreport tests: ' "$results/$name.log" | tail -n 1 | sed 's/^ *[0-9.]* s  /      /' || true
  if [ -s "$results/$name-namespace-tests" ]; then
    echo "      $(wc -l <"$results/$name-namespace-tests") tests ran in network namespaces:" \
      "$(sed 's|^[^.]*/||; s/[.].*//' "$results/$name-namespace-tests" | sort | uniq -c |
        awk '{printf "%s%s %s", sep, $2, $1; sep=", "}')"
  fi
}

# clang's suite on the oldest release, whose clang is the floor the README
# states, and on the newest.
clang_releases="bullseye forky"

inside() {
  cd "$source_dir"
  set -o pipefail
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  step prerequisites install_prerequisites
  if [ "$last_status" -ne 0 ]; then
    echo "failed=1" >>"$results/facts"
    exit 1
  fi
  fact gxx "$(g++ -dumpfullversion)"
  fact cmake "$(cmake --version | sed -n 's/^cmake version //p')"
  install_namespace_witness

  step run first_run
  step home-install home_install
  step test-gxx make_test test-gxx build
  report_test_step test-gxx
  fact gtest "$(dpkg-query -W -f='${Version}' libgtest-dev 2>/dev/null | sed 's/-[^-]*$//')"
  fact test_brought "$(apt_brought /tmp/ifreport-install-deps.log)"
  step retest retest
  step home-manual home_manual
  step package build_package
  step plain-cmake plain_cmake

  if [[ " $clang_releases " == *" $release "* ]]; then
    step clang-install install_clang
    if [ "$last_status" -eq 0 ]; then
      fact clang "$(clang++ --version | sed -n 's/.*clang version \([0-9.]*\).*/\1/p')"
      step test-clang make_test test-clang build-clang CXX=clang++
      report_test_step test-clang
    fi
  fi

  # Archives that the mirror no longer has are of no use to a later run.
  apt-get autoclean >/dev/null 2>&1 || true
  echo "failed=$failed" >>"$results/facts"
  exit "$failed"
}

# ---------------------------------------------------------------------------
# In the new namespaces, still seeing the host's files: mounts what the root
# needs, then makes it /.

enter() {
  local root=$1 archives=$2 results_dir=$3
  # pivot_root needs the new root to be a mount point.
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro sysfs "$root/sys"
  mount -t tmpfs -o mode=755,nosuid tmpfs "$root/dev"
  local node name major minor
  for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0" "net/tun 10 200"; do
    read -r name major minor <<<"$node"
    mkdir -p "$(dirname "$root/dev/$name")"
    mknod -m 666 "$root/dev/$name" c "$major" "$minor"
  done
  mkdir "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mount --bind "$archives" "$root/var/cache/apt/archives"
  mkdir "$root/results"
  mount --bind "$results_dir" "$root/results"

  cd "$root"
  mkdir .host
  pivot_root . .host
  cd /
  umount -l /.host
  rmdir /.host
  exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    /bin/bash /root/test-distros.sh --inside
}

# ---------------------------------------------------------------------------
# On the host.

cache=${IFREPORT_ROOT_CACHE:-/var/cache/ifreport-roots}
max_age=${IFREPORT_ROOT_MAX_AGE:-3}

duration() {
  printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}

# The pristine root of RELEASE as a tarball (tools/debian-root.sh: mmdebstrap,
# minbase, kept for a few days). Sets root_origin and pristine.
pristine_root() {
  local release=$1 cached
  cached=$(find "$cache/$release-minbase.tar" -type f -mmin -$((max_age * 1440)) 2>/dev/null)
  root_origin=${cached:+cached}
  root_origin=${root_origin:-mmdebstrap}
  pristine=$(IFREPORT_ROOT_CACHE=$cache IFREPORT_ROOT_MAX_AGE=$max_age \
    "$repo/tools/debian-root.sh" "$release" minbase)
}

# The root a run works in, from the pristine one: the release's update and
# security suites, the host's name servers, the source tree and this script.
prepare_root() {
  local release=$1 root=$2
  mkdir "$root"
  tar --numeric-owner --xattrs --xattrs-include='*' -C "$root" -xpf "$pristine"
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb $security_mirror $release-security main
EOF
  # This machine's way with the mirror's dates: a mirror that is a snapshot
  # serves Release files past their Valid-Until.
  apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' >"$root/etc/apt/apt.conf.d/90host" || true
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  git clone --quiet --no-local --no-checkout "$repo" "$root$source_dir"
  git -C "$root$source_dir" checkout --quiet "$(git -C "$repo" rev-parse HEAD)"
  cp "$self" "$root/root/test-distros.sh"
}

work_root=
inner=
stop() {
  if [ -n "$inner" ]; then
    kill -KILL "$inner" 2>/dev/null || true
    wait "$inner" 2>/dev/null || true
  fi
  # The mounts were made in the run's own mount namespace, gone with it, so
  # this removes files only.
  [ -z "$work_root" ] || rm -rf "$work_root" "$work_root.tar"
}

test_release() {
  local release=$1 start=$SECONDS
  mkdir -p "$logs/$release" "$cache/apt/$release"
  echo "== $release"
  if ! pristine_root "$release"; then
    echo "  root           FAILED (mmdebstrap)"
    echo "failed=1" >"$logs/$release/facts"
    return 1
  fi
  work_root=$cache/work/$$-$release
  prepare_root "$release" "$work_root"
  echo "  root           $root_origin $(duration $((SECONDS - start)))"
  echo "step_root=0 $((SECONDS - start)) $root_origin" >"$logs/$release/facts"

  # setpriv: unshare dies with this script; --kill-child: the namespace's
  # PID 1, and with it every process in the namespace, dies with unshare.
  setpriv --pdeathsig KILL unshare --mount --pid --fork --kill-child \
    "$self" --enter "$work_root" "$cache/apt/$release" "$logs/$release" &
  inner=$!
  local status=0
  wait "$inner" || status=$?
  inner=
  rm -rf "$work_root"
  work_root=
  echo "total=$((SECONDS - start))" >>"$logs/$release/facts"
  echo "  total          $(duration $((SECONDS - start)))"
  return "$status"
}

value() {
  sed -n "s/^$2=//p" "$logs/$1/facts" | tail -n 1
}

step_result() {
  local entry
  entry=$(value "$1" "step_$2")
  case $entry in
    "") echo - ;;
    0\ *) echo "ok $(duration "$(echo "$entry" | cut -d' ' -f2)")" ;;
    *) echo FAILED ;;
  esac
}

summary() {
  echo
  echo "Tests as passed/skipped/failed, with the number that ran in network namespaces."
  printf '%-9s %-8s %-8s %-7s %-16s %-17s %-17s %-12s %s\n' \
    release g++ clang cmake gtest "g++ tests" "clang tests" package total
  local release
  for release in "$@"; do
    printf '%-9s %-8s %-8s %-7s %-16s %-17s %-17s %-12s %s\n' "$release" \
      "$(value "$release" gxx)" "$(value "$release" clang)" "$(value "$release" cmake)" \
      "$(value "$release" gtest)" \
      "$(value "$release" test-gxx_counts) ns $(value "$release" test-gxx_namespace)" \
      "$(value "$release" test-clang_counts) ns $(value "$release" test-clang_namespace)" \
      "$(step_result "$release" package)" "$(duration "$(value "$release" total)")"
  done
  echo
  echo "The README's routes: the first line of make run, make test and make deb (s after the"
  echo "start); make test from a fresh clone with its packages in place, again on the built"
  echo "tree, and plain CMake (s); and what apt brought."
  printf '%-9s %-16s %-6s %-7s %-6s %-9s %-21s %-21s %s\n' \
    release "first line" fresh retest cmake "routes" "Quick start brought" "make test brought" \
    "make deb brought"
  for release in "$@"; do
    local routes=ok step
    for step in run home-install home-manual package plain-cmake; do
      [ "$(step_result "$release" "$step" | cut -c1-2)" = ok ] || routes=FAILED
    done
    printf '%-9s %-16s %-6s %-7s %-6s %-9s %-21s %-21s %s\n' "$release" \
      "$(value "$release" run_first_line)/$(value "$release" test-gxx_first_line)/$(value "$release" deb_first_line)" \
      "$(value "$release" test-gxx_fresh_seconds)" "$(value "$release" retest_seconds)" \
      "$(value "$release" plain_cmake_seconds)" "$routes" \
      "$(value "$release" prerequisites_brought)" "$(value "$release" test_brought)" \
      "$(value "$release" deb_brought)"
  done
  echo "All releases: $(duration "$SECONDS"). Logs: $logs"
}

main() {
  [ "$(id -u)" -eq 0 ] || {
    echo "test-distros: run as root (the roots and namespaces need it)" >&2
    exit 1
  }
  [ $# -gt 0 ] || set -- bookworm trixie forky bullseye
  repo=$(git -C "$(dirname "$self")" rev-parse --show-toplevel)
  "$repo/tools/install-deps.sh" distros
  if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
    echo "test-distros: uncommitted changes are not tested; testing $(git -C "$repo" rev-parse --short HEAD)"
  fi
  logs=${IFREPORT_DISTRO_LOGS:-$(mktemp -d /tmp/ifreport-distros.XXXXXX)}
  mkdir -p "$logs" "$cache/work"
  # Roots left by runs that were killed outright.
  local dir
  for dir in "$cache"/work/*; do
    [ -e "$dir" ] || continue
    kill -0 "$(basename "$dir" | cut -d- -f1)" 2>/dev/null || rm -rf "$dir"
  done
  trap stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  local release failed=()
  for release in "$@"; do
    test_release "$release" || failed+=("$release")
  done
  summary "$@"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed: ${failed[*]}"
    exit 1
  fi
}

case ${1:-} in
  --enter)
    shift
    enter "$@"
    ;;
  --inside) inside ;;
  *) main "$@" ;;
esac
