#!/bin/sh
# Ends every ctest run of the build folder: why tests were skipped, then one
# line with how many passed, were skipped and failed. ctest's own headline
# counts a skipped test as passed, and gives no reasons.
#   skip_summary.sh LAST_TEST_LOG
# Both come from ctest's record of the run, which keeps every test's output:
# gtest_discover_tests has ctest mark a test that GTEST_SKIP ended as
# skipped ("Skip regular expression found in output"), and GoogleTest gives
# the reason on the lines after "FILE:LINE: Skipped".
results=$1
# While ctest runs, it writes its results under a temporary name:
# LastTest.log.tmp, or LastTest.log.tmpXXXXXX from CMake 4 on.
running=$(ls -t "$results".tmp* 2>/dev/null | head -n 1)
[ -n "$running" ] && results=$running
[ -s "$results" ] || exit 0
# A run that ran no test (ctest -N lists them) has nothing to count.
total=$(grep -c -E '^[0-9]+/[0-9]+ Test: ' "$results")
[ "$total" -gt 0 ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[^:]*: /, "", name); reason = ""; reading = 0 }
  reading && /^\[  SKIPPED \]/ { reading = 0 }
  # Newer GoogleTest ends the reason with an empty line.
  reading && NF { reason = reason (reason == "" ? "" : " ") $0 }
  /: Skipped$/ && reason == "" { reading = 1 }
  /^Skip regular expression found in output/ { print (reason == "" ? "no reason given" : reason) "\t" name }
' "$results" | sort -u | awk -F '\t' '
  function flush() { if (line != "") print "    " line; line = "" }
  NR == 1 { print ""; print "Why tests were skipped:" }
  $1 != reason { flush(); reason = $1; printf "  %s:\n", reason }
  { name = $2; if (line != "" && length(line) + length(name) > 94) { print "    " line ","; line = "" }
    line = line (line == "" ? "" : ", ") name }
  END { flush() }'
failed=$(grep -c -E '^Test (Failed|Not Run)' "$results")
skipped=$(grep -c '^Skip regular expression found in output' "$results")
echo
echo "ifreport tests: $((total - failed - skipped)) passed, $skipped skipped, $failed failed, of $total"
