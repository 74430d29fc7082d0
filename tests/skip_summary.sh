#!/bin/sh
# Ends every ctest run of the build folder: why tests were skipped, then one
# line with how many passed, were skipped and failed. ctest's own headline
# counts a skipped test as passed.
#   skip_summary.sh SKIP_LOG LAST_TEST_LOG
# Each skipping test notes a "reason<TAB>test" line in SKIP_LOG; ctest keeps
# every test's result in LAST_TEST_LOG.
log=$1
results=$2
if [ -s "$log" ]; then
  echo
  echo "Why tests were skipped:"
  sort -u "$log" | awk -F '\t' '
    function flush() { if (line != "") print "    " line; line = "" }
    $1 != reason { flush(); reason = $1; printf "  %s:\n", reason }
    { name = $2; if (line != "" && length(line) + length(name) > 94) { print "    " line ","; line = "" }
      line = line (line == "" ? "" : ", ") name }
    END { flush() }'
fi
# While ctest runs, it writes its results under a temporary name:
# LastTest.log.tmp, or LastTest.log.tmpXXXXXX from CMake 4 on.
running=$(ls -t "$results".tmp* 2>/dev/null | head -n 1)
[ -n "$running" ] && results=$running
[ -s "$results" ] || exit 0
total=$(grep -c -E '^[0-9]+/[0-9]+ Test: ' "$results")
failed=$(grep -c -E '^Test (Failed|Not Run)' "$results")
skipped=0
[ -s "$log" ] && skipped=$(cut -f 2 "$log" | sort -u | wc -l)
echo
echo "ifreport tests: $((total - failed - skipped)) passed, $skipped skipped, $failed failed, of $total"
