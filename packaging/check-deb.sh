#!/usr/bin/env bash
# Builds the Debian package and checks it: metadata and file list, lintian,
# the hardening of the packaged binary, that a second build of the same
# commit in another folder at another time gives the same bytes, and that it
# installs, runs and shows its manual page; then removes it.
#   packaging/check-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "package: $*"
  exit 1
}
make deb >/dev/null
deb=$(ls build-deb/ifreport_*_"$(dpkg --print-architecture)".deb)

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ifreport ] || fail "wrong name"
[ "$(field Version)" = "$(sed -n 's/^project(ifreport VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
  fail "version differs from the project's"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
field Depends | grep -q '^libc6 (>= ' || fail "no dependency on the C library: $(field Depends)"

expected="./usr/bin/ifreport
./usr/share/doc/ifreport/changelog.gz
./usr/share/doc/ifreport/copyright
./usr/share/man/man1/ifreport.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$expected" ] || fail "unexpected file list:
$files"

if command -v lintian >/dev/null 2>&1; then
  report=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $report"
fi

# --- Hardening of the packaged binary ----------------------------------------
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
binary=$work/root/usr/bin/ifreport
report=$(hardening-check "$binary" || true)
echo "$report"
line() { echo "$report" | grep -E "^ $1:" | sed 's/^[^:]*: //'; }
for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
  "Read-only relocations" "Immediate binding"; do
  case "$(line "$feature")" in yes*) ;; *) fail "hardening: $feature: $(line "$feature")" ;; esac
done
# hardening-check recognises only the probe loop of a variable-sized stack
# allocation, which the program has none of; the loop that probes its one
# large fixed frame (the receive buffer) is looked for here instead.
case "$(line "Stack clash protection")" in
  yes*) ;;
  *)
    objdump -d --no-show-raw-insn -M intel "$binary" |
      grep -A1 -E 'sub +rsp,0x1000$' | grep -q -E 'or +QWORD PTR \[rsp\],0x0' ||
      fail "hardening: no stack clash probes"
    echo "package: stack clash probes found in the disassembly"
    ;;
esac
# A binary keeps the IBT and SHSTK properties only if every object linked into
# it has them, the C library's start files included. Where those lack them
# (Debian 12's glibc is built without CET), no program can have them; then
# every object file of ours must.
case "$(line "Control flow integrity")" in
  yes*) ;;
  *)
    start=$(gcc -print-file-name=Scrt1.o)
    if readelf -n "$start" | grep -q 'x86 feature: IBT, SHSTK'; then
      fail "hardening: no control-flow protection"
    fi
    missing=0
    while IFS= read -r object; do
      readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' || {
        echo "no IBT/SHSTK: $object"
        missing=1
      }
    done < <(find build-deb/src -name '*.o')
    [ "$missing" -eq 0 ] || fail "hardening: objects built without -fcf-protection"
    echo "package: every object has IBT and SHSTK; $start has not, so the binary cannot"
    ;;
esac

# --- Reproducible: another folder, another time, the same bytes --------------
if [ -z "$(git status --porcelain --untracked-files=no)" ]; then
  sleep 2
  git clone -q "$PWD" "$work/elsewhere"
  (cd "$work/elsewhere" && make deb >/dev/null)
  again=$(ls "$work"/elsewhere/build-deb/ifreport_*.deb)
  if ! cmp -s "$deb" "$again"; then
    command -v diffoscope >/dev/null && diffoscope "$deb" "$again" | head -n 60
    fail "two builds of the same commit differ: $(sha256sum "$deb" "$again")"
  fi
  echo "package: reproducible, $(sha256sum "$deb" | cut -d' ' -f1) from two folders"
else
  echo "package: uncommitted changes; the reproducibility check needs a clean tree"
  [ -z "${CI:-}" ] || fail "uncommitted changes in CI"
fi

# --- Install, run, manual page ------------------------------------------------
dpkg -i "$deb" >/dev/null
trap 'dpkg -r ifreport >/dev/null; rm -rf "$work"' EXIT
out=$(env -i PATH=/usr/bin:/bin /usr/bin/ifreport)
case "$out" in lo*) ;; *) fail "installed program printed: $out" ;; esac
[ "$(man -w ifreport)" = /usr/share/man/man1/ifreport.1.gz ] || fail "manual page not found"
man ifreport 2>/dev/null | grep -q 'print a styled summary' || fail "manual page does not render"
echo "package: $deb checked (metadata, file list, lintian, hardening, reproducible, install, run, manual page)"
