#!/usr/bin/env bash
# CI's package steps, run as root: the checks Debian's own CI makes of a
# package, each with Debian's own tools.
#   1. tools/check-package.sh: metadata, file lists, lintian of this host's
#      release, hardening, blhc, a reproducible source package and
#      reprotest, install into a scratch root;
#   2. piuparts: install and purge in a clean root of this host's release;
#   3. sbuild in unshare mode, as an ordinary user, in a fresh unstable root:
#      the build with the tests, with CI=true as build services export it
#      and without the nested user namespaces the kernel tests need (they
#      skip, with their reasons); then unstable's lintian and blhc;
#   4. the cross build to arm64, with sbuild in the same root, and the
#      cross-build dependencies as dpkg-checkbuilddeps sees them;
#   5. autopkgtest in a fresh root of this host's release (its unshare
#      backend, as an ordinary user), where the kernel tests make their
#      network namespaces; nothing is installed on this host.
#   tools/ci-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "ci-package: $*"
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: it adds the build user that sbuild and autopkgtest run as"

tools/install-deps.sh build test package package-checks

work=$(mktemp -d)
chmod 755 "$work"
user=ifreport-build
created_user=false
cleanup() {
  if $created_user; then userdel "$user" || echo "ci-package: could not remove the user $user"; fi
  rm -rf "$work"
}
trap cleanup EXIT

timed() {
  local what=$1 start=$SECONDS
  shift
  "$@"
  echo "ci-package: $what took $((SECONDS - start)) s"
}

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
arch=$(dpkg --print-architecture)
built=build-deb

# --- 1. The package checks ---------------------------------------------------------
# Without the tests: step 3 runs them, as a distribution's build user.
DEB_BUILD_OPTIONS=nocheck timed "package checks" tools/check-package.sh

# --- 2. piuparts ---------------------------------------------------------------------
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
base=$(tools/debian-root.sh --gzip "$release" minbase)
piuparts_check() {
  if ! piuparts --basetgz="$base" --distribution="$release" \
    --mirror="http://deb.debian.org/debian main" "$built/ifreport_${version}_$arch.deb" \
    >"$work/piuparts.log" 2>&1; then
    tail -n 60 "$work/piuparts.log"
    fail "piuparts failed"
  fi
  grep -E 'INFO: (Installation of|Removing|Purging|PASS)' "$work/piuparts.log" | sed 's/^ *[0-9m.s]* //'
}
timed piuparts piuparts_check

# --- 3. and 4. sbuild in a fresh unstable root -----------------------------------------
# sbuild's and autopkgtest's unshare modes run as an ordinary user with
# subordinate IDs: a system account, removed again at the end, owning a
# scratch folder.
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --user-group --create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user"
  usermod --add-subuids 1000000-1065535 --add-subgids 1000000-1065535 "$user"
  created_user=true
fi
mkdir -p "$work/sbuild"
cp "$built/ifreport_$version.dsc" "$built"/ifreport_*.orig.tar.gz "$built/ifreport_$version.debian.tar.xz" \
  "$work/sbuild/"
# The root: unstable's build essentials, its lintian, and the apt solver
# sbuild's cross resolver calls.
unstable=$(tools/debian-root.sh unstable buildd lintian,apt-utils)
as_builder() {
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 \
    CI=true "$@"
}
sbuild_in_unstable() {
  (cd "$work/sbuild" && as_builder sbuild --chroot-mode=unshare --chroot="$unstable" -d unstable \
    --no-run-piuparts --no-run-autopkgtest --build-dir="$work/sbuild" \
    --bd-uninstallable-explainer=apt "$@" "ifreport_$version.dsc")
}

chown -R "$user:" "$work/sbuild"
native_build() {
  local log=$work/sbuild/ifreport_${version}_$arch.build
  if ! sbuild_in_unstable --run-lintian --lintian-opts="--pedantic --display-info --fail-on error,warning" \
    >"$work/sbuild-native.out" 2>&1; then
    tail -n 80 "$log" 2>/dev/null || cat "$work/sbuild-native.out"
    fail "sbuild in unstable failed"
  fi
  grep -E '^(Toolchain package versions|Build-Space|Lintian|Status):' "$log" | cut -c1-160
  grep -E '^[0-9]+% tests passed|^ifreport tests:' "$log"
  # ctest's closing list of reasons: "  reason:" lines, each with its tests.
  awk '/^Why tests were skipped:/ { on = 1; print; next }
       on && /^(  [^ ]|    )/ { print; next }
       on { exit }' "$log" | cut -c1-160
  # The tags unstable's lintian gave, all pedantic and explained in
  # tools/check-package.sh; an error or a warning has failed the build.
  sed -n '/^Running lintian\.\.\./,/^I: Lintian run/p' "$log" | grep -E '^[EWIPX]: ' | grep -v '^I: Lintian run' || true
  blhc --all --debian "$log" || fail "blhc: build flags missing from the unstable build log"
  echo "ci-package: blhc finds every build flag in the unstable build log"
}
timed "sbuild in unstable, with the tests" native_build

cross_build() {
  local log=$work/sbuild/ifreport_${version}_arm64.build
  # Tools that run on the build machine are :native or Multi-Arch: foreign;
  # what is left for arm64 is GoogleTest, the one library the tests link.
  (cd "$built/ifreport-${version%-*}" && dpkg-checkbuilddeps -a arm64 -P nocheck)
  echo "ci-package: dpkg-checkbuilddeps -a arm64 -P nocheck: satisfied"
  if ! sbuild_in_unstable --host=arm64 --no-run-lintian >"$work/sbuild-cross.out" 2>&1; then
    tail -n 80 "$log" 2>/dev/null || cat "$work/sbuild-cross.out"
    fail "the cross build to arm64 failed"
  fi
  grep -E '^(Build Profiles|Host Architecture|Status):' "$log"
  dpkg-deb -f "$work/sbuild/ifreport_${version}_arm64.deb" Architecture Depends
  blhc --all --arch=arm64 "$log" || fail "blhc: build flags missing from the cross build log"
}
timed "cross build to arm64" cross_build

# --- 5. autopkgtest in a clean root --------------------------------------------------
# autopkgtest's unshare backend, as the ordinary user, in a fresh root of
# this host's release, with /dev/net bound in for the tun devices; its root
# may make network namespaces, so the kernel tests run there, every facility
# required.
autopkgtest_check() {
  local rc=0 changes=$work/sbuild/host/ifreport_${version}_$arch.changes
  mkdir -p "$work/sbuild/host"
  cp "$built"/ifreport*_"$version"* "$built"/ifreport_*.orig.tar.gz "$work/sbuild/host/"
  chown -R "$user:" "$work/sbuild/host"
  as_builder autopkgtest -U --env=IFREPORT_REQUIRE_FACILITIES=1 --output-dir "$work/sbuild/autopkgtest" \
    "$changes" -- unshare --release "$release" --tarball "$base" --bind /dev/net /dev/net \
    >"$work/autopkgtest.log" 2>&1 || rc=$?
  cat "$work/sbuild/autopkgtest/summary"
  if [ "$rc" -ne 0 ]; then
    tail -n 80 "$work/autopkgtest.log"
    fail "autopkgtest exited with $rc"
  fi
  grep -E '^ifreport tests:' "$work/autopkgtest.log"
}
timed autopkgtest autopkgtest_check
