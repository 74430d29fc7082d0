#!/usr/bin/env bash
# The Makefile's CMake steps: quiet when they work, in full when they fail,
# everything with V=1.
#   tools/cmake-step.sh configure BUILD_DIR [CMAKE_ARG...]
#   tools/cmake-step.sh build BUILD_DIR [TARGET...]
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

# Runs the command into the log; shows the log when it fails, and what CMake
# or the compiler warned about when it works.
run() {
  if [ "$verbose" = 1 ]; then
    "$@"
    return
  fi
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "$step failed: $*"
    return 1
  fi
  if [ "$step" = configure ]; then
    # CMake's own status lines start with "--"; anything else (a notice, a
    # warning) is the project's or CMake's word to the user.
    grep -v -E '^(-- |$)' "$log" || true
  else
    grep -E -B2 -A6 'warning:|Warning' "$log" || true
  fi
}

case $step in
  configure)
    finished=$build/.configure-finished
    if [ -e "$build/CMakeCache.txt" ] && [ ! -e "$finished" ]; then
      rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
    rm -f "$finished"
    run cmake -S . -B "$build" "$@"
    touch "$finished"
    ;;
  build)
    targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    if [ "$verbose" = 1 ]; then
      run cmake --build "$build" -j "${JOBS:-$(nproc)}" "${targets[@]}" --verbose
    else
      run cmake --build "$build" -j "${JOBS:-$(nproc)}" "${targets[@]}"
    fi
    ;;
  *)
    echo "cmake-step: unknown step '$step' (configure, build)" >&2
    exit 2
    ;;
esac
