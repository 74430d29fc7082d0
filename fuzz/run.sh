#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, seeded with its committed corpus,
# and fails on the first finding. A finding's input belongs in
# fuzz/regressions/TARGET/, from where the test suite replays it for good.
#   fuzz/run.sh FUZZ_BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
build=$(realpath "$1")
seconds=$2
here=$(dirname "$(realpath "$0")")
work="$build/fuzz-work"
mkdir -p "$work"

status=0
printf '%-20s %12s %8s %9s\n' target executions corpus findings
for target in fuzz_link_reply fuzz_address_reply fuzz_render fuzz_escape fuzz_convert_color; do
  corpus="$work/corpus/$target"
  artifacts="$work/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  log="$work/$target.log"
  # Seeds: the committed corpus (real dumps, hand-made boundary cases, a few
  # texts) and every input that once made the target fail. New finds go to
  # the working corpus, the first folder.
  seeds=("$here/corpus/$target")
  [ -d "$here/regressions/$target" ] && seeds+=("$here/regressions/$target")
  if "$build/fuzz/$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1; then
    findings=0
  else
    findings=1
    status=1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  printf '%-20s %12s %8s %9s\n' "$target" "${executions:-?}" "$(ls "$corpus" | wc -l)" "$findings"
  if [ "$findings" -ne 0 ]; then
    tail -n 40 "$log"
    ls -l "$artifacts"
  fi
done
exit $status
