#!/usr/bin/env bash
# Checks make dist's names (tools/check-dist.sh), then builds the Debian
# source and binary packages with `make deb` and checks them: metadata and
# the exact file lists, lintian, the hardening of the packaged binary, the
# libraries it needs and its size, the hardening of the Makefile's static
# build, the build flags in the build log (blhc), that the same
# commit gives the same source package and reprotest the same binary
# packages, and that the package installs, runs and
# shows its manual page. It installs into a scratch root with a dpkg database
# of its own, so the host's packages stay as they were.
#   tools/check-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "package: $*"
  exit 1
}
tools/install-deps.sh package-checks
# What make dist names and holds, in a clone of its own.
tools/check-dist.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# man drops root's privileges to read pages; let it into the scratch root.
chmod 755 "$work"

host_state() { dpkg-query -W -f='${db:Status-Abbrev} ${Version}' ifreport 2>/dev/null || true; }
host_before=$(host_state)

# Builds the package of DIR's commit into DIR/build-deb, its whole log (every
# compile line, for blhc) in LOG.
build() {
  local dir=$1 log=$2
  if ! make -C "$dir" deb >"$log" 2>&1; then
    tail -n 40 "$log"
    fail "make deb failed in $dir (log: $log)"
  fi
}
echo "package: make deb${DEB_BUILD_OPTIONS:+ with DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS}"
build . "$work/build.log"
grep -E '^[0-9]+% tests passed' "$work/build.log" || echo "package: tests not run (nocheck)"

# The version make deb built: the release's, or a snapshot's after it
# (tools/dist.sh).
built=build-deb
source=$(echo "$built"/ifreport-*/)
source=${source%/}
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)
deb=$built/ifreport_${version}_$arch.deb
dbgsym=$built/ifreport-dbgsym_${version}_$arch.deb
dsc=$built/ifreport_$version.dsc
orig=$built/ifreport_$upstream.orig.tar.gz
debian_tar=$built/ifreport_$version.debian.tar.xz
changes=$built/ifreport_${version}_$arch.changes
for file in "$deb" "$dbgsym" "$dsc" "$orig" "$debian_tar" "$changes"; do
  [ -f "$file" ] || fail "missing $file"
done

# --- Metadata and file lists --------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ifreport ] || fail "wrong name"
tools/check-debian-version.sh "$(sed -n 's/^project(ifreport VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" \
  debian/changelog || fail "debian/changelog names another release"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "wrong architecture"
[ "$(field Maintainer)" = "ifreport developers <ifreport@example.org>" ] || fail "maintainer: $(field Maintainer)"
[ "$(field Section)" = net ] || fail "section: $(field Section)"
[ "$(field Description | head -n 1)" = "styled summary of the network interfaces" ] ||
  fail "summary: $(field Description | head -n 1)"
# The C library and the C++ runtime shared, as every C++ program of the
# distribution links them, so that their security updates reach it.
depends_on=$(field Depends | sed 's/, /\n/g; s/ .*//gm')
for library in libc6 libstdc++6 libgcc-s1; do
  grep -qxF "$library" <<<"$depends_on" || fail "no dependency on $library: $(field Depends)"
done

expected="./usr/bin/ifreport
./usr/share/doc/ifreport/README.md.gz
./usr/share/doc/ifreport/changelog.Debian.gz
./usr/share/doc/ifreport/changelog.gz
./usr/share/doc/ifreport/copyright
./usr/share/doc/ifreport/docs/screenshot.png
./usr/share/man/man1/ifreport.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$expected" ] || fail "unexpected file list:
$files"

# The source package: the release tarball unchanged as the orig, and debian/.
grep -qx 'Format: 3.0 (quilt)' "$dsc" || fail "$dsc is not 3.0 (quilt)"
cmp -s "$orig" "ifreport-$upstream.tar.gz" || fail "$orig is not the make dist tarball"
expected=$(git ls-files debian | sort)
files=$(tar -tJf "$debian_tar" | grep -v '/$' | sort)
[ "$files" = "$expected" ] || fail "unexpected files in $debian_tar:
$files"
echo "package: metadata and file lists as expected"

# --- lintian --------------------------------------------------------------------
# This host's lintian (Debian 12's on CI; tools/ci-package.sh runs unstable's
# too). Any error fails, and so does any tag tools/lintian-tags.sh does not
# expect.
report=$(lintian --pedantic --display-info --fail-on error "$changes" 2>&1) ||
  fail "lintian: $report"
tools/lintian-tags.sh "$source/debian/changelog" <<<"$report" || fail "lintian's tags"

# --- Build log --------------------------------------------------------------------
# blhc: every compile and link line of the build carries the hardening flags
# dpkg-buildflags gives.
blhc --all "$work/build.log" || fail "blhc: build flags missing from the build log"
echo "package: blhc finds every build flag in the build log"

# --- Hardening, needs and size of the packaged binary --------------------------------
# Every property hardening-check reports for the binary today, kept:
#   check_hardening WHAT PROGRAM OBJECT_FOLDER
check_hardening() {
  local what=$1 program=$2 objects=$3 report
  report=$(hardening-check "$program" || true)
  echo "$report"
  line() { echo "$report" | grep -E "^ $1:" | sed 's/^[^:]*: //'; }
  for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Read-only relocations" "Immediate binding"; do
    case "$(line "$feature")" in yes*) ;; *) fail "hardening of $what: $feature: $(line "$feature")" ;; esac
  done
  # The receive buffer's size is known where recvfrom is called, so every
  # receive is checked against it.
  nm -D --undefined-only "$program" | grep -qw __recvfrom_chk ||
    fail "hardening of $what: recvfrom is not fortified (no __recvfrom_chk)"
  echo "package: $what receives through __recvfrom_chk"
  # hardening-check recognises only the probe loop of a variable-sized stack
  # allocation, which the program has none of. A fixed frame of a page or
  # more is probed page by page, and those probes are looked for here; a
  # program without such a frame has nothing to probe, and then every object
  # of its must have been compiled with the option.
  case "$(line "Stack clash protection")" in
    yes*) ;;
    *)
      local disassembly
      disassembly=$(objdump -d --no-show-raw-insn -M intel "$program")
      if grep -q -E 'sub +rsp,0x[0-9a-f]{4,}$' <<<"$disassembly"; then
        grep -A1 -E 'sub +rsp,0x1000$' <<<"$disassembly" | grep -q -E 'or +QWORD PTR \[rsp\],0x0' ||
          fail "hardening of $what: no stack clash probes"
        echo "package: stack clash probes found in the disassembly of $what"
      else
        local unprotected
        unprotected=$(find "$objects" -name flags.make -exec grep -L -e -fstack-clash-protection {} + || true)
        [ -z "$unprotected" ] || fail "hardening of $what: compiled without -fstack-clash-protection: $unprotected"
        echo "package: $what has no stack frame of a page to probe; each of its objects was compiled with -fstack-clash-protection"
      fi
      ;;
  esac
  # A binary keeps the IBT and SHSTK properties only if every object linked
  # into it has them, the C library's start files included. Where those lack
  # them (Debian 12's glibc is built without CET), no program can have them;
  # then every object file of ours must.
  case "$(line "Control flow integrity")" in
    yes*) ;;
    *)
      local start missing=0 object
      start=$(gcc -print-file-name=Scrt1.o)
      if readelf -n "$start" | grep -q 'x86 feature: IBT, SHSTK'; then
        fail "hardening of $what: no control-flow protection"
      fi
      while IFS= read -r object; do
        readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' || {
          echo "no IBT/SHSTK: $object"
          missing=1
        }
      done < <(find "$objects" -name '*.o')
      [ "$missing" -eq 0 ] || fail "hardening of $what: objects built without -fcf-protection"
      echo "package: every object of $what has IBT and SHSTK; $start has not, so the binary cannot"
      ;;
  esac
}
dpkg-deb -x "$deb" "$work/extracted"
binary=$work/extracted/usr/bin/ifreport
check_hardening "the packaged binary" "$binary" "$(echo "$built"/ifreport-"$upstream"/obj-*/src)"

# No shared library beyond the C library, the C++ runtime and the loader.
needs=$(tools/check-needed.sh "$binary") || fail "${needs##*/extracted/}"
echo "package: ${needs##*/extracted/}"

# The size of what the binary loads (text, data and bss, as size(1) adds
# them), against the size recorded for this release and architecture: the
# file's own size moves in whole pages and hides a growth. Dropping
# --gc-sections, say, keeps code the program never reaches. A binary smaller
# by more than the margin is no fault, but its size is to be recorded anew.
recorded_release=bookworm recorded_arch=amd64 recorded_size=123307 margin_percent=3
size=$(size "$binary" | awk 'NR == 2 { print $4 }')
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
if [ "$release/$arch" = "$recorded_release/$recorded_arch" ]; then
  if [ $((size * 100)) -gt $((recorded_size * (100 + margin_percent))) ]; then
    fail "usr/bin/ifreport loads $size bytes, more than $margin_percent % above the $recorded_size recorded"
  fi
  echo "package: usr/bin/ifreport loads $size bytes (recorded: $recorded_size, growth allowed: $margin_percent %)"
  if [ $((size * 100)) -lt $((recorded_size * (100 - margin_percent))) ]; then
    echo "package: that is more than $margin_percent % below the size recorded in $0; record it anew"
  fi
else
  echo "package: usr/bin/ifreport loads $size bytes; a size is recorded for $recorded_release/$recorded_arch only"
fi

# --- Hardening of the Makefile's static build --------------------------------------
# The Makefile's own builds link the program fully statically, with the
# hardening CMakeLists.txt adds itself, no dpkg-buildflags behind it. A
# static binary holds the C library's own stack-protector and fortified
# functions, whatever our code was compiled with, so hardening-check is
# asked about its dynamically linked twin (ifreport-dynamic), which the same
# configuration builds from the same objects with the same flags; the static
# binary itself must have no loader and no dynamic section. Built from the
# tarball the package was built from, as `make` configures it.
static=$work/static
if ! env -u CPPFLAGS -u CXXFLAGS -u LDFLAGS sh -c "cmake -S '$built/ifreport-$upstream' -B '$static' \
  -DCMAKE_BUILD_TYPE=Release -DIFREPORT_STATIC=ON -DBUILD_TESTING=OFF &&
  cmake --build '$static' -j '$(nproc)' --target ifreport ifreport-dynamic" >"$work/static.log" 2>&1; then
  tail -n 40 "$work/static.log"
  fail "the Makefile's static build failed"
fi
if readelf -l "$static/ifreport" | grep -q INTERP || readelf -d "$static/ifreport" | grep -q NEEDED; then
  fail "the Makefile's build is not static: $(readelf -d "$static/ifreport" | grep NEEDED)"
fi
echo "package: the Makefile's build is static"
check_hardening "the Makefile's build" "$static/ifreport-dynamic" "$static/src"

# --- Reproducible -------------------------------------------------------------------
# The source package: from another clone, another time, the same bytes. The
# binary packages: reprotest builds them twice from it, the second time with
# another build path, file order (disorderfs), time (faketime), time zone,
# locale, umask, kernel name, CPU count, home, PATH and environment; both
# without the tests, which do not change what is built. The user and group
# are not varied: that needs a second build user through sudo.
if [ -z "$(git status --porcelain --untracked-files=no)" ]; then
  sleep 1
  git clone -q "$PWD" "$work/elsewhere"
  make -C "$work/elsewhere" deb DEB_BUILD_FLAGS=-S >"$work/elsewhere.log" 2>&1 ||
    fail "the source package in another clone: $(tail -n 20 "$work/elsewhere.log")"
  for file in "$dsc" "$orig" "$debian_tar"; do
    cmp -s "$file" "$work/elsewhere/$file" ||
      fail "two source packages of the same commit differ: $(sha256sum "$file" "$work/elsewhere/$file")"
  done
  echo "package: the source package is the same from two clones"
  mkdir "$work/reprotest"
  cp "$dsc" "$orig" "$debian_tar" "$work/reprotest/"
  if ! (cd "$work/reprotest" && DEB_BUILD_OPTIONS=nocheck reprotest --vary=-user_group \
    --min-cpus="$(nproc)" --store-dir="$work/reprotest/out" "$(basename "$dsc")" -- null \
    >"$work/reprotest.log" 2>&1); then
    grep -v '^INFO' "$work/reprotest.log" | tail -n 60
    fail "reprotest: the binary packages differ between the two builds"
  fi
  grep -E 'variation:|^Reproduction|^[0-9a-f]{64} ' "$work/reprotest.log" | sed 's/^INFO:reprotest[^:]*://'
else
  echo "package: uncommitted changes; the reproducibility check needs a clean tree"
  [ -z "${IFREPORT_REQUIRE_FACILITIES:-}" ] || fail "uncommitted changes, where every check is required"
fi

# --- Install, run, manual page, in a scratch root ---------------------------------
# dpkg with its own database in the scratch root. The libraries the package
# depends on are the host's, so the dependencies are not there to be checked.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-not-root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
  fail "dpkg -i into the scratch root: $(cat "$work/dpkg.log")"
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Abbrev}' ifreport | grep -q '^ii' ||
  fail "not installed in the scratch root"
dpkg --root="$root" --verify ifreport || fail "installed files differ from the package's"
out=$(env -i PATH=/usr/bin:/bin "$root/usr/bin/ifreport")
case "$out" in lo*) ;; *) fail "installed program printed: $out" ;; esac
page=$(MANPATH="$root/usr/share/man" man -w ifreport)
[ "$page" = "$root/usr/share/man/man1/ifreport.1.gz" ] || fail "manual page not found: $page"
MANPATH="$root/usr/share/man" man ifreport 2>/dev/null | grep -q 'print a styled summary' ||
  fail "manual page does not render"

[ "$(host_state)" = "$host_before" ] || fail "the host's ifreport package changed: '$host_before' -> '$(host_state)'"
echo "package: $deb checked (metadata, file lists, lintian, hardening, needs, size, build flags, reproducible, install, run, manual page; the Makefile's build's hardening)"
