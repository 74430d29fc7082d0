#!/usr/bin/env bash
# What make dist names and holds, in a throwaway clone of the last commit
# with a release 9.9.9 of its own: the release's tarball keeps its bytes
# after commits that change debian/ alone and agrees with a tag on the
# release; a commit that changes the upstream tree gives a snapshot's name
# and a changelog entry in DEB_DIR, and keeps its bytes after a debian/
# commit in turn; a tag elsewhere and a shallow clone without the release
# fail in one line. The committed debian/changelog is never changed.
#   tools/check-dist.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "check-dist: $*"
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$PWD" "$work/clone"
# This checkout's tools/dist.sh, committed or not.
cp tools/dist.sh "$work/clone/tools/dist.sh"
cd "$work/clone"
commit() { git -c user.name=check-dist -c user.email=check-dist@example.org commit -q "$@"; }
# The tarball make dist names, and its checksum.
dist() {
  tools/dist.sh "$@" 2>"$work/dist.err" || { cat "$work/dist.err"; return 1; }
  local name
  name=$(sed -n 's/^dist: \(ifreport-.*\.tar\.gz\)$/\1/p' "$work/dist.err")
  echo "$name $(sha256sum "$name" | cut -d' ' -f1)"
}

sed -i 's/^project(ifreport VERSION [0-9.]*/project(ifreport VERSION 9.9.9/' CMakeLists.txt
commit -am "Release 9.9.9"
release=$(dist)
[ "${release% *}" = ifreport-9.9.9.tar.gz ] || fail "at the release: $release"
echo "# debian only" >>debian/rules
commit -am "debian/ alone"
[ "$(dist)" = "$release" ] || fail "after a commit to debian/ alone: $(dist), not $release"
git tag -a -m 9.9.9 v9.9.9 HEAD~1
[ "$(dist)" = "$release" ] || fail "with the tag on the release: $(dist)"
git tag -f -a -m 9.9.9 v9.9.9 HEAD >/dev/null
! dist >/dev/null || fail "a tag on another commit than the release's was taken"
grep -q '^dist: tag v9.9.9 is on ' "$work/dist.err" || fail "a misplaced tag: $(cat "$work/dist.err")"
git tag -d v9.9.9 >/dev/null

echo "// a change after the release" >>src/main.cpp
commit -am "src/ after the release"
changed=$(git rev-parse HEAD)
snapshot=$(dist)
expected=ifreport-9.9.9+git$(TZ=UTC git log -1 --format=%cd --date=format-local:%Y%m%d).${changed:0:7}.tar.gz
[ "${snapshot% *}" = "$expected" ] || fail "after an upstream change: $snapshot, not $expected"
echo "# debian only again" >>debian/rules
commit -am "debian/ alone again"
[ "$(dist)" = "$snapshot" ] || fail "a snapshot after a commit to debian/ alone: $(dist), not $snapshot"
dist "$work/deb" >/dev/null
version=${expected#ifreport-}
version=${version%.tar.gz}-1
[ "$(dpkg-parsechangelog -l "$work/deb/ifreport-${version%-1}/debian/changelog" -S Version)" = "$version" ] ||
  fail "the snapshot's changelog entry is not $version"
git diff --quiet HEAD -- debian/changelog || fail "the committed debian/changelog changed"

git clone -q --depth 1 "file://$work/clone" "$work/shallow"
cp tools/dist.sh "$work/shallow/tools/dist.sh"
! (cd "$work/shallow" && tools/dist.sh) 2>"$work/dist.err" || fail "a shallow clone without the release was answered"
grep -q 'git fetch --unshallow' "$work/dist.err" || fail "a shallow clone: $(cat "$work/dist.err")"
echo "check-dist: the release's tarball stays after debian/ commits and agrees with its tag; snapshots are named and stay; a misplaced tag and a shallow clone fail"
