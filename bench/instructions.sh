#!/usr/bin/env bash
# The instructions each command executes in user space, start-up and exit
# included, as valgrind's callgrind counts them: unlike times, the counts do
# not change with the machine's load, and they repeat exactly from run to run
# of the same binaries, kernel and environment, so each command gets an
# environment of PATH alone. For N tun links (bench/with-links.sh).
#   bench/instructions.sh N COMMAND...
set -euo pipefail
if [ "$1" != --inside ]; then
  exec "$(dirname "$0")/with-links.sh" "$1" "$0" --inside "${@:2}"
fi
shift
for command in "$@"; do
  # shellcheck disable=SC2086 # a command is a program and its arguments
  count=$(env -i PATH="$PATH" valgrind --tool=callgrind --callgrind-out-file=/dev/null $command 2>&1 >/dev/null |
    sed -n 's/^==[0-9]*== Collected : //p')
  echo "${command##*/}	$count"
done
