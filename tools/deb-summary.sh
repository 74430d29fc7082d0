#!/bin/sh
# After a quiet `make deb`: how the package's tests went, and what was made.
#   tools/deb-summary.sh DEB_DIR
dir=$1
log=$dir/build.log
counts=$(grep '^ifreport tests: ' "$log" | tail -n 1)
if [ -n "$counts" ]; then
  echo "deb: $counts"
  sed -n '/^Why tests were skipped:/,/^$/p' "$log" | sed '/^$/d; s/^/deb: /'
elif grep -q 'dh_auto_test' "$log"; then
  echo "deb: the tests were not run (cross build or nocheck)"
fi
for file in "$dir"/*.deb "$dir"/*.dsc; do
  [ -e "$file" ] && echo "deb: $file"
done
echo "deb: the build's log is $log"
