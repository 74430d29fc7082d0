#!/usr/bin/env bash
# Builds, tests and packages the program on Debian releases, each in a fresh
# minimal root (mmdebstrap --variant=minbase) that systemd-nspawn enters as
# a container: new mount and PID namespaces, and pivot_root into the root.
# A plain chroot would not do: the kernel refuses user namespaces to a
# chrooted process, so the network-namespace tests could not run.
# Inside, it takes the README's routes as a new user does: as root, its
# Quick start's apt-get line, and `make test` with neither the network nor
# package lists (one line with apt's reason); then, as an ordinary user
# with sudo whose home only they can read, in their own clone: `make run`
# (whose standard output must be the report alone), a home install before
# the tests have brought man, `sudo make test` (packages as root, the rest
# as the user, no file of root's left in the clone), `make test` again on
# the built tree, man on the home install, `make uninstall` of it, `sudo
# make deb` right after; as root, plain CMake as the README gives it, and
# `CXX=clang++ make test` on the oldest and the newest release, which
# brings clang itself. Every test step runs with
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
# The ordinary user, their clone, and where their steps leave results for
# root to collect.
newcomer=newcomer
newcomer_home=/home/$newcomer
newcomer_dir=$newcomer_home/ifreport
newcomer_results=/tmp/newcomer-results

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
  collect_newcomer_results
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

# The newcomer: an account with sudo, a home that only they can read (as
# Debian 13 makes them), and a clone of the tree of their own.
make_newcomer() {
  apt-get install -y sudo >/dev/null
  # sudo looks the machine's name up, as a newcomer's machine knows it.
  grep -q "[[:space:]]$(hostname)\$" /etc/hosts || echo "127.0.1.1 $(hostname)" >>/etc/hosts
  useradd --create-home --shell /bin/bash "$newcomer"
  chmod 700 "$newcomer_home"
  echo "$newcomer ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/newcomer
  # The unshare witness is in /usr/local/sbin, which Debian 14's sudo
  # leaves out of the path it sets.
  echo "Defaults:$newcomer secure_path=\"/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\"" \
    >>/etc/sudoers.d/newcomer
  chmod 440 /etc/sudoers.d/newcomer
  git clone --quiet "$source_dir" "$newcomer_dir"
  chown -R "$newcomer:$newcomer" "$newcomer_dir"
  cp "$0" /usr/local/lib/test-distros.sh
  chmod 755 /usr/local/lib/test-distros.sh
  mkdir -p "$newcomer_results"
  chown "$newcomer:" "$newcomer_results"
}

# Runs a function of this script as the newcomer, in their clone.
#   as_newcomer FUNCTION [ARGUMENT...]
as_newcomer() {
  runuser -u "$newcomer" -- env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/bin:/bin \
    HOME="$newcomer_home" LANG=C.UTF-8 bash /usr/local/lib/test-distros.sh --as-newcomer "$@"
}

# What a newcomer's step left: its facts and files, into /results.
collect_newcomer_results() {
  [ -d "$newcomer_results" ] || return 0
  if [ -s "$newcomer_results/facts" ]; then
    cat "$newcomer_results/facts" >>"$results/facts"
  fi
  rm -f "$newcomer_results/facts"
  find "$newcomer_results" -mindepth 1 -maxdepth 1 -exec mv -t "$results" {} +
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

# The folder the unshare witness fills, made afresh before a test step; the
# newcomer's tests fill it too.
fresh_witness() {
  rm -rf "$witness"
  mkdir -m 1777 "$witness"
  rm -f /tmp/ifreport-install-deps.log
}

# `make test` (or `sudo make test`, with sudo first) with every facility
# required and CI=true, in BUILD_DIR, as a newcomer sees it; then, in
# /results, every test's output (ctest's LastTest.log) and the names of the
# tests that went into a network namespace. The settings are make's
# arguments, which sudo passes on.
#   make_test NAME BUILD_DIR [sudo] [MAKE ARGUMENT...]
make_test() {
  local name=$1 build=$2 sudo=()
  shift 2
  if [ "${1:-}" = sudo ]; then
    sudo=(sudo)
    shift
  fi
  local status=0
  as_seen "$name" "${sudo[@]}" make test BUILD_DIR="$build" CI=true IFREPORT_REQUIRE_FACILITIES=1 \
    "$@" >"/tmp/$name.seen" || status=$?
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
  [ "$status" -eq 0 ] || exit "$status"
  # Nothing of root's in the newcomer's clone.
  if [ ${#sudo[@]} -gt 0 ] && [ -n "$(find . -uid 0 -print -quit)" ]; then
    echo "files of root's in the clone: $(find . -uid 0 | head -n 5)"
    exit 1
  fi
}

# Without the network, and without package lists (as in most container
# images), `make test` says in one line that the lists cannot be fetched,
# with apt's reason; nothing says "done".
offline_test() {
  mkdir /tmp/lists-aside
  find /var/lib/apt/lists -maxdepth 1 -type f -name '*_*' -exec mv -t /tmp/lists-aside {} +
  cp /etc/resolv.conf /tmp/resolv.conf.aside
  echo "nameserver 127.0.0.9" >/etc/resolv.conf
  local status=0
  as_seen offline make test BUILD_DIR=build-offline >/tmp/offline.seen 2>&1 || status=$?
  cp /tmp/resolv.conf.aside /etc/resolv.conf
  find /tmp/lists-aside -type f -exec mv -t /var/lib/apt/lists {} +
  cat /tmp/offline.seen
  [ "$status" -ne 0 ]
  grep -q "install-deps: cannot fetch the package lists: ." /tmp/offline.seen
  if grep -q -w 'done' /tmp/offline.seen; then
    echo "something said done"
    exit 1
  fi
}

# `make uninstall` with the home install's PREFIX removes what it put there.
home_uninstall() {
  make uninstall PREFIX="$HOME/.local" | tee /tmp/uninstall.out
  grep -q "^uninstall: removed $HOME/.local/bin/ifreport and $HOME/.local/share/man/man1/ifreport.1" \
    /tmp/uninstall.out
  [ -z "$(find "$HOME/.local" ! -type d)" ]
}

# `make test` again on the built tree: the time the README quotes for it.
retest() {
  local start=$SECONDS
  make test CI=true IFREPORT_REQUIRE_FACILITIES=1
  fact retest_seconds $((SECONDS - start))
}

# Ctrl-C typed on a terminal (script(1)'s) four seconds into `sudo make
# deb`, while apt installs what the package needs: everything stops within
# two seconds, nothing says it installed; where dpkg was left half-way, the
# next run says so in one line, with what to run, before it changes
# anything. Then dpkg is mended as that line says.
interrupted_deb() {
  local start=${EPOCHREALTIME/./} status=0 took
  coproc typist { sleep 4; printf '\003'; sleep 60; }
  # SIGINT at its default whatever the matrix was started from (a job in the
  # background leaves it ignored, and a shell cannot undo that), as a
  # terminal's processes have it.
  perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die "$ARGV[0]: $!\n"' \
    script -qefc "sudo make deb" /dev/null <&"${typist[0]}" >/tmp/interrupt.seen 2>&1 || status=$?
  took=$(((${EPOCHREALTIME/./} - start) / 100000))
  # What apt meant to bring, for the figures: the package step brings only
  # the rest.
  if grep -q ' newly installed' /tmp/ifreport-install-deps.log 2>/dev/null; then
    cp /tmp/ifreport-install-deps.log /tmp/interrupted-install.log
  fi
  # shellcheck disable=SC2154 # coproc's own variable
  kill "$typist_PID" 2>/dev/null || true
  sed 's/\r$//' /tmp/interrupt.seen | tr '\r' '\n' | sed 's/\x1b\[K//g'
  echo "exit status $status after $((took / 10)).$((took % 10)) s"
  fact interrupt_seconds "$((took / 10)).$((took % 10))"
  [ "$status" -ne 0 ]
  [ "$took" -le 60 ]
  if grep -q 'install-deps: installed' /tmp/interrupt.seen; then
    echo "the interrupted install said it installed"
    exit 1
  fi
  # An interrupt during the install is said as one.
  if grep -q 'install-deps: apt brings' /tmp/interrupt.seen; then
    grep -q 'install-deps: interrupted' /tmp/interrupt.seen
  fi
  if [ -n "$(sudo dpkg --audit)" ]; then
    status=0
    # shellcheck disable=SC2024 # the newcomer's own file
    sudo make deb >/tmp/after-interrupt.seen 2>&1 || status=$?
    cat /tmp/after-interrupt.seen
    [ "$status" -ne 0 ]
    # shellcheck disable=SC2016 # the backquotes of the message
    grep -q 'run `dpkg --configure -a` as root, then `make deb` again' /tmp/after-interrupt.seen
    sudo dpkg --configure -a >/dev/null
  fi
}

# The Debian package right after the tests, as the README makes and installs
# it: sudo make deb brings what it needs besides, build-essential and git
# included, and builds as the newcomer.
build_package() {
  as_seen deb sudo make deb
  if [ -e /tmp/interrupted-install.log ]; then
    fact deb_brought "$(apt_brought /tmp/interrupted-install.log)"
  else
    fact deb_brought "$(apt_brought /tmp/ifreport-install-deps.log)"
  fi
  sudo dpkg -i build-deb/ifreport_*.deb
  prints_report ifreport
  if [ -n "$(find . -uid 0 -print -quit)" ]; then
    echo "files of root's in the clone: $(find . -uid 0 | head -n 5)"
    exit 1
  fi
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
  step offline offline_test
  step newcomer make_newcomer

  step run as_newcomer first_run
  step home-install as_newcomer home_install
  fresh_witness
  step test-gxx as_newcomer make_test test-gxx build sudo
  report_test_step test-gxx
  fact gtest "$(dpkg-query -W -f='${Version}' libgtest-dev 2>/dev/null | sed 's/-[^-]*$//')"
  fact test_brought "$(apt_brought /tmp/ifreport-install-deps.log)"
  step retest as_newcomer retest
  step home-manual as_newcomer home_manual
  step uninstall as_newcomer home_uninstall
  step interrupt as_newcomer interrupted_deb
  rm -f /tmp/ifreport-install-deps.log
  step package as_newcomer build_package
  step plain-cmake plain_cmake

  # clang, which CXX names, comes with make test.
  if [[ " $clang_releases " == *" $release "* ]]; then
    fresh_witness
    step test-clang make_test test-clang build-clang CXX=clang++
    fact clang "$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9.]*\).*/\1/p')"
    report_test_step test-clang
  fi

  # Archives that the mirror no longer has are of no use to a later run.
  apt-get autoclean >/dev/null 2>&1 || true
  echo "failed=$failed" >>"$results/facts"
  exit "$failed"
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
    kill -TERM "$inner" 2>/dev/null || true
    wait "$inner" 2>/dev/null || true
  fi
  # The mounts were made in the container's own mount namespace, gone with
  # it, so this removes files only.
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

  # systemd-nspawn with neither the system bus nor a systemd host: no
  # registration, and the caller's own unit. The host's network, with
  # /proc/sys/net writable for the tests' own network namespaces; nspawn's
  # /dev has /dev/net/tun. The namespace's PID 1, and with it every process
  # in the namespace, ends with nspawn, and nspawn with this script.
  SYSTEMD_NSPAWN_API_VFS_WRITABLE=network setpriv --pdeathsig TERM \
    systemd-nspawn --quiet --register=no --keep-unit --console=pipe --directory="$work_root" \
    --bind="$cache/apt/$release:/var/cache/apt/archives" --bind="$logs/$release:$results" \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    /bin/bash /root/test-distros.sh --inside &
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
    for step in offline run home-install home-manual uninstall interrupt package plain-cmake; do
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
  --inside) inside ;;
  --as-newcomer)
    shift
    results=$newcomer_results
    cd "$newcomer_dir"
    set -o pipefail
    "$@"
    ;;
  *) main "$@" ;;
esac
