#!/bin/sh
# Prints, after a ctest run, why tests skipped: each skipping test notes a
# "reason<TAB>test" line in LOG. Grouped by reason, so that a machine without
# user namespaces shows that reason once, with the tests it stopped.
#   skip_summary.sh LOG
log=$1
[ -s "$log" ] || exit 0
echo
echo "Why tests were skipped:"
sort -u "$log" | awk -F '\t' '
  function flush() { if (line != "") print "    " line; line = "" }
  $1 != reason { flush(); reason = $1; printf "  %s:\n", reason }
  { name = $2; if (line != "" && length(line) + length(name) > 94) { print "    " line ","; line = "" }
    line = line (line == "" ? "" : ", ") name }
  END { flush() }'
