#!/bin/sh
# The release tarball ifreport-VERSION.tar.gz from the last commit (not the
# working tree), so that it has the same bytes whenever it is made: git
# archive with a fixed prefix, files 0644 and folders 0755, gzip without a
# name or time. VERSION is the one in project() in CMakeLists.txt.
# With DEB_DIR, also the folder dpkg-buildpackage builds in: the tarball as
# the .orig.tar.gz, unpacked, with the commit's debian/ (which the tarball
# leaves out) beside it.
#   tools/dist.sh [DEB_DIR]
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(ifreport VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
tarball=ifreport-$version.tar.gz
if [ ! -e .git ]; then
  echo "dist: $PWD is not a git checkout; make dist and make deb archive its last commit" >&2
  exit 1
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "dist: uncommitted changes are left out of $tarball" >&2
fi
git -c tar.umask=0022 archive --format=tar --prefix="ifreport-$version/" HEAD | gzip -9n >"$tarball"
echo "dist: $tarball" >&2
[ $# -gt 0 ] || exit 0

deb_dir=$1
rm -rf "$deb_dir"
mkdir -p "$deb_dir"
cp "$tarball" "$deb_dir/ifreport_$version.orig.tar.gz"
tar -xzf "$tarball" -C "$deb_dir"
git -c tar.umask=0022 archive --prefix="ifreport-$version/debian/" HEAD:debian | tar -x -C "$deb_dir"
