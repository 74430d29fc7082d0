#!/bin/sh
# Stops at once, with one line saying why, where this system cannot make the
# user and network namespaces that WHAT builds its test links in: a chroot, or
# a container or kernel that forbids unprivileged user namespaces.
#   tools/require-namespaces.sh WHAT
what=$1
if ! err=$(unshare -rn true 2>&1); then
  echo "$what needs user namespaces, and this system refuses them (${err:-unshare failed}):" \
    "run it outside a chroot, or in a container that allows user namespaces." >&2
  exit 1
fi
