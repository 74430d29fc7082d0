#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, seeded with real netlink dumps
# captured in a network namespace, and fails on the first finding.
#   fuzz/run.sh FUZZ_BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
build=$(realpath "$1")
seconds=$2
here=$(dirname "$(realpath "$0")")
work="$build/fuzz-work"
mkdir -p "$work"

# Seeds: real dumps (each datagram alone and whole replies), and a few texts.
seeds="$work/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"/{capture,fuzz_link_reply,fuzz_address_reply,fuzz_render,fuzz_escape,fuzz_convert_color}
"$here/../tools/capture-dumps.sh" "$build/tools/capture_dumps" "$seeds/capture" 20 >/dev/null
cp "$seeds"/capture/links*.bin "$seeds/fuzz_link_reply/"
cp "$seeds"/capture/addresses*.bin "$seeds/fuzz_address_reply/"
k=0
for text in eth0 lo 'a\tb' 'a\r\nbb' '192.168.1.10/24' ' %s' 'caf\xc3\xa9' 'e\033[31mX' '\xc2\x9b' 'e\\x1b' 'a\xe2\x80\xaeb' ''; do
  printf "$text" >"$seeds/fuzz_render/$k"
  printf "$text" >"$seeds/fuzz_escape/$k"
  k=$((k + 1))
done
k=0
for text in 63 203 42 196 7 0 255 256 -1 +42 ' 63' abc 99999999999999999999; do
  printf '%s' "$text" >"$seeds/fuzz_convert_color/$k"
  k=$((k + 1))
done

status=0
printf '%-20s %12s %8s %9s\n' target executions corpus findings
for target in fuzz_link_reply fuzz_address_reply fuzz_render fuzz_escape fuzz_convert_color; do
  corpus="$work/corpus/$target"
  artifacts="$work/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  log="$work/$target.log"
  if "$build/fuzz/$target" "$corpus" "$seeds/$target" -max_total_time="$seconds" \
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
