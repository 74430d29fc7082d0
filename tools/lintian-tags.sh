#!/usr/bin/env bash
# lintian's tags on the package against the ones it is expected to give,
# from lintian's output (with --pedantic --display-info) on standard input.
# One tag is expected, and required when debian/changelog holds the first
# upload alone (one entry, Debian revision 1):
#   initial-upload-closes-no-bugs (W): no ITP bug is filed yet; the upload
#     closes it in that entry once it is.
# Any other tag fails, but these, each for its reason:
#   no-homepage-field, upstream-metadata-file-is-missing,
#   debian-watch-file-is-missing: the project has no public home,
#     repository or published tarballs yet.
#   package-uses-old-debhelper-compat-version: compat 13 is the newest
#     level trixie's debhelper calls stable (debian/control).
# and from Debian 12's lintian alone, which knows older defaults:
#   newer-standards-version (W): 4.7.4 is unstable's policy; it knows 4.6.2.
#   recommended-field Priority (W), silent-on-rules-requiring-root: from
#     dpkg 1.22.13 on, as in trixie, Priority optional and
#     Rules-Requires-Root no are the defaults (debian/control).
#   tools/lintian-tags.sh CHANGELOG <LINTIAN_OUTPUT
set -euo pipefail
changelog=$1
report=$(cat)
echo "$report"
tags=$(echo "$report" | grep -E '^[EWIPX]: ' || true)

explained='[IP]: [^:]+: (no-homepage-field|upstream-metadata-file-is-missing|debian-watch-file-is-missing|package-uses-old-debhelper-compat-version)( |$)'
explained="$explained|W: ifreport source: newer-standards-version 4\.7\.4 \(current is 4\.6\.2\)"
explained="$explained|W: ifreport( source)?: recommended-field .*Priority|P: ifreport source: silent-on-rules-requiring-root "
expected='W: ifreport: initial-upload-closes-no-bugs '
unexplained=$(echo "$tags" | grep -vE "^($explained)" | grep -vF "$expected" | grep . || true)
if [ -n "$unexplained" ]; then
  echo "lintian: tags without a reason in $0:"
  echo "$unexplained"
  exit 1
fi

entries=$(grep -c '^ifreport (' "$changelog")
newest=$(sed -n '1s/^ifreport (\([^)]*\)).*/\1/p' "$changelog")
if [ "$entries" -eq 1 ] && [ "${newest##*-}" = 1 ]; then
  echo "$tags" | grep -qF "$expected" || {
    echo "lintian: no initial-upload-closes-no-bugs for the first upload $newest"
    exit 1
  }
  echo "lintian: initial-upload-closes-no-bugs, as expected of $newest until the ITP bug is filed"
fi
