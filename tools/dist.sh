#!/usr/bin/env bash
# The release tarball ifreport-VERSION.tar.gz from the last commit (not the
# working tree), so that it has the same bytes whenever it is made: git
# archive with a fixed prefix, files 0644 and folders 0755, gzip without a
# name or time.
#   tools/dist.sh VERSION
set -euo pipefail
cd "$(dirname "$0")/.."
version=$1
tarball=ifreport-$version.tar.gz
# Refused before anything is installed: there is no commit to archive.
if [ ! -e .git ]; then
  echo "dist: $PWD is not a git checkout; make dist and make deb archive its last commit" >&2
  exit 1
fi
tools/install-deps.sh dist
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "dist: uncommitted changes are left out of $tarball" >&2
fi
git -c tar.umask=0022 archive --format=tar --prefix="ifreport-$version/" -o "ifreport-$version.tar" HEAD
gzip -9nf "ifreport-$version.tar"
echo "dist: $tarball"
