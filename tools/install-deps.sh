#!/bin/sh
# Brings the Debian packages a piece of work needs, through apt's own
# resolver. As root it installs what is missing; as anyone else it names the
# command to run as root, and fails.
#   tools/install-deps.sh GROUP...
# build (make, make run), test (make test) and package (make deb) are
# debian/control's Build-Depends, which `apt-get satisfy` reads with their
# alternatives, versions and build profiles; the others are listed here.
set -eu
cd "$(dirname "$0")/.."

# A release tarball leaves debian/ out: its reader brings the packages.
if [ ! -e debian/control ]; then
  echo "install-deps: no debian/control in this tree to name the packages" >&2
  exit 0
fi
# The field on one line, without its last comma.
build_depends=$(sed -n '/^Build-Depends:/,/^[^ ]/{s/^Build-Depends://;/^[^ ]/d;p}' debian/control |
  tr '\n' ' ' | sed 's/,[[:space:]]*$//')
# The program alone needs what build-essential stands for, not debhelper.
program="$(echo "$build_depends" | sed 's/debhelper-compat[^,]*,//'), make, g++"
# A compiler that CXX names: clang++ and clang++-N come with clang and clang-N.
case ${CXX:-} in
  clang++-*) program="$program, clang-${CXX#clang++-}" ;;
  *clang++) program="$program, clang" ;;
esac

relations=
add() { relations="${relations:+$relations, }$1"; }
profiles=nocheck
for group; do
  case $group in
    build) add "$program" ;;
    test) add "$program" && profiles= ;;
    # fakeroot: dpkg before 1.22.13 (Debian 11 and 12) builds the binary
    # package as root where debian/control names no Rules-Requires-Root.
    package)
      add "$build_depends, build-essential, git, fakeroot"
      case " ${DEB_BUILD_OPTIONS:-} ${DEB_BUILD_PROFILES:-} " in *" nocheck "*) ;; *) profiles= ;; esac
      ;;
    fuzz) add "clang, libclang-rt-dev | clang" ;;
    bench) add "libbenchmark-dev, hyperfine, gnuplot-nox, time, net-tools, iproute2, python3" ;;
    analysis) add "clang-format, clang-tidy, cppcheck, git" ;;
    cross) add "g++-aarch64-linux-gnu, g++-arm-linux-gnueabi, g++-arm-linux-gnueabihf,
      g++-i686-linux-gnu, g++-mips64el-linux-gnuabi64, g++-powerpc64le-linux-gnu,
      g++-riscv64-linux-gnu, g++-s390x-linux-gnu, qemu-user-static, googletest, ninja-build" ;;
    # valgrind cannot start a 32-bit program without its C library's symbols.
    i386) add "g++-i686-linux-gnu, googletest, ninja-build, libc6:i386, libc6-dbg:i386,
      libstdc++6:i386" ;;
    package-checks) add "lintian, devscripts, binutils, man-db, autopkgtest, diffoscope-minimal,
      blhc, reprotest, disorderfs, faketime, piuparts, mmdebstrap, sbuild, uidmap,
      debian-archive-keyring" ;;
    distros) add "mmdebstrap, debian-archive-keyring, util-linux, mount, tar, git, systemd-container" ;;
    docs) add "chromium, python3, iproute2, util-linux, bsdutils" ;;
    *) echo "install-deps: no group $group (build test package fuzz bench analysis" \
      "cross i386 package-checks distros docs)" >&2 && exit 2 ;;
  esac
done
relations=$(echo "$relations" | tr -s '\n ' '  ')

if ! command -v apt-get >/dev/null; then
  echo "install-deps: no apt here; install the equivalents of: $relations" >&2
  exit 0
fi
satisfy() { apt-get satisfy --no-install-recommends ${profiles:+-P "$profiles"} "$@" "$relations"; }

# The :i386 packages need dpkg to know the architecture, and its lists.
case $relations in *:i386*) foreign=i386 ;; *) foreign= ;; esac
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  missing="the $foreign architecture"
elif missing=$(LC_ALL=C satisfy -s 2>/dev/null) && ! echo "$missing" | grep -q '^Inst '; then
  exit 0
else
  missing=$(echo "$missing" | sed -n 's/^Inst \([^ ]*\) .*/\1/p' | paste -s -d ' ')
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: apt would install ${missing:-packages it cannot find in its lists}." \
    "As root, run: $0 $*" >&2
  exit 1
fi
[ -z "$foreign" ] || dpkg --add-architecture "$foreign"
apt-get update --error-on=any >&2
DEBIAN_FRONTEND=noninteractive satisfy -y >&2
