#!/bin/sh
# Stops at once, with one line saying why, where the install folder cannot
# be written: before anything is built.
#   tools/require-writable.sh FOLDER
folder=$1
# The folder itself, or the nearest parent that exists, since the install
# makes the rest.
existing=$folder
while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
if [ ! -w "$existing" ]; then
  echo "make install: cannot write to $existing; run it as root, or choose another" \
    "prefix, such as make install PREFIX=\$HOME/.local"
  exit 1
fi
