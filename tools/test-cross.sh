#!/usr/bin/env bash
# Builds the unit tests for other architectures with Debian's cross compilers
# and runs them under qemu-user: s390x, whose byte order is the opposite of
# x86-64's (netlink messages are in host byte order, and the tests build theirs
# the same way), and arm64.
#   tools/test-cross.sh [ARCH...]    (tools/install-deps.sh cross)
#
# Only the unit tests: the whole program under qemu meets qemu's netlink
# translation, which leaves attribute headers it does not know in the host's
# byte order. The death tests are left out too: they start the test binary
# again, which needs binfmt_misc for a foreign binary.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for arch in "${@:-s390x aarch64}"; do
  for a in $arch; do
    build=build-cross-$a
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$a-linux-gnu.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DIFREPORT_GTEST_SOURCE=/usr/src/googletest >/dev/null
    cmake --build "$build" -j "$(nproc)" --target unit_tests >/dev/null
    echo "== $a"
    if ! "qemu-$a-static" -L "/usr/$a-linux-gnu" "$build/tests/unit_tests" \
      --gtest_filter='-*DeathTest*' --gtest_brief=1; then
      status=1
    fi
  done
done
exit "$status"
