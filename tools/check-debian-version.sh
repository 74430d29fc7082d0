#!/usr/bin/env bash
# debian/changelog's newest entry against the version in project(): its
# upstream part (without epoch and Debian revision) is that version, or
# begins with it and then `+` or `~`, as Debian names a snapshot after a
# release (0.1.0+git20270103.abc1234), a candidate before one (0.2.0~rc1)
# or a repacked tarball (0.1.0+ds). After `+really` Debian names the release
# a version holds, so that part is compared instead. Anything else names
# another release, and fails.
#   tools/check-debian-version.sh VERSION CHANGELOG
set -euo pipefail
version=$1
changelog=$2

package=$(sed -n '1s/^ifreport (\([^)]*\)).*/\1/p' "$changelog")
upstream=${package#*:}
upstream=${upstream%-*}
case $upstream in *+really*) upstream=${upstream##*+really} ;; esac
case $upstream in
  "$version" | "$version"[+~]*)
    echo "debian version: $package is of $version, the version in project()"
    ;;
  *)
    echo "debian version: $changelog says '$package', project() says $version"
    exit 1
    ;;
esac
