#!/usr/bin/env bash
# Runs a long step of the Makefile with its output in a log, and shows that it
# is alive: a line on standard error once it has run for two seconds, then
# every ten, with how far it has come (a build's percentage, the tests done),
# and how long it took at the end. A step that fails shows its log, without
# the lines that match QUIET_FAILURE_OMITS (an extended regular expression)
# where that is set, or nothing with QUIET_FAILURE_SILENT=1 (for an attempt
# that the caller follows up). With V=1 the command runs as it is, its output
# shown.
#   tools/run-quietly.sh NAME LOG COMMAND...
set -uo pipefail
name=$1
log=$2
shift 2
if [ "${V:-0}" = 1 ]; then
  "$@"
  exit
fi
mkdir -p "$(dirname "$log")"

# How far the step has come, from the last progress line in its log: make's
# "[ 45%]", ctest's "120/199 Test", dpkg-buildpackage's stage, apt's unpacking.
# Parallel make prints each target's percentages, and with --output-sync (as
# the package's build has it) only once the target is done, so they come out
# of order: the highest so far, from the whole log, is shown.
progress() {
  tr '\r' '\n' 2>/dev/null <"$log" | awk '
    match($0, /^\[ *[0-9]+%\]/) {
      p = substr($0, RSTART + 1, RLENGTH - 2) + 0
      if (p > most) most = p
      at = most "% built"
    }
    match($0, /^ *[0-9]+\/[0-9]+ Test +#/) { split($1, n, "/"); at = n[1] " of " n[2] " tests done" }
    /^ dh_[a-z_]+/ { at = "at " $1 }
    /^(Unpacking|Setting up) / { at = tolower(substr($1, 1, 1)) substr($1, 2) " " $2 }
    END { print at }'
}

start=$SECONDS
"$@" >"$log" 2>&1 &
pid=$!
# Passed on to the step, so that an interrupt stops it too.
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 130' INT TERM
said=false
next=2
while kill -0 "$pid" 2>/dev/null; do
  sleep 0.2
  elapsed=$((SECONDS - start))
  if [ "$elapsed" -ge "$next" ] && kill -0 "$pid" 2>/dev/null; then
    if $said; then
      at=$(progress)
      echo "$name: ${at:-working}, ${elapsed} s" >&2
    else
      echo "$name: working (log: $log)" >&2
      said=true
    fi
    next=$((next + 10))
  fi
done
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
  [ "${QUIET_FAILURE_SILENT:-0}" = 1 ] && exit "$status"
  if [ -n "${QUIET_FAILURE_OMITS:-}" ]; then
    grep -v -E "$QUIET_FAILURE_OMITS" "$log" >&2
  else
    cat "$log" >&2
  fi
  echo "$name failed after $((SECONDS - start)) s (log: $log)" >&2
  exit "$status"
fi
$said && echo "$name: done in $((SECONDS - start)) s" >&2
exit 0
