#!/usr/bin/env bash
# `make install` and `make uninstall`: CMake's install rules, under PREFIX
# and DESTDIR. Uninstall removes the files that those rules put there with
# the same PREFIX and DESTDIR (it makes them in a scratch folder to know
# which); the folders stay, since others may share them.
#   tools/install-files.sh install|uninstall BUILD_DIR PREFIX
set -euo pipefail
action=$1
build=$2
prefix=$3
destdir=${DESTDIR:-}
quiet() {
  if [ "${V:-0}" = 1 ]; then "$@"; else "$@" >/dev/null; fi
}
# "a", "a and b", "a, b and c".
joined() {
  local out='' i
  for ((i = 1; i <= $#; i++)); do
    if [ "$i" -eq 1 ]; then out=${!i}; elif [ "$i" -eq $# ]; then out+=" and ${!i}"; else out+=", ${!i}"; fi
  done
  echo "$out"
}
manifest=$build/install_manifest.txt

case $action in
  install)
    quiet cmake --install "$build" --prefix "$prefix"
    # As root in someone else's tree (sudo make install), the list CMake
    # writes stays the tree owner's.
    chown --reference="$build" "$manifest"
    # CMake's list holds DESTDIR on some releases and not on others.
    files=()
    while IFS= read -r file || [ -n "$file" ]; do
      files+=("$destdir${file#"$destdir"}")
    done <"$manifest"
    echo "install: $(joined "${files[@]}")"
    command -v man >/dev/null || echo "install: man, to read the page, comes with the package man-db"
    ;;
  uninstall)
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT
    DESTDIR=$stage quiet cmake --install "$build" --prefix "$prefix"
    # That list names the scratch folder; it is of no use to anyone.
    rm -f "$manifest"
    removed=()
    while IFS= read -r file; do
      file=$destdir${file#"$stage"}
      if [ -e "$file" ] || [ -L "$file" ]; then
        rm -f "$file"
        removed+=("$file")
      fi
    done < <(find "$stage" ! -type d | sort)
    if [ ${#removed[@]} -eq 0 ]; then
      echo "uninstall: nothing of ifreport's in $destdir$prefix"
    else
      echo "uninstall: removed $(joined "${removed[@]}")"
    fi
    ;;
  *)
    echo "install-files: unknown action '$action' (install, uninstall)" >&2
    exit 2
    ;;
esac
