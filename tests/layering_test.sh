#!/bin/sh
# Checks what each part of src/ includes of the others: the report depends on
# style, style on color, netlink on nothing of ours; and only netlink/ and
# color/ themselves reach behind their public headers (color/color.h and
# netlink/netlink.h).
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
refuse ':(style|netlink|report|output)|:color/internal' color/*
refuse ':(netlink|report|output)|:color/internal' style/*
refuse ':(style|color|report|output)' netlink/*
refuse ':color/internal|:netlink/([^n]|n[^e]|ne[^t])' *.h *.cpp
[ "$status" -eq 0 ] && echo "layering: every include is allowed"
exit "$status"
