#!/usr/bin/env bash
# The Debian packages each kind of work needs. Checks which are missing and,
# run as root, installs them, saying what apt does; otherwise prints the
# command to run and fails. Everything it says goes to standard error.
#   tools/install-deps.sh GROUP...
#   tools/install-deps.sh --list GROUP...    (prints the packages, one line)
# Groups:
#   build     CMake and a C++ compiler: all that `make` and `make run` need
#             (and the compiler that CXX names, when it is missing)
#   test      what `make test` and `make test-sanitize` need besides
#   fuzz      clang's libFuzzer and sanitizer runtimes (`make fuzz`)
#   bench     Google Benchmark and the peers and tools of `make bench`
#   dist      the release tarball (`make dist`)
#   package   the Debian package (`make deb`), the release tarball included
#   package-checks  what checks the package as Debian's own CI does: lintian,
#             hardening-check, blhc, reprotest, piuparts, autopkgtest, and
#             mmdebstrap and sbuild for the roots they build and test in
#             (tools/check-package.sh, tools/ci-package.sh)
#   docs      re-making the README's picture (docs/screenshot.sh)
#   cross     the unit tests on Debian's other release architectures under
#             qemu (`make test-cross`)
#   i386      the whole suite built for i386 and run natively (`make test-i386`);
#             its :i386 packages add the i386 architecture to dpkg
#   analysis  clang-format, clang-tidy and cppcheck (`make analyze`)
#   distros   fresh Debian roots to build and test in (tools/test-distros.sh)
# The build, test and package groups come from debian/control's
# Build-Depends: the relations without a build profile make the build group,
# those marked <!nocheck> the test group. The other groups are listed here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
control=$here/../debian/control

say() { echo "install-deps: $*" >&2; }

# "1 package", "2 packages".
count() {
  if [ "$1" -eq 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi
}

# Build-Depends, one relation a line: "test" for those marked <!nocheck>,
# "build" otherwise, then its alternatives joined by "|", without versions,
# architecture lists, profiles or the :native qualifier.
build_depends() {
  sed -n '/^Build-Depends:/,/^[^ ]/{/^Build-Depends:/{s/^[^:]*://;p;d};/^ /p}' "$control" |
    tr '\n' ' ' | tr ',' '\n' | while IFS= read -r relation; do
    [ -n "${relation// /}" ] || continue
    local kind=build
    [[ $relation != *'<!nocheck>'* ]] || kind='test'
    relation=$(echo "$relation" | sed 's/([^)]*)//g; s/\[[^]]*\]//g; s/<[^>]*>//g; s/:native//g; s/ //g')
    echo "$kind $relation"
  done
}

from_control() {
  build_depends | awk -v kind="$1" '$1 == kind { print $2 }'
}

packages_of() {
  case "$1" in
    # What Debian's build-essential stands for in the package build: for the
    # program alone, make and the C++ compiler. debhelper is the package's.
    build)
      from_control build | grep -v '^debhelper' || true
      echo make g++
      ;;
    # man, for the installed page (`make install`, then `man ifreport`).
    test)
      from_control test
      echo man-db
      ;;
    fuzz) echo clang libclang-rt-dev ;;
    bench) echo libbenchmark-dev hyperfine gnuplot-nox time net-tools iproute2 python3 ;;
    dist) echo git ;;
    # Everything dpkg-buildpackage checks for, and git for the tarball.
    package)
      echo git build-essential
      from_control build
      ;;
    package-checks)
      echo lintian devscripts binutils man-db autopkgtest diffoscope-minimal blhc reprotest \
        disorderfs faketime piuparts mmdebstrap sbuild uidmap debian-archive-keyring
      ;;
    docs) echo chromium python3 iproute2 util-linux bsdutils ;;
    cross)
      echo g++-aarch64-linux-gnu g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-i686-linux-gnu \
        g++-mips64el-linux-gnuabi64 g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu \
        g++-s390x-linux-gnu qemu-user-static googletest ninja-build
      ;;
    # The test programs run on the host's i386 C library and C++ runtime;
    # valgrind cannot start a 32-bit program without that C library's
    # debugging symbols.
    i386)
      echo g++-i686-linux-gnu googletest ninja-build libc6:i386 libc6-dbg:i386 libstdc++6:i386
      ;;
    analysis) echo clang-format clang-tidy cppcheck ;;
    distros) echo mmdebstrap debian-archive-keyring util-linux mount tar git systemd-container ;;
    *)
      echo "install-deps: unknown group '$1' (build test fuzz bench dist package package-checks docs" \
        "cross i386 analysis distros)" >&2
      return 2
      ;;
  esac
}

# apt-cache is asked once for all the wanted names (each call reads the
# package lists anew), in this shell, before candidate is called.
declare -A candidates=()
load_candidates() {
  local names name='' line
  candidates=()
  names=$(printf '%s\n' "${wanted[@]}" | tr '|' '\n')
  # shellcheck disable=SC2086 # one name a word
  while IFS= read -r line; do
    case $line in
      [!\ ]*:)
        name=${line%:}
        candidates[$name]=no
        ;;
      "  Candidate: "[!\(]*) candidates[$name]=yes ;;
    esac
  done < <(LC_ALL=C apt-cache policy $names 2>/dev/null)
}
has_candidate() {
  case ${candidates[$1]:-} in
    yes) return 0 ;;
    no) return 1 ;;
  esac
  apt-cache policy "$1" 2>/dev/null | grep '^  Candidate: [^(]' >/dev/null
}
# The first alternative that apt can install, in Build-Depends' order; for a
# virtual package (debhelper-compat), the first package that provides it.
candidate() {
  local package provider
  IFS='|' read -r -a alternatives <<<"$1"
  for package in "${alternatives[@]}"; do
    if has_candidate "$package"; then
      echo "$package"
      return 0
    fi
    provider=$(LC_ALL=C apt-cache showpkg "$package" 2>/dev/null |
      sed -n '/^Reverse Provides:/,${/^Reverse Provides:/d;s/ .*//p;q}')
    if [ -n "$provider" ] && has_candidate "$provider"; then
      echo "$provider"
      return 0
    fi
  done
  return 1
}
# Of each relation, the package apt would take, or its first name where apt
# knows none.
chosen_packages() {
  local relation
  load_candidates
  for relation in "$@"; do
    candidate "$relation" || echo "${relation%%|*}"
  done
}

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
[ $# -gt 0 ] || set -- build test

# Each wanted relation: a package, or alternatives joined by "|".
wanted=()
want() {
  [[ " ${wanted[*]} " == *" $1 "* ]] || wanted+=("$1")
}
for group in "$@"; do
  relations=$(packages_of "$group") || exit 2
  for relation in $relations; do want "$relation"; done
done

# A compiler that CXX names and that is missing: clang's comes with the
# package clang (or clang-N for clang++-N), which the fuzz group brings too.
if [[ " $* " == *" build "* ]] && [ -n "${CXX:-}" ]; then
  compiler=${CXX%% *}
  if ! command -v "$compiler" >/dev/null 2>&1; then
    case ${compiler##*/} in
      clang++ | clang++-[0-9]*)
        package=clang${compiler##*clang++}
        $list || say "CXX=$CXX: $compiler comes with the package $package (the group fuzz brings clang too)"
        want "$package"
        ;;
      *)
        say "CXX=$CXX: $compiler is not installed; install it, or leave CXX unset for g++"
        exit 1
        ;;
    esac
  fi
fi

# For a command line: of alternatives, the one apt would take.
if $list; then
  chosen_packages "${wanted[@]}" | paste -s -d ' '
  exit 0
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  say "not a Debian or Ubuntu system; make sure these (or their equivalents) are installed:" \
    "${wanted[*]//|/ or }"
  exit 0
fi

# Installed packages by name, name:architecture and what they provide.
declare -A installed=()
while read -r state name arch provides; do
  [ "$state" = installed ] || continue
  installed[$name]=1
  installed[$name:$arch]=1
  for provided in $(echo "$provides" | sed 's/([^)]*)//g; s/,/ /g'); do
    installed[$provided]=1
  done
done < <(dpkg-query -W -f='${db:Status-Status} ${Package} ${Architecture} ${Provides}\n')

missing=()
for relation in "${wanted[@]}"; do
  satisfied=false
  IFS='|' read -r -a alternatives <<<"$relation"
  for package in "${alternatives[@]}"; do
    [ -z "${installed[$package]:-}" ] || satisfied=true
  done
  $satisfied || missing+=("$relation")
done
[ ${#missing[@]} -eq 0 ] && exit 0

goal=${IFREPORT_MAKE_GOAL:+make $IFREPORT_MAKE_GOAL}
again="then \`${goal:-$0 $*}\` again"

# An install that was interrupted leaves dpkg half-way: dpkg's journal not
# yet applied (apt refuses to work then), or packages unpacked but not set
# up (dpkg --audit lists them, but only to root on newer releases); both are
# what `dpkg --configure -a` finishes. A package left half-unpacked is apt's
# to install again, as it does by itself.
dpkg_half_way() {
  [ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ] ||
    dpkg-query -W -f='${db:Status-Status}\n' |
    grep -x -E 'unpacked|half-configured|triggers-awaited|triggers-pending' >/dev/null
}
if dpkg_half_way; then
  say "an earlier install was interrupted and dpkg has not finished it:" \
    "run \`dpkg --configure -a\` as root, $again"
  exit 1
fi

# Packages of another architecture (name:arch) need dpkg to know it.
new_architectures=()
for relation in "${missing[@]}"; do
  [[ $relation == *:* ]] || continue
  architecture=${relation#*:}
  dpkg --print-foreign-architectures | grep -qx "$architecture" ||
    [[ " ${new_architectures[*]} " == *" $architecture "* ]] ||
    new_architectures+=("$architecture")
done

if [ "$(id -u)" -ne 0 ]; then
  mapfile -t hint < <(chosen_packages "${missing[@]}")
  if [ -n "$goal" ] && command -v sudo >/dev/null 2>&1; then
    say "missing $(count ${#missing[@]} package): ${hint[*]}. \`sudo $goal\` installs them," \
      "then goes on as you; or, as root, run:"
  else
    say "missing $(count ${#missing[@]} package): ${hint[*]}. As root, run:"
  fi
  for architecture in "${new_architectures[@]}"; do
    echo "  dpkg --add-architecture $architecture" >&2
  done
  echo "  apt-get update && apt-get install -y ${hint[*]}" >&2
  exit 1
fi

# An interrupt reaches apt and dpkg as well (they run in the foreground);
# once they have stopped, so does this, and so does make.
interrupted() {
  if dpkg_half_way; then
    say "interrupted, with dpkg half-way: run \`dpkg --configure -a\` as root, $again"
  else
    say "interrupted"
  fi
  exit 130
}
trap interrupted INT
trap 'exit 143' TERM

log=${TMPDIR:-/tmp}/ifreport-install-deps.log
: >"$log"
output=$log.last
verbose=${V:-0}
export LC_ALL=C DEBIAN_FRONTEND=noninteractive

# Fetches the package lists. apt-get update ends with status 0 when a list
# could not be fetched, so its warnings decide: any list that failed, or an
# error, stops here with apt's reason.
update_lists() {
  local start=$SECONDS status=0 reason
  say "fetching the package lists"
  if [ "$verbose" = 1 ]; then
    apt-get update 2>&1 | tee "$output" >&2 || status=$?
  else
    apt-get update -q >"$output" 2>&1 || status=$?
  fi
  cat "$output" >>"$log"
  reason=$(sed -n 's/^W: Failed to fetch [^ ]*  *//p; s/^E: //p' "$output" | head -n 1)
  if [ "$status" -ne 0 ] || [ -n "$reason" ]; then
    say "cannot fetch the package lists: ${reason:-apt-get update failed ($status)} (log: $log)"
    exit 1
  fi
  say "fetched the package lists in $((SECONDS - start)) s"
}

for architecture in "${new_architectures[@]}"; do
  dpkg --add-architecture "$architecture"
done
# Lists never fetched (as in most container images) know no package; a new
# architecture needs its own. Otherwise the lists are used as they are, and
# fetched afresh only when apt cannot fetch a package with them.
fresh_lists=false
resolve() {
  packages=()
  local relation package
  load_candidates
  for relation in "${missing[@]}"; do
    if package=$(candidate "$relation"); then
      packages+=("$package")
    elif $fresh_lists; then
      say "apt knows no package ${relation//|/ or } (log: $log)"
      exit 1
    else
      return 1
    fi
  done
}
if [ ${#new_architectures[@]} -gt 0 ] || ! resolve; then
  update_lists
  fresh_lists=true
  resolve
fi

# Reads apt's output and status lines (APT::Status-Fd) and says, once apt
# has worked out the install, how many packages it brings and their size,
# then which package it fetches, unpacks or sets up. On a terminal that is
# one line, rewritten; elsewhere a line a second at most. apt's errors are
# shown as they come; everything goes to the log.
report_progress() {
  local line total=0 unpacked=0 configured=0 archives='' disk='' tty=false last=0 shown='' text
  local pending='' partial='' eof=false status
  [ -t 2 ] && tty=true
  # Status lines that come before apt's own summary (which apt writes
  # buffered) say nothing yet. Off a terminal, a status that came too soon
  # after the last line waits, and is said once a second has passed.
  show() {
    [ "$total" -gt 0 ] || return 0
    if $tty; then
      [ "$1" != "$shown" ] || return 0
      printf '\r\033[Kinstall-deps: %s' "$1" >&2
      shown=$1
    elif [ "$SECONDS" -gt "$last" ]; then
      say "$1"
      last=$SECONDS
      pending=''
    else
      pending=$1
    fi
  }
  while ! $eof; do
    # A second without a line (a long set-up script): the status waiting is
    # said; what came of a line so far is kept for the rest.
    if IFS= read -r -t 1 line; then
      :
    else
      status=$?
      if [ "$status" -gt 128 ]; then
        partial+=$line
        [ -z "$pending" ] || show "$pending"
        continue
      fi
      eof=true
      [ -n "$partial$line" ] || break
    fi
    line=$partial$line
    partial=''
    case $line in
      dlstatus:* | pmstatus:*) ;;
      *) echo "$line" >>"$log" ;;
    esac
    case $line in
      [0-9]*" upgraded, "*" newly installed"*)
        read -r upgraded _ new _ <<<"${line//,/}"
        total=$((upgraded + new))
        ;;
      "Need to get "*) archives=${line#Need to get } archives=${archives% of archives.} ;;
      "After this operation, "*)
        disk=${line#After this operation, } disk=${disk% of additional disk space will be used.}
        text="apt brings $(count "$total" package)"
        case $archives in
          "") ;;
          0\ B/*) text+=", ${archives#*/} of archives, all in apt's cache" ;;
          */*) text+=", ${archives#*/} of archives (${archives%/*} to download)" ;;
          *) text+=", $archives to download" ;;
        esac
        [[ $disk != *freed* ]] || disk=
        say "$text${disk:+, $disk on disk}"
        ;;
      dlstatus:*)
        IFS=: read -r _ _ _ text <<<"$line"
        show "fetching: ${text#Retrieving }"
        ;;
      pmstatus:*:Unpacking\ *)
        unpacked=$((unpacked + 1))
        IFS=: read -r _ package _ <<<"$line"
        show "unpacking $package ($unpacked of $total)"
        ;;
      pmstatus:*:Configuring\ *)
        configured=$((configured + 1))
        IFS=: read -r _ package _ <<<"$line"
        show "setting up $package ($configured of $total)"
        ;;
      E:*)
        [ -z "$shown" ] || echo >&2
        shown=
        echo "$line" >&2
        ;;
    esac
  done
  [ -z "$shown" ] || echo >&2
}

install_packages() {
  local status=0
  if [ "$verbose" = 1 ]; then
    apt-get install -y -o Dpkg::Use-Pty=0 "${packages[@]}" 2>&1 | tee "$output" >&2 || status=$?
    cat "$output" >>"$log"
  else
    # Without a pseudo-terminal of its own, dpkg is in the foreground
    # with apt and stops on an interrupt too; the reader of their output
    # goes on until they have stopped, to show apt's last word.
    apt-get install -y -q -o APT::Status-Fd=1 -o Dpkg::Use-Pty=0 "${packages[@]}" 2>&1 | {
      trap '' INT
      tee "$output" | report_progress
    } || status=$?
  fi
  return "$status"
}

# Lists too old name versions that the mirror no longer has: fetched afresh,
# the install is tried once more.
install_with_fresh_lists() {
  ! $fresh_lists && grep -q '^E: Failed to fetch' "$output" || return 1
  update_lists
  fresh_lists=true
  resolve
  install_packages
}

start=$SECONDS
say "installing $(count ${#packages[@]} package): ${packages[*]}"
if ! install_packages && ! install_with_fresh_lists; then
  say "apt-get install failed (log: $log)"
  exit 1
fi
# apt's status lines name each package installed; with V=1, dpkg's own.
installed_count=$(sed -n 's/^pmstatus:\([^:]*\):[^:]*:Installed .*/\1/p; s/^Setting up \([^ ]*\) .*/\1/p' \
  "$output" | sort -u | wc -l)
say "installed $(count "$installed_count" package) in $((SECONDS - start)) s"
