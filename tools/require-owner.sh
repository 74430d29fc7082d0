#!/bin/sh
# Keeps the tree its owner's. Run by the Makefile before anything else:
# - as root in a tree that belongs to someone else (`sudo make test` in a
#   clone of one's own), it gives back to the owner what earlier runs as
#   root left in the tree, and prints "as-owner": the Makefile then installs
#   the packages as root and builds and tests as the owner;
# - as anyone else, it refuses in one line, naming what to run, where files
#   of root's in the tree would make the build fail half-way.
# Prints nothing where the tree is the caller's alone.
#   tools/require-owner.sh
#   tools/require-owner.sh --run COMMAND...    (as root: COMMAND as the owner)
set -eu
owner=$(stat -c %u .)
me=$(id -u)

# The folders at the top of the tree that hold files of root's.
roots_folders() {
  find . -xdev -uid 0 -printf '%P\n' 2>/dev/null | sed 's|/.*||; /^$/d' | sort -u | tr '\n' ' ' |
    sed 's/ $//'
}

if [ "${1:-}" = --run ]; then
  shift
  name=$(getent passwd "$owner" | cut -d: -f1)
  home=$(getent passwd "$owner" | cut -d: -f6)
  group=$(stat -c %g .)
  if command -v setpriv >/dev/null 2>&1; then
    exec setpriv --reuid="$owner" --regid="$group" --init-groups \
      env HOME="$home" USER="$name" LOGNAME="$name" "$@"
  fi
  exec runuser -u "$name" -- env HOME="$home" "$@"
fi

if [ "$me" -eq 0 ]; then
  [ "$owner" -ne 0 ] || exit 0
  name=$(getent passwd "$owner" | cut -d: -f1)
  if [ -z "$name" ]; then
    echo "make: this tree belongs to user $owner, who has no account here; run make as" \
      "that user, or as root in a tree of root's"
    exit 1
  fi
  folders=$(roots_folders)
  if [ -n "$folders" ]; then
    # shellcheck disable=SC2086 # the folders, one word each
    chown -R --from=0 "$owner:$(stat -c %g .)" -- $folders
    echo "make: gave $folders back to $name (left by an earlier run as root)" >&2
  fi
  echo as-owner
  exit 0
fi

folders=$(roots_folders)
if [ -n "$folders" ]; then
  echo "make: files of root's in $folders, left by an earlier run as root, would stop the build;" \
    "run \`sudo chown -R $(id -un): $folders\` (or any \`sudo make ...\`, which gives them back)"
  exit 1
fi
