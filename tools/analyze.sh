#!/usr/bin/env bash
# The C and C++ files of the tree formatted as .clang-format says, then static
# analysis of src/: clang-tidy with the repository's .clang-tidy and cppcheck
# with tools/cppcheck-suppressions.txt. Any finding fails the run.
#   tools/analyze.sh [BUILD_DIR]    (tools/install-deps.sh analysis)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-analyze}
# The compile commands, so that clang-tidy sees the flags the build uses.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DBUILD_TESTING=OFF >/dev/null
status=0
# Every C and C++ file git knows, tests and tools too; clang-format names
# each line that it would change.
mapfile -t formatted < <(git ls-files '*.c' '*.cpp' '*.h')
clang-format --dry-run --Werror "${formatted[@]}" 2>&1 || status=1
mapfile -t sources < <(git ls-files 'src/*.cpp')
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${sources[@]/#/$PWD/}" >"$build/clang-tidy.log" 2>&1 ||
  status=1
grep -E 'warning:|error:' "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' || true
cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ \
  --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt --error-exitcode=1 -q \
  -I src src || status=1
if [ "$status" -eq 0 ]; then
  echo "analyze: the C and C++ files are formatted; clang-tidy and cppcheck found nothing in src/"
else
  echo "analyze: findings above"
fi
exit "$status"
