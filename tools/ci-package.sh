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
#      skip, with their reasons); then unstable's lintian and blhc, and the
#      libraries the binary needs (tools/check-needed.sh) and its Depends;
#   4. the cross build to arm64, with sbuild in the same root, keeping its
#      tests (under qemu-user), and the cross-build dependencies as
#      dpkg-checkbuilddeps sees them; the binary's needs and Depends as in 3;
#      then the cross build without the cross profile, whose tests are built
#      and not run;
#   5. autopkgtest in a fresh root of this host's release (its unshare
#      backend, as an ordinary user), where the kernel tests make their
#      network namespaces: without bind mounts, as Debian's CI runs it, the
#      tests with tun devices skipping, then with /dev/net bound in, every
#      test running; nothing is installed on this host.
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
  # The testbed's last processes may still be ending as the run does.
  if $created_user; then
    local tries=0
    until userdel "$user" 2>/dev/null; do
      tries=$((tries + 1))
      [ "$tries" -lt 10 ] || { echo "ci-package: could not remove the user $user" && break; }
      sleep 1
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

timed() {
  local what=$1 start=$SECONDS
  shift
  "$@"
  echo "ci-package: $what took $((SECONDS - start)) s"
}

arch=$(dpkg --print-architecture)
built=build-deb

# --- 1. The package checks ---------------------------------------------------------
# Without the tests: step 3 runs them, as a distribution's build user.
DEB_BUILD_OPTIONS=nocheck timed "package checks" tools/check-package.sh
# The version make deb built there: the release's, or a snapshot's after it.
source=$(echo "$built"/ifreport-*/)
source=${source%/}
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)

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
builder_env=()
as_builder() {
  runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 \
    CI=true "${builder_env[@]}" "$@"
}
sbuild_in_unstable() {
  (cd "$work/sbuild" && as_builder sbuild --chroot-mode=unshare --chroot="$unstable" -d unstable \
    --no-run-piuparts --no-run-autopkgtest --build-dir="$work/sbuild" \
    --bd-uninstallable-explainer=apt "$@" "ifreport_$version.dsc")
}

# The failed tests and what they said, which later tests' output pushes out
# of a log's last lines.
failed_tests() {
  grep -E -A30 '^The following tests FAILED' "$1" || true
  grep -E -B40 '\*\*\*(Failed|Timeout|Exception)' "$1" | tail -n 120 || true
  grep -E '(: Failure$|\[  FAILED  \]|Expected|actual|Which is)' "$1" | head -n 60 || true
}

chown -R "$user:" "$work/sbuild"
native_build() {
  local log=$work/sbuild/ifreport_${version}_$arch.build
  # ldd of the built binary inside the build's root, with unstable's loader
  # and libraries, in the build log.
  if ! sbuild_in_unstable --run-lintian --lintian-opts="--pedantic --display-info --fail-on error" \
    --finished-build-commands='echo "ldd in the build root:"; ldd %SBUILD_PKGBUILD_DIR/debian/ifreport/usr/bin/ifreport' \
    --log-external-command-output >"$work/sbuild-native.out" 2>&1; then
    tail -n 80 "$log" 2>/dev/null || cat "$work/sbuild-native.out"
    failed_tests "$log"
    fail "sbuild in unstable failed"
  fi
  grep -E '^(Toolchain package versions|Build-Space|Lintian|Status):' "$log" | cut -c1-160
  grep -E '^[0-9]+% tests passed|^ifreport tests:' "$log"
  awk '/^ldd in the build root:/ { on = 1; print; next } on && /^\t/ { print; next } on { exit }' "$log" |
    grep -q ld-linux || fail "no ldd in the unstable build log"
  awk '/^ldd in the build root:/ { on = 1; print; next } on && /^\t/ { print; next } on { exit }' "$log"
  # ctest's closing list of reasons: "  reason:" lines, each with its tests.
  awk '/^Why tests were skipped:/ { on = 1; print; next }
       on && /^(  [^ ]|    )/ { print; next }
       on { exit }' "$log" | cut -c1-160
  # The tags unstable's lintian gave, against the ones expected; an error
  # has failed the build.
  { sed -n '/^Running lintian\.\.\./,/^I: Lintian run/p' "$log" | grep -E '^[EWIPX]: ' | grep -v '^I: Lintian run' ||
    true; } | tools/lintian-tags.sh "$source/debian/changelog" || fail "unstable's lintian"
  blhc --all --debian "$log" || fail "blhc: build flags missing from the unstable build log"
  echo "ci-package: blhc finds every build flag in the unstable build log"
  built_binary "$work/sbuild/ifreport_${version}_$arch.deb" unstable
}
# What a built package's binary needs, and its Depends line.
built_binary() {
  local deb=$1 what=$2
  rm -rf "$work/extracted-$what"
  dpkg-deb -x "$deb" "$work/extracted-$what"
  local needs
  needs=$(tools/check-needed.sh "$work/extracted-$what/usr/bin/ifreport") || fail "$what: ${needs##*/extracted-$what/}"
  echo "ci-package: $what: ${needs##*/extracted-$what/}"
  echo "ci-package: $what: $(dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /')"
}
timed "sbuild in unstable, with the tests" native_build

cross_build() {
  local log=$work/sbuild/ifreport_${version}_arm64.build
  # Tools that run on the build machine are :native or Multi-Arch: foreign;
  # what is left for arm64 is GoogleTest, the one library the tests link.
  (cd "$source" && dpkg-checkbuilddeps -a arm64 -P nocheck)
  echo "ci-package: dpkg-checkbuilddeps -a arm64 -P nocheck: satisfied"
  # With its tests: sbuild's default for a cross build is the profiles
  # cross and nocheck and DEB_BUILD_OPTIONS=nocheck; here the profile cross
  # alone, and options of our own. The tests run under qemu-user, or skip
  # with the reason where they start a built program themselves.
  builder_env=(DEB_BUILD_OPTIONS=parallel=4)
  if ! sbuild_in_unstable --host=arm64 --profiles=cross --no-run-lintian >"$work/sbuild-cross.out" 2>&1; then
    tail -n 80 "$log" 2>/dev/null || cat "$work/sbuild-cross.out"
    failed_tests "$log"
    fail "the cross build to arm64 failed"
  fi
  builder_env=()
  grep -E '^(Build Profiles|Host Architecture|Status):' "$log"
  grep -E '^[0-9]+% tests passed|^ifreport tests:' "$log" || fail "the cross build ran no tests"
  echo "ci-package: tests given to qemu-aarch64: $(grep -c 'Test command: .*"qemu-aarch64"' "$log" || true)"
  awk '/^Why tests were skipped:/ { on = 1; print; next }
       on && /^(  [^ ]|    )/ { print; next }
       on { exit }' "$log" | cut -c1-160
  dpkg-deb -f "$work/sbuild/ifreport_${version}_arm64.deb" Architecture
  built_binary "$work/sbuild/ifreport_${version}_arm64.deb" arm64
  blhc --all --arch=arm64 "$log" || fail "blhc: build flags missing from the cross build log"
  # Without the cross profile, as dpkg-buildpackage -aarm64 alone builds:
  # no qemu-user, so the tests are built for arm64 and not run.
  builder_env=(DEB_BUILD_OPTIONS=parallel=4)
  if ! sbuild_in_unstable --host=arm64 --profiles= --no-run-lintian >"$work/sbuild-cross-plain.out" 2>&1; then
    tail -n 80 "$log" 2>/dev/null || cat "$work/sbuild-cross-plain.out"
    failed_tests "$log"
    fail "the cross build to arm64 without the cross profile failed"
  fi
  builder_env=()
  grep -E '^(Build Profiles|Host Architecture|Status):|^(Command: )?dpkg-buildpackage ' "$log" | cut -c1-160
  grep -E '^debian/rules: a cross build without the cross profile' "$log" ||
    fail "the cross build without the cross profile did not say why its tests were not run"
  ! grep -q 'qemu-aarch64' "$log" || fail "the cross build without the cross profile called qemu-aarch64"
  dpkg-deb -f "$work/sbuild/ifreport_${version}_arm64.deb" Architecture
}
timed "cross build to arm64" cross_build

# --- 5. autopkgtest in a clean root --------------------------------------------------
# autopkgtest's unshare backend, as the ordinary user, in a fresh root of
# this host's release, whose root may make network namespaces, so the kernel
# tests run there. Twice: first with no bind mounts, as Debian's CI gives
# none, where there is no /dev/net/tun: the tests that need a tun device
# skip, and no test may skip for any other reason; then with /dev/net bound
# in, every facility required, where every test runs.
autopkgtest_run() {
  local name=$1 rc=0 changes=$work/sbuild/host/ifreport_${version}_$arch.changes
  shift
  local out=$work/sbuild/autopkgtest-$name log=$work/autopkgtest-$name.log
  as_builder autopkgtest -U "$@" --output-dir "$out" "$changes" -- \
    unshare --release "$release" --tarball "$base" "${testbed_options[@]}" >"$log" 2>&1 || rc=$?
  echo "ci-package: autopkgtest $name:"
  cat "$out/summary"
  if [ "$rc" -ne 0 ]; then
    tail -n 80 "$log"
    failed_tests "$log"
    fail "autopkgtest $name exited with $rc"
  fi
  grep -q '^kernel  *PASS' "$out/summary" || fail "autopkgtest $name: the kernel tests did not pass"
  grep -E '^ifreport tests:' "$log"
}
# The reasons ctest's closing list gives, and the tests under each.
skip_reasons() {
  awk '/^Why tests were skipped:/ { on = 1; next }
       on && /^  [^ ]/ { print; next }
       on && /^    / { next }
       on { exit }' "$1"
}
autopkgtest_check() {
  mkdir -p "$work/sbuild/host"
  cp "$built"/ifreport*_"$version"* "$built"/ifreport_*.orig.tar.gz "$work/sbuild/host/"
  chown -R "$user:" "$work/sbuild/host"

  testbed_options=()
  autopkgtest_run without-tun
  local log=$work/autopkgtest-without-tun.log
  awk '/^Why tests were skipped:/ { on = 1; print; next }
       on && /^(  [^ ]|    )/ { print; next }
       on { exit }' "$log" | cut -c1-160
  skip_reasons "$log" | grep -q . || fail "autopkgtest without-tun: no test skipped, though /dev/net/tun is missing"
  local others
  others=$(skip_reasons "$log" | grep -v -E '^  no tun devices: /dev/net/tun: ' || true)
  [ -z "$others" ] || fail "autopkgtest without-tun: tests skipped for want of more than tun devices:
$others"

  # The testbed's root is the build user. Where this host's /dev/net/tun is
  # root's alone (mode 0600, as on some machines), the testbed gets a node
  # of the same device that the build user owns.
  local net=/dev/net
  if ! runuser -u "$user" -- sh -c 'test -r /dev/net/tun && test -w /dev/net/tun'; then
    net=$work/net
    mkdir "$net"
    mknod -m 600 "$net/tun" c $((0x$(stat -c %t /dev/net/tun))) $((0x$(stat -c %T /dev/net/tun)))
    chown "$user:" "$net/tun"
    echo "ci-package: /dev/net/tun is $(stat -c %A /dev/net/tun) here; the testbed gets $net/tun, the build user's"
  fi
  testbed_options=(--bind "$net" /dev/net)
  autopkgtest_run with-tun --env=IFREPORT_REQUIRE_FACILITIES=1
  ! grep -q '^Why tests were skipped:' "$work/autopkgtest-with-tun.log" ||
    fail "autopkgtest with-tun: tests skipped"
}
timed autopkgtest autopkgtest_check
