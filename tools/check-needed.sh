#!/bin/sh
# The shared libraries a built program needs (its NEEDED entries) may be the
# C library, the C++ runtime (libstdc++ and libgcc_s) and the loader, and no
# other: the program is built to need nothing more, and a library it gained
# would be a dependency of the package too. Prints the list; fails, naming
# each library beyond those, if there is one.
#   tools/check-needed.sh PROGRAM
set -eu
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED) *Shared library: \[\(.*\)\]$/\1/p')
echo "$program needs: $(echo "$needed" | paste -s -d ' ')"
beyond=$(echo "$needed" | grep -v -E '^(libc\.so\.6|libstdc\+\+\.so\.6|libgcc_s\.so\.1|ld-linux[-a-z0-9_.]*\.so\.[0-9]+|ld64\.so\.[0-9]+|ld\.so\.[0-9]+)$' || true)
if [ -n "$beyond" ]; then
  echo "$program needs more than the C library, the C++ runtime and the loader: $(echo "$beyond" | paste -s -d ' ')"
  exit 1
fi
