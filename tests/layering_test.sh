#!/bin/sh
# Checks what each part of src/ includes of the others: the report depends on
# style, style on color, netlink on nothing of ours; only main sets up the
# room to throw; and only netlink/, color/ and the report themselves reach
# behind their public headers (color/color.h, netlink/netlink.h and report.h).
#   layering_test.sh SRC_DIR
set -eu
cd "$1"
status=0
# Our own includes of the files given, as "file: included".
ours() { grep -H -o '^#include "[^"]*"' "$@" | sed 's/#include "\(.*\)"/\1/'; }
refuse() {
  what=$1
  shift
  found=$(ours "$@" | grep -E "$what" || true)
  if [ -n "$found" ]; then
    echo "not allowed here: $found"
    status=1
  fi
}
refuse ':(style|netlink|report|output|throw_room)|:color/internal' color/*
refuse ':(netlink|report|output|throw_room)|:color/internal' style/*
refuse ':(style|color|report|output|throw_room)' netlink/*
refuse ':color/internal|:netlink/([^n]|n[^e]|ne[^t])' *.h *.cpp
refuse ':throw_room' report.* escape.cpp format.* output.*
for file in *.h *.cpp color/* style/* netlink/*; do
  case $file in
    report.cpp | format.cpp) ;;
    *) refuse ':format\.h$' "$file" ;;
  esac
done
[ "$status" -eq 0 ] && echo "layering: every include is allowed"
exit "$status"
