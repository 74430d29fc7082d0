#!/bin/sh
# The emulator of a cross build's test programs: runs each under the
# emulator, CMAKE_CROSSCOMPILING_EMULATOR, but skips, with the reason, a test
# that starts a built program itself. That program would run outside the
# emulator, where this machine cannot start it: the program's own tests start
# the program, and a death test starts its test program again.
#   cross_emulator.sh ARCH every|death -- EMULATOR... TEST_PROGRAM ARGS...
# ctest lists the tests through it too (--gtest_list_tests), which runs as is.
arch=$1 which=$2
shift 3
test=
for arg in "$@"; do
  case $arg in --gtest_filter=*) test=${arg#--gtest_filter=} ;; esac
done
case $which:$test in
  *:) ;;
  every:* | death:*DeathTest*)
    # As GoogleTest reports a skip, so that ctest and its summary see one.
    echo "$test: Skipped"
    echo "cross-built for $arch: the test starts a built program itself, outside the emulator"
    echo "[  SKIPPED ] $test"
    exit 0
    ;;
esac
exec "$@"
