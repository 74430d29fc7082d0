#!/bin/sh
# Stops at once, with one line saying why, where the install folder cannot
# be written: before anything is built.
#   tools/require-writable.sh FOLDER [WHAT]    (WHAT: make install, make uninstall)
folder=$1
what=${2:-make install}
# The folder itself, or the nearest parent that exists, since the install
# makes the rest.
existing=$folder
while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
if [ ! -w "$existing" ]; then
  echo "$what: cannot write to $existing; run \`sudo $what\`, or choose another" \
    "prefix, such as $what PREFIX=\$HOME/.local"
  exit 1
fi
