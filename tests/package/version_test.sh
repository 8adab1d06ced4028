#!/usr/bin/env bash
# The package's version is the project's: debian/changelog's newest entry
# carries the version that firmware/release.h gives the project.
#   version_test.sh CHANGELOG PROJECT_VERSION
set -euo pipefail
package=$(dpkg-parsechangelog -l "$1" -S Version)
if [ "${package%-*}" != "$2" ]; then
  echo "FAILED: debian/changelog is at $package, firmware/release.h at $2 (add a changelog entry $2-1)" >&2
  exit 1
fi
echo "debian/changelog $package carries $2"
