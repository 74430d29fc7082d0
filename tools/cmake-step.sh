#!/usr/bin/env bash
# The Makefile's CMake steps: quiet when they work, with a line now and then
# while a long one runs, in full when they fail; everything with V=1.
#   tools/cmake-step.sh configure BUILD_DIR [CMAKE_ARG...]
#   tools/cmake-step.sh build BUILD_DIR [TARGET...]
#   tools/cmake-step.sh test BUILD_DIR
#
# A configure that did not finish (no compiler yet, a package missing, an
# interrupt) can leave a cache behind that later configures trust: a compiler
# left unset, empty optimisation flags. Every configure therefore removes a
# cache that no configure finished, and marks the one it finishes, so the next
# run builds as a fresh clone would.
set -euo pipefail
step=$1
build=$2
shift 2
verbose=${V:-0}
mkdir -p "$build"
log=$build/$step.log
here=$(dirname "$0")
quietly() { "$here/run-quietly.sh" "$step" "$log" "$@"; }

case $step in
  configure)
    finished=$build/.configure-finished
    if [ -e "$build/CMakeCache.txt" ] && [ ! -e "$finished" ]; then
      rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
    rm -f "$finished"
    quietly cmake -S . -B "$build" "$@"
    # CMake's own status lines start with "--"; anything else (a warning) is
    # CMake's or the project's word to the user.
    [ "$verbose" = 1 ] || grep -v -E '^(-- |$)' "$log" || true
    touch "$finished"
    ;;
  build)
    targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    if [ "$verbose" = 1 ]; then
      cmake --build "$build" -j "${JOBS:-$(nproc)}" "${targets[@]}" --verbose
    else
      quietly cmake --build "$build" -j "${JOBS:-$(nproc)}" "${targets[@]}"
      grep -E -B2 -A6 'warning:|Warning' "$log" || true
    fi
    ;;
  test)
    # Passing tests and the start of each are left out of a failure's log:
    # what failed, its output, the reasons for skips and the counts remain.
    QUIET_FAILURE_OMITS='^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' \
      quietly sh -c 'cd "$1" && shift && exec ctest "$@"' sh "$build" \
      --output-on-failure --no-tests=error -j "${JOBS:-$(nproc)}"
    # The reasons tests were skipped, and the counts: the last lines ctest
    # printed, from tests/skip_summary.sh.
    if [ "$verbose" != 1 ]; then
      if grep -q '^Why tests were skipped:' "$log"; then
        sed -n '/^Why tests were skipped:/,$p' "$log"
      else
        grep '^ifreport tests: ' "$log" || true
      fi
    fi
    ;;
  *)
    echo "cmake-step: unknown step '$step' (configure, build, test)" >&2
    exit 2
    ;;
esac
