#!/usr/bin/env bash
# Builds the Windows program on Debian: cross-built with MinGW-w64 against
# wxWidgets, hidapi and the image libraries built from Debian's source
# packages (scripts/build-windows-deps.sh, cached outside the checkout).
#
#   scripts/build-windows.sh          the program as users get it, in build-windows/dist/:
#                                     ramsel-q-update.exe (the window), ramsel-q-update.com
#                                     (the terminal commands), hidapi.dll, the portable zip
#                                     and the installer ramsel-q-update-VERSION-setup.exe
#   scripts/build-windows.sh --tests  also the test build (build-windows-tests/): the
#                                     suites that run under Wine and the stand-in hidapi.dll
#
# RAMSELQ_WINDOWS_BUILD_DIR and RAMSELQ_WINDOWS_TESTS_DIR pick other build
# directories; RAMSELQ_WINDOWS_DEPS the dependency cache (default
# ~/.cache/ramsel-q-update/windows-deps); RAMSELQ_JOBS the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RAMSELQ_WINDOWS_BUILD_DIR:-$root/build-windows}
tests_build=${RAMSELQ_WINDOWS_TESTS_DIR:-$root/build-windows-tests}
jobs=${RAMSELQ_JOBS:-$(nproc)}

with_tests=0
case ${1:-} in
  --tests) with_tests=1 ;;
  "") ;;
  -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  *) echo "build-windows.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

prefix=$(bash "$root/scripts/build-windows-deps.sh" | tail -n 1)
[ -d "$prefix" ] || { echo "build-windows.sh: no dependency prefix ($prefix)" >&2; exit 1; }

configure() {  # configure <dir> <cmake args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DRAMSELQ_WINDOWS_PREFIX="$prefix" "$@" >/dev/null
}

# The program users get: no test hooks, no tests.
configure "$build" -DCMAKE_BUILD_TYPE=Release -DRAMSELQ_BUILD_TESTS=OFF -DRAMSELQ_TEST_HOOKS=OFF
cmake --build "$build" -j "$jobs" --target windows-installer windows-zip

if [ "$with_tests" = 1 ]; then
  configure "$tests_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$tests_build" -j "$jobs"
fi

echo "Windows program: $build/dist/"
ls -l "$build/dist/"
