#!/usr/bin/env bash
# Static analysis of src/: clang-tidy with the repository's .clang-tidy, then
# cppcheck with tools/cppcheck-suppressions.txt. Any finding fails the run.
#   tools/analyze.sh [BUILD_DIR]    (tools/install-deps.sh analysis)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-analyze}
# The compile commands, so that clang-tidy sees the flags the build uses.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DBUILD_TESTING=OFF >/dev/null
mapfile -t sources < <(git ls-files 'src/*.cpp')
status=0
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${sources[@]/#/$PWD/}" >"$build/clang-tidy.log" 2>&1 ||
  status=1
grep -E 'warning:|error:' "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' || true
cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ \
  --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt --error-exitcode=1 -q \
  -I src src || status=1
if [ "$status" -eq 0 ]; then
  echo "analyze: clang-tidy and cppcheck found nothing in src/"
else
  echo "analyze: findings above"
fi
exit "$status"
