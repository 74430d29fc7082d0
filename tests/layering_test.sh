#!/bin/sh
# Checks what each part of src/ includes of the others: the report depends on
# style, style on color, netlink on nothing of ours; only main sets up the
# room to throw; and only netlink/ and color/ themselves reach behind their
# public headers.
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
refuse ':(netlink|color)/internal' *.h *.cpp
refuse ':throw_room' report.* escape.cpp output.*
[ "$status" -eq 0 ] && echo "layering: every include is allowed"
exit "$status"
