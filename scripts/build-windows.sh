#!/usr/bin/env bash
# Builds the Windows program on Debian: cross-built with MinGW-w64 against
# wxWidgets, hidapi and the image libraries built from Debian's source
# packages (scripts/build-windows-deps.sh, cached outside the checkout).
#
#   scripts/build-windows.sh          the program as users get it, in build-windows/dist/:
#                                     ramsel-q-update.exe (the window), ramsel-q-update.com
#                                     (the terminal commands), hidapi.dll, the portable zip
#                                     and the installer ramsel-q-update-VERSION-setup.exe
#   scripts/build-windows.sh --tests  the same build with the suites that run under Wine
#                                     and the emulator's stand-in hidapi.dll (label windows;
#                                     scripts/test-windows.sh runs them)
#
# Both build the programs without the test suite's hooks: what dist/ holds
# is what users get. RAMSELQ_WINDOWS_BUILD_DIR picks another build directory;
# RAMSELQ_WINDOWS_DEPS the dependency cache (default
# ~/.cache/ramsel-q-update/windows-deps); RAMSELQ_JOBS the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RAMSELQ_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${RAMSELQ_JOBS:-$(nproc)}

with_tests=0
case ${1:-} in
  --tests) with_tests=1 ;;
  "") ;;
  -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  *) echo "build-windows.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

# The installer's compiler besides what the dependencies need.
if ! dpkg-query -W -f='${Status}' nsis 2>/dev/null | grep -q "install ok installed"; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends nsis
fi
prefix=$(bash "$root/scripts/build-windows-deps.sh" | tail -n 1)
[ -d "$prefix" ] || { echo "build-windows.sh: no dependency prefix ($prefix)" >&2; exit 1; }

configure() {  # configure <dir> <cmake args...>
  local dir=$1; shift
  # A build made against another prefix (other Debian versions, another
  # cache) keeps that prefix's wx-config and libraries in its cache: begin
  # that cache anew.
  if [ -f "$dir/CMakeCache.txt" ] &&
     ! grep -qxF "wxWidgets_CONFIG_EXECUTABLE:FILEPATH=$prefix/bin/wx-config" "$dir/CMakeCache.txt"; then
    rm -f "$dir/CMakeCache.txt"
  fi
  (cd "$root" && RAMSELQ_WINDOWS_PREFIX=$prefix cmake --preset windows -B "$dir" "$@" >/dev/null)
}

tests=OFF
[ "$with_tests" = 1 ] && tests=ON
# The programs users get: no test hooks (the suites that need them are
# Linux's). The shipped programs are stripped of their debugging symbols.
configure "$build" -DRAMSELQ_BUILD_TESTS=$tests
cmake --build "$build" -j "$jobs"
cmake --build "$build" -j "$jobs" --target windows-installer windows-zip

echo "Windows program: $build/dist/"
ls -l "$build/dist/"
