#!/usr/bin/env bash
# CI's package steps, run as root:
#   1. tools/check-package.sh: metadata, file lists, lintian, hardening,
#      reproducible bytes, install into a scratch root;
#   2. dpkg-buildpackage -us -uc (through make deb) with the tests, as an
#      ordinary user in a copy of the tree that it owns;
#   3. autopkgtest on the built package with virtualisation null, which
#      installs it on this host; the host's packages are put back as found.
#   tools/ci-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "ci-package: $*"
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: it adds a build user and installs the package for autopkgtest"

tools/install-deps.sh build test package package-checks

status() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || echo not-installed; }
# What autopkgtest installs here, none of it on the host before.
purge_installed() {
  local package present=()
  for package in ifreport autopkgtest-satdep; do
    [ "$(status "$package")" = not-installed ] || present+=("$package")
  done
  # In one run, so that dpkg removes the helper before what it depends on.
  [ ${#present[@]} -eq 0 ] || dpkg --purge "${present[@]}" >/dev/null
}
# Refused rather than replaced: a package already there could not be put back
# as it was.
for package in ifreport autopkgtest-satdep; do
  [ "$(status "$package")" = not-installed ] ||
    fail "$package is on this host ($(status "$package")); autopkgtest would replace it. Remove it first."
done

work=$(mktemp -d)
chmod 755 "$work"
user=ifreport-build
created_user=false
autopkgtest_started=false
cleanup() {
  if $autopkgtest_started; then
    purge_installed || echo "ci-package: ifreport and autopkgtest-satdep are still installed"
  fi
  if $created_user; then userdel "$user" || echo "ci-package: could not remove the user $user"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- 1. The package checks --------------------------------------------------------
start=$SECONDS
# Without the tests: step 2 runs them, as a distribution's build user.
DEB_BUILD_OPTIONS=nocheck tools/check-package.sh
echo "ci-package: package checks took $((SECONDS - start)) s"

# --- 2. As an ordinary user, with the tests -----------------------------------------
# A system account, removed again at the end; it owns a copy of the tree and
# a home in the scratch folder, and gets a plain environment, as a
# distribution's build user would, with CI=true as build services export it.
# IFREPORT_REQUIRE_FACILITIES is not passed on: there a test whose facility
# is missing fails, where a package build must skip it (as where
# /dev/net/tun is root's alone).
start=$SECONDS
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  created_user=true
fi
git clone -q "$PWD" "$work/tree"
mkdir "$work/home"
chown -R "$user:" "$work/tree" "$work/home"
echo "ci-package: dpkg-buildpackage -us -uc as $user, with the tests"
if ! runuser -u "$user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 CI=true \
  make -C "$work/tree" deb >"$work/user-build.log" 2>&1; then
  grep -E '\*\*\*Failed|\*\*\*Exception|Not Run|tests passed' "$work/user-build.log" || tail -n 60 "$work/user-build.log"
  fail "the build as $user failed"
fi
grep -E '^[0-9]+% tests passed' "$work/user-build.log"
# ctest's closing list of reasons: "  reason:" lines, each with its tests.
awk '/^Why tests were skipped:/ { on = 1; print; next }
     on && /^(  [^ ]|    )/ { print; next }
     on { exit }' "$work/user-build.log"
echo "ci-package: built as $user with the tests in $((SECONDS - start)) s"

# --- 3. autopkgtest, installed on this host ------------------------------------------
# The tests' dependencies are the project's own (install-deps.sh's build, test
# and package groups), installed above and kept like every other; so
# autopkgtest installs nothing but ifreport and its autopkgtest-satdep
# helper, and those two are purged at the end. Removing dependencies it had
# pulled in would not be safe: other work on this host may have come to use
# them meanwhile.
start=$SECONDS
missing=()
while IFS= read -r package; do
  [ "$(status "$package")" = installed ] || missing+=("$package")
done < <(sed -n '/^Depends:/,/^[A-Z]/p' debian/tests/control | grep '^ ' | sed 's/\[.*\]//' |
  tr -d ' ,' | grep -v '^@$' | sort -u)
[ ${#missing[@]} -eq 0 ] ||
  fail "test dependencies not installed (add them to tools/install-deps.sh): ${missing[*]}"

installed() { dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Status}\n' | grep ' installed$' | sort; }
installed >"$work/before"
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
changes=build-deb/ifreport_${version}_$(dpkg --print-architecture).changes
autopkgtest_started=true
rc=0
autopkgtest --output-dir "$work/autopkgtest" "$changes" -- null >"$work/autopkgtest.log" 2>&1 || rc=$?
cat "$work/autopkgtest/summary"
purge_installed
autopkgtest_started=false
if [ "$rc" -ne 0 ]; then
  tail -n 80 "$work/autopkgtest.log"
  fail "autopkgtest exited with $rc"
fi
grep -E '^[0-9]+% tests passed' "$work/autopkgtest.log"

installed >"$work/after"
changed=$(comm -23 "$work/before" "$work/after")
[ -z "$changed" ] || fail "packages changed on this host during autopkgtest:
$changed"
for package in ifreport autopkgtest-satdep; do
  [ "$(status "$package")" = not-installed ] || fail "$package left on this host"
done
echo "ci-package: autopkgtest passed in $((SECONDS - start)) s; the host's packages are as they were"
