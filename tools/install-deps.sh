#!/usr/bin/env bash
# The Debian packages each kind of work needs, in one place. Checks which are
# missing and, run as root, installs them; otherwise prints the command to run
# and fails.
#   tools/install-deps.sh GROUP...
#   tools/install-deps.sh --list GROUP...    (prints the packages, one line)
# Groups:
#   build     CMake and a C++ compiler: all that `make` and `make run` need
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
#   analysis  clang-tidy and cppcheck (`make analyze`)
#   distros   fresh Debian roots to build and test in (tools/test-distros.sh)
set -euo pipefail

packages_of() {
  case "$1" in
    build) echo cmake make g++ ;;
    test) echo libgtest-dev iproute2 strace jq valgrind groff-base mandoc man-db ;;
    fuzz) echo clang libclang-rt-dev ;;
    bench) echo libbenchmark-dev hyperfine gnuplot-nox time net-tools iproute2 python3 ;;
    dist) echo git ;;
    package) echo git dpkg-dev debhelper ;;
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
    analysis) echo clang-tidy cppcheck ;;
    distros) echo mmdebstrap debian-archive-keyring util-linux mount tar git systemd-container ;;
    *)
      echo "install-deps: unknown group '$1' (build test fuzz bench dist package package-checks docs" \
        "cross i386 analysis distros)" >&2
      exit 2
      ;;
  esac
}

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
[ $# -gt 0 ] || set -- build test

wanted=()
for group in "$@"; do
  for package in $(packages_of "$group"); do
    [[ " ${wanted[*]} " == *" $package "* ]] || wanted+=("$package")
  done
done
if $list; then
  echo "${wanted[*]}"
  exit 0
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps: not a Debian or Ubuntu system; make sure these (or their equivalents) are installed: ${wanted[*]}"
  exit 0
fi

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Packages of another architecture (name:arch) need dpkg to know it.
new_architectures=()
for package in "${missing[@]}"; do
  [[ $package == *:* ]] || continue
  architecture=${package#*:}
  dpkg --print-foreign-architectures | grep -qx "$architecture" ||
    [[ " ${new_architectures[*]} " == *" $architecture "* ]] ||
    new_architectures+=("$architecture")
done

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}. As root, run:"
  for architecture in "${new_architectures[@]}"; do
    echo "  dpkg --add-architecture $architecture"
  done
  echo "  apt-get update && apt-get install -y ${missing[*]}"
  exit 1
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
for architecture in "${new_architectures[@]}"; do
  dpkg --add-architecture "$architecture"
done
# apt's output goes to a log unless V=1, with a line now and then while it
# runs (tools/run-quietly.sh).
log=${TMPDIR:-/tmp}/ifreport-install-deps.log
quietly() { "$(dirname "$0")/run-quietly.sh" install-deps "$log" "$@"; }
install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}")
# An architecture just added needs its package lists. Otherwise the lists
# are tried as they are, and fetched afresh only when the install fails with
# them: lists never fetched (as in most container images) know no package,
# and old ones can name versions the mirror no longer has.
if [ ${#new_architectures[@]} -gt 0 ]; then
  quietly apt-get update -q
fi
if ! QUIET_FAILURE_SILENT=1 quietly "${install[@]}"; then
  quietly apt-get update -q
  quietly "${install[@]}"
fi
