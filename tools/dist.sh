#!/bin/sh
# The tarball of the last commit's upstream tree (everything but debian/,
# which .gitattributes leaves out), with the same bytes whenever it is made:
# git archive of a commit with a fixed prefix, files 0644 and folders 0755,
# gzip without a name or time. Its name says what it holds:
#   ifreport-X.Y.Z.tar.gz                 the upstream tree is the release's:
#                                         the archive of the release commit
#                                         itself, however many commits that
#                                         change debian/ alone came since;
#   ifreport-X.Y.Z+gitYYYYMMDD.HASH.tar.gz  the tree has changed since: Debian's
#                                         name for a snapshot after X.Y.Z, the
#                                         archive of the newest commit that
#                                         changed that tree, with its date
#                                         (UTC) and hash.
# X.Y.Z is the version in project() in CMakeLists.txt. The release X.Y.Z is
# the newest commit that put that version there; a tag vX.Y.Z, where there is
# one, must be on that commit.
# With DEB_DIR, also the folder dpkg-buildpackage builds in: the tarball as
# the .orig.tar.gz, unpacked, with the last commit's debian/ beside it, and
# for a snapshot a debian/changelog entry of its own (X.Y.Z+gitYYYYMMDD.HASH-1)
# on top of the committed ones, which stay as they are.
#   tools/dist.sh [DEB_DIR]
set -eu
cd "$(dirname "$0")/.."
fail() {
  echo "dist: $*" >&2
  exit 1
}
[ -e .git ] || fail "$PWD is not a git checkout; make dist and make deb archive its last commit"
version=$(sed -n 's/^project(ifreport VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project(ifreport VERSION ...) in CMakeLists.txt"

pattern="^project\\(ifreport VERSION $(echo "$version" | sed 's/\./\\./g')([^0-9.]|\$)"
release=$(git log -1 --format=%H --pickaxe-regex -S "$pattern" HEAD -- CMakeLists.txt)
# A shallow clone's oldest commit seems to add every line; the commit that
# really set the version may lie beyond it.
shallow=$(git rev-parse --git-path shallow)
if [ -z "$release" ] || { [ -f "$shallow" ] && grep -qx "$release" "$shallow"; }; then
  fail "this clone's history does not reach the commit that set version $version" \
    "(a shallow clone?); git fetch --unshallow gives it"
fi
tag=$(git rev-parse -q --verify "refs/tags/v$version^{commit}" || true)
if [ -n "$tag" ] && [ "$tag" != "$release" ]; then
  fail "tag v$version is on $tag, but version $version was set in $release"
fi

upstream_tree() { git diff --quiet "$1" HEAD -- . ':(exclude)debian'; }
if upstream_tree "$release"; then
  upstream=$version commit=$release
else
  # The newest commit that changed the upstream tree, so that later commits
  # to debian/ alone keep the snapshot's tarball too.
  commit=$(git log -1 --format=%H HEAD -- . ':(exclude)debian')
  upstream_tree "$commit" || commit=$(git rev-parse HEAD)
  date=$(TZ=UTC git log -1 --format=%cd --date=format-local:%Y%m%d "$commit")
  upstream=$version+git$date.$(echo "$commit" | cut -c1-7)
fi
tarball=ifreport-$upstream.tar.gz
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "dist: uncommitted changes are left out of $tarball" >&2
fi
git -c tar.umask=0022 archive --format=tar --prefix="ifreport-$upstream/" "$commit" | gzip -9n >"$tarball"
echo "dist: $tarball" >&2
[ $# -gt 0 ] || exit 0

deb_dir=$1
source=$deb_dir/ifreport-$upstream
rm -rf "$deb_dir"
mkdir -p "$deb_dir"
cp "$tarball" "$deb_dir/ifreport_$upstream.orig.tar.gz"
tar -xzf "$tarball" -C "$deb_dir"
git -c tar.umask=0022 archive --prefix="ifreport-$upstream/debian/" HEAD:debian | tar -x -C "$deb_dir"
changelog=$source/debian/changelog
newest=$(dpkg-parsechangelog -l "$changelog" -S Version)
if [ "$upstream" = "$version" ]; then
  case ${newest#*:} in
    "$version"-*) ;;
    *) fail "debian/changelog's newest entry is $newest, not a revision of the release $version" ;;
  esac
  exit 0
fi
# The snapshot's entry: the committed newest entry's distribution and
# maintainer, the last commit's time, so that a commit always gives the same
# source package.
{
  printf 'ifreport (%s-1) %s; urgency=medium\n\n' "$upstream" "$(dpkg-parsechangelog -l "$changelog" -S Distribution)"
  printf '  * Snapshot of commit %s, after %s.\n\n' "$commit" "$version"
  printf ' -- %s  %s\n\n' "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" \
    "$(LC_ALL=C date -u -R -d "@$(git log -1 --format=%ct HEAD)")"
  cat "$changelog"
} >"$changelog.new"
mv "$changelog.new" "$changelog"
echo "dist: $source/debian/changelog: $upstream-1, a snapshot after $version" >&2
