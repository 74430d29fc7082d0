#!/usr/bin/env bash
# Builds the unit tests and the program for each of Debian's release
# architectures but amd64 with Debian's cross compilers (cmake/cross.cmake),
# and runs the unit tests under qemu-user: s390x is big-endian (netlink
# messages are in host byte order, and the tests build theirs the same way);
# armel, armhf and i386 are 32-bit; and the numbers of the C library's
# constants differ on mips64el.
#   tools/test-cross.sh [ARCH...]    (tools/install-deps.sh build cross)
# ARCH is a Debian architecture name; with none, all eight, one after another,
# each built with JOBS parallel jobs (default: the number of CPUs). Any
# warning in our code fails the architecture's build.
#
# Only the unit tests: the whole program under qemu meets qemu's netlink
# translation, which leaves attribute headers it does not know in the host's
# byte order (tools/test-i386.sh runs the whole suite natively for i386). The
# death tests are left out too: they start the test binary again, which needs
# binfmt_misc for a foreign binary.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian architecture: GNU triplet of its cross compiler, qemu's name for it.
declare -A triplet=(
  [arm64]=aarch64-linux-gnu [armel]=arm-linux-gnueabi [armhf]=arm-linux-gnueabihf
  [i386]=i686-linux-gnu [mips64el]=mips64el-linux-gnuabi64 [ppc64el]=powerpc64le-linux-gnu
  [riscv64]=riscv64-linux-gnu [s390x]=s390x-linux-gnu
)
declare -A qemu=(
  [arm64]=aarch64 [armel]=arm [armhf]=arm [i386]=i386 [mips64el]=mips64el [ppc64el]=ppc64le
  [riscv64]=riscv64 [s390x]=s390x
)
[ $# -gt 0 ] || set -- arm64 armel armhf i386 mips64el ppc64el riscv64 s390x

for arch in "$@"; do
  if [ -z "${triplet[$arch]:-}" ]; then
    echo "test-cross: unknown architecture '$arch' (${!triplet[*]})" >&2
    exit 2
  fi
done

failed=()
for arch in "$@"; do
  build=build-cross/$arch
  started=$SECONDS
  # The unit tests and the program (static, as `make` links it), and only
  # what they link: GoogleTest from Debian's source, built once per
  # architecture and kept in the build folder. Ninja starts the tests' own
  # files while GoogleTest's one large file compiles, where make would leave
  # a CPU idle. Our code builds without a warning on every target
  # (GoogleTest's are off). The toolchain comes from the environment, which
  # CMake reads for a new folder only and does not warn about later.
  if ! CMAKE_TOOLCHAIN_FILE=$PWD/cmake/cross.cmake cmake -S . -B "$build" -G Ninja \
    -DIFREPORT_CROSS_TRIPLET="${triplet[$arch]}" -DCMAKE_BUILD_TYPE=Release -DIFREPORT_STATIC=ON \
    -DIFREPORT_GTEST_SOURCE=/usr/src/googletest -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2 ||
    ! cmake --build "$build" -j "${JOBS:-$(nproc)}" --target unit_tests ifreport >&2; then
    echo "$arch: the build failed"
    failed+=("$arch")
    continue
  fi
  built=$SECONDS
  passed=true
  # Each line of the run's summary carries the architecture, so that a log
  # shows which one passed.
  "qemu-${qemu[$arch]}-static" -L "/usr/${triplet[$arch]}" "$build/tests/unit_tests" \
    --gtest_filter='-*DeathTest*' --gtest_brief=1 2>&1 | sed "s/^/$arch: /" || passed=false
  echo "$arch: built in $((built - started)) s, ran in $((SECONDS - built)) s"
  $passed || failed+=("$arch")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "test-cross: failed on ${failed[*]}"
  exit 1
fi
echo "test-cross: unit tests passed on $*"
