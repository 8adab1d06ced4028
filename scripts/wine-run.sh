#!/usr/bin/env bash
# Runs a Windows program under Wine as if it were a native one:
#   scripts/wine-run.sh prog.exe [args...]
# The exit status is the program's, and its standard output and error are
# the caller's (pipes and files work), so CTest, gtest_discover_tests and
# try_run can use this as CMAKE_CROSSCOMPILING_EMULATOR.
#
# The Wine prefix is $WINEPREFIX, by default one kept in the user's cache and
# made on first use (no display needed; Wine's Mono and Gecko installers are
# switched off, the tool needs neither). A console program needs no X server;
# a window program uses $DISPLAY as given (e.g. under xvfb-run). Wine's
# debugging output is off unless $WINEDEBUG says otherwise.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 program.exe [args...]" >&2; exit 2; }
command -v wine >/dev/null || { echo "wine-run: wine is not installed (apt-get install wine wine64)" >&2; exit 127; }

# Quiet, unless the caller asks for channels of its own (Wine 8 prints what
# a program gives OutputDebugStringW with -all,warn+seh).
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/ramsel-q-update/wine-prefix}
# mscoree and mshtml would offer to download Mono and Gecko.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

mkdir -p "$(dirname "$WINEPREFIX")"
# Parallel runs share one prefix: the first makes it, the others wait.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-run: making the Wine prefix $WINEPREFIX" >&2
  env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i >/dev/null 2>&1 </dev/null
  # wineboot returns before the prefix is written out; the server writes it
  # when it goes.
  wineserver -w
fi
# One Wine session (a wineserver and its desktop) serves one display: a
# session begun without X shows no windows, and its windows hang. A run for
# another display than the live session's waits for that session to end
# (a few seconds after its last program). Runs for two displays at the very
# same moment are not told apart.
session=$WINEPREFIX/.ramselq-session-display
if [ "$(cat "$session" 2>/dev/null)" != "${DISPLAY:-}" ]; then
  wineserver -w
  printf '%s\n' "${DISPLAY:-}" >"$session"
fi
# The session's own programs (the wineserver, services.exe and the drivers
# it starts) outlive the program that begins the session, holding on to its
# standard output and error: begun here by a program with nothing of the
# caller's open, they keep no caller's pipe from ending (CTest waits for a
# test's output to end, so the test that began the session would last as
# long as the session: the whole run). A running session makes this a
# tenth of a second.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
# A program that crashes prints Wine's backtrace and ends, as a test needs:
# Wine's crash dialog would wait on the display for a click that never comes.
quiet_crashes=$WINEPREFIX/.ramselq-quiet-crashes
if [ ! -f "$quiet_crashes" ]; then
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1 9>&- && : >"$quiet_crashes"
fi
exec 9>&-

exec wine "$@"
