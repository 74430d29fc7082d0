#!/usr/bin/env bash
# Shows that a build folder mends itself: in a fresh clone, a first `make run`
# where no C++ compiler is installed fails; then `make run` and `make install`
# with the compiler work, and the build has exactly the flags and the cache a
# fresh clone's has.
#   tools/check-fresh-build.sh    (as root: it hides the compilers in a mount
#                                  namespace of its own)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "fresh build: $*"
  exit 1
}
git clone -q . "$work/mended"
git clone -q . "$work/fresh"

# As if no compiler were installed: CMake searches the system folders too, so
# an unusable CXX alone does not show what a missing g++ leaves behind.
without_compiler() {
  unshare --mount --propagation private sh -c '
    for file in /usr/bin/*++* /usr/bin/cc /usr/bin/gcc* /usr/bin/clang*; do
      [ -e "$file" ] && mount --bind /dev/null "$file"
    done
    exec "$@"' sh "$@"
}
if (cd "$work/mended" && without_compiler make run) >"$work/no-compiler.log" 2>&1; then
  fail "make run worked without a compiler"
fi
grep -q 'CMAKE_CXX_COMPILER' "$work/no-compiler.log" ||
  fail "the failed configure did not say why: $(cat "$work/no-compiler.log")"
echo "fresh build: without a compiler, make run fails and says why"

(cd "$work/mended" && make run && make install DESTDIR="$work/root") >"$work/mended.log" 2>&1 ||
  fail "make run or make install failed after the compiler came: $(cat "$work/mended.log")"
grep -q '^lo ' "$work/mended.log" || fail "make run printed no report: $(cat "$work/mended.log")"
[ -x "$work/root/usr/local/bin/ifreport" ] || fail "make install installed no program"
(cd "$work/fresh" && make run) >/dev/null 2>&1 || fail "make run failed in a fresh clone"

# What each build compiles and links with, and its cache, with the clone's own
# folder taken out.
flags() {
  (cd "$1/build" && find . \( -name flags.make -o -name link.txt \) -print0 | sort -z |
    xargs -0 -I{} sh -c 'echo "== {}"; cat "{}"' && grep -v -e '^#' -e '^//' -e '^$' CMakeCache.txt |
    sort) | sed "s|$1|CLONE|g"
}
diff <(flags "$work/fresh") <(flags "$work/mended") >"$work/flags.diff" ||
  fail "the mended build differs from a fresh one: $(cat "$work/flags.diff")"
echo "fresh build: after it, make run and make install work, with a fresh clone's flags and cache"
