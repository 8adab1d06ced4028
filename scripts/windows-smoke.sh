#!/usr/bin/env bash
# Proves a prefix of cross-built Windows dependencies works: builds the three
# programs in scripts/windows-smoke with the MinGW toolchain file and runs
# them under Wine.
#   bash scripts/windows-smoke.sh [prefix]
# The prefix defaults to the one scripts/build-windows-deps.sh prints.
# Checks that
#  - every program needs no DLL but Windows' own and hidapi.dll;
#  - the console program (hidapi.dll, std::thread, zlib, OpenSSL AES) prints
#    through a pipe and its exit status 3 comes through Wine;
#  - gtest_discover_tests lists the gtest program's tests under Wine, and
#    they pass;
#  - the wxWidgets dialog shows under Xvfb: its screenshot is written to
#    $RAMSELQ_SMOKE_DIR/wx_smoke.png (default: the build directory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --in-x ]; then
  # Inside xvfb-run: start the dialog, photograph it once it says it is
  # shown, then wait for it to close by itself.
  build=$2
  exec 3< <(cd "$build" && "$root/scripts/wine-run.sh" ./wx_smoke.exe --shot 2>&1; echo "exit status $?")
  status=""
  while IFS= read -r -t 120 line <&3; do
    line=${line%$'\r'}
    case $line in
      shown)
        # The dialog has painted itself; give the X server a moment to show it.
        sleep 1
        import -window root "$build/wx_smoke.png"
        # Without a window manager no title bar is drawn: ask X for the title.
        xwininfo -root -tree | grep -q '"Windows smoke test"' && echo "wx_smoke: title seen" >&2 ||
          { echo "wx_smoke: no window titled \"Windows smoke test\"" >&2; title_missing=1; } ;;
      "exit status "*) status=${line#exit status } ;;
      *) echo "wx_smoke: $line" >&2 ;;
    esac
  done
  [ -n "$status" ] || { echo "wx_smoke: no end within 120 s" >&2; exit 1; }
  [ -z "${title_missing:-}" ] || exit 1
  exit "$status"
fi

prefix=${1:-$(bash "$root/scripts/build-windows-deps.sh")}
[ -f "$prefix/bin/wx-config" ] || { echo "windows-smoke: $prefix is no deps prefix" >&2; exit 1; }
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
missing=()
for p in xvfb xauth x11-utils imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=${RAMSELQ_SMOKE_DIR:-$(mktemp -d -t ramselq-windows-smoke.XXXXXX)}
t0=$EPOCHREALTIME
cmake -S "$root/scripts/windows-smoke" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DRAMSELQ_WINDOWS_PREFIX="$prefix" \
  -DwxWidgets_CONFIG_EXECUTABLE="$prefix/bin/wx-config" \
  -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON >/dev/null
cmake --build "$build" -j "${RAMSELQ_JOBS:-$(nproc)}"
cp "$prefix/bin/hidapi.dll" "$build/"
echo "windows-smoke: built in $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }') s in $build"

fail=0
for exe in "$build"/wx_smoke.exe "$build"/console_smoke.exe "$build"/gtest_smoke.exe "$build"/hidapi.dll; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }' | sort -u | tr '\n' ' ')
  echo "windows-smoke: $(basename "$exe") needs $dlls"
  for dll in $dlls; do
    case ${dll,,} in
      hidapi.dll) [ "$(basename "$exe")" != hidapi.dll ] || { echo "  hidapi.dll needs itself?" >&2; fail=1; } ;;
      lib*.dll|zlib1.dll) echo "  $dll is no Windows DLL: not linked statically" >&2; fail=1 ;;
    esac
  done
done

t0=$EPOCHREALTIME
set +e
output=$(cd "$build" && "$root/scripts/wine-run.sh" ./console_smoke.exe | cat; exit "${PIPESTATUS[0]}")
status=$?
set -e
printf '%s\n' "$output" | tr -d '\r' | sed 's/^/console_smoke: /'
echo "windows-smoke: console_smoke exit status $status in $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
[ "$status" -eq 3 ] || { echo "  expected 3" >&2; fail=1; }
printf '%s\n' "$output" | grep -q '"ok":true' || { echo "  console_smoke found a fault" >&2; fail=1; }

ctest --test-dir "$build" --output-on-failure || fail=1

set +e
xvfb-run -a -s "-screen 0 800x600x24" bash "$0" --in-x "$build"
status=$?
set -e
echo "windows-smoke: wx_smoke exit status $status, screenshot $build/wx_smoke.png"
[ "$status" -eq 0 ] || fail=1
if [ -f "$build/wx_smoke.png" ]; then
  # An empty Xvfb screen is a single colour; the dialog brings many.
  colours=$(convert "$build/wx_smoke.png" -format '%k' info:)
  echo "windows-smoke: screenshot has $colours colours"
  [ "$colours" -gt 8 ] || { echo "  the dialog did not show" >&2; fail=1; }
else
  echo "  no screenshot" >&2
  fail=1
fi

[ $fail -eq 0 ] && echo "windows-smoke: all good" || { echo "windows-smoke: FAILED" >&2; exit 1; }
