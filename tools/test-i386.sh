#!/usr/bin/env bash
# Builds the program and the whole test suite for i386 with Debian's i686
# cross compiler and runs every test natively: an x86-64 kernel runs 32-bit
# x86 programs itself, so the system and hostile tests meet the real kernel
# in network namespaces, a pseudo-terminal, strace and valgrind, as on amd64,
# with 32-bit sizes and alignment throughout.
#   tools/test-i386.sh [BUILD_DIR]    (tools/install-deps.sh build test i386)
#
# The test programs are linked dynamically and run on the host's i386
# libraries (libc6:i386, libstdc++6:i386). valgrind needs the debugging
# symbols of that C library's dynamic loader (libc6-dbg:i386) to start a
# 32-bit program at all.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-i386}

# Configured as `make test` configures its build, the program static, and
# any warning in our code an error (GoogleTest's are off). The toolchain
# comes from the environment, which CMake reads for a new folder only and
# does not warn about later.
CMAKE_TOOLCHAIN_FILE=$PWD/cmake/cross.cmake cmake -S . -B "$build" -G Ninja \
  -DIFREPORT_CROSS_TRIPLET=i686-linux-gnu -DIFREPORT_CROSS_NATIVE=ON -DCMAKE_BUILD_TYPE=Release \
  -DIFREPORT_STATIC=ON -DIFREPORT_GTEST_SOURCE=/usr/src/googletest \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >&2

# The program is static and needs nothing of the host; if it cannot start,
# neither can the tests.
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target ifreport >&2
if ! "$build/ifreport" >/dev/null; then
  echo "test-i386: this kernel does not run i386 programs (CONFIG_IA32_EMULATION," \
    "or ia32_emulation=0 on its command line)"
  exit 1
fi

cmake --build "$build" -j "${JOBS:-$(nproc)}" >&2
cd "$build"
ctest --output-on-failure --no-tests=error -j "${JOBS:-$(nproc)}"
