#!/bin/sh
# Renders the manual page with every warning turned on, and checks that it
# documents what the program does.
#   man_page_test.sh PAGE
set -eu
page=$1
fail() { echo "man page: $*"; exit 1; }

# groff warnings, as man --warnings shows them
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
if command -v mandoc >/dev/null 2>&1; then
  lint=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc -Tlint: $lint"
  [ -z "$lint" ] || fail "mandoc -Tlint: $lint"
fi

text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION COLOUR ENVIRONMENT 'EXIT STATUS' DIAGNOSTICS \
  EXAMPLES 'SEE ALSO'; do
  printf '%s\n' "$text" | grep -q "^$section\$" || fail "no $section section"
done
for word in NO_COLOR CLICOLOR_FORCE CLICOLOR CI GOOGLE_CLOUD_SHELL TERM COLORTERM TERM_PROGRAM \
  'Error getting addresses' 'ip(8)' SIGPIPE IPv6 UP DOWN; do
  printf '%s\n' "$text" | grep -q -- "$word" || fail "does not mention $word"
done
echo "man page: renders without warnings"
