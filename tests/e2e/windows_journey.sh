#!/usr/bin/env bash
# A user's journey through the shipped Windows program's window, end to end,
# under Wine in an X server of the journey's own (Xvfb):
#   windows_journey.sh OUT_DIR WINE_PREFIX
# The program folder is dist/ with the stand-in hidapi.dll in place of the
# real one, playing the adapter needs-full-update (bootloader V2.4, release
# V1.16). The window is driven with the keyboard as tests/e2e/journey.sh
# drives it; the end of each worker job is the program's debug line
# "MYFRAME: MyThread exited!" (OutputDebugString, which Wine prints on
# standard error). What the window shows is read from its controls, from
# another Windows program on the same desktop (ramselq-e2e-window-texts).
#
#   run 1: Search offers Update FW for the adapter at V1.16; Update FW writes
#          the 6 steps (bootloader updater, restart, application) and the
#          window says "Update Done"; the support log says "ended: done"; on
#          the wire exactly a full update's writes; the adapter keeps the
#          release and the user's records; Alt+F4 ends the program, status 0
#   run 2: Search says "Firmware is newest, Click 'Update' to update again";
#          nothing is written
#
# With RAMSELQ_LINUX_EMULATOR set, the same journey through Wine's own HID
# stack instead (tests/e2e/windows_hid_chain.sh says how): dist/ as it is,
# with the real hidapi.dll, and the test's cfgmgr32.dll beside it
# (RAMSELQ_TEST_CFGMGR32); the adapter is the Linux emulator's, each run in a
# Wine session preloaded with its testbed.
#
# OUT_DIR keeps the screenshots (<run>-<step>.png), what the window showed
# at each step (<run>-<step>.txt), the program's output, the stand-in's
# transcripts and state. With RAMSELQ_DOCS_DIR set, the "Update Done"
# screenshot is copied there as screenshot-windows-update-done.png.
# Environment (set by tests/e2e.cmake): RAMSELQ_WINDOWS_DIST (dist/),
# RAMSELQ_STANDIN_DLL, RAMSELQ_SCENARIOS, RAMSELQ_FIRMWARE_DIR,
# RAMSELQ_OBJDUMP, RAMSELQ_E2E_WINDOW_TEXTS (the .exe).
set -euo pipefail
win_out=$(realpath -m "$1") prefix=$(realpath -m "$2")
win_src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=windows_common.sh
source "$win_src/tests/e2e/windows_common.sh"

out=$win_out
title='Torva Ramsel-Q Firmware Update Tools V3.1.19'
# Wine 8 prints a text of OutputDebugStringW on its channel "seh" (as
# OutputDebugStringA); +debugstr alone shows only the A calls.
program_debug=-all,warn+seh,warn+debugstr
done_line='OutputDebugStringA "MYFRAME: MyThread exited!'
export NO_AT_BRIDGE=1

rm -rf "$out"
mkdir -p "$out"
started=$EPOCHREALTIME
run=0
app_pid=
win=
xvfb_pid=

# Seconds since the journey began, for the lines it prints.
elapsed() { awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }
fail() {
  echo "FAILED (windows journey, run $run, after $(elapsed) s): $*" >&2
  if [ -n "$win" ]; then
    timeout 10 import -window "$win" "$out/failure.png" 2>/dev/null || true
  fi
  # A box the program (or Wine, for a crash) put up would explain a wait.
  if [ -n "${DISPLAY:-}" ]; then
    echo "the windows on the display:" >&2
    timeout 10 xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sed 's/^/  /' >&2 || true
  fi
  if [ -n "$app_pid" ] && [ -f "$out/app-$run.stderr" ]; then
    echo "the program's last lines (of $out/app-$run.stderr):" >&2
    tail -n 15 "$out/app-$run.stderr" >&2
  fi
  exit 1
}
win_fail() { fail "$@"; }
chain=${RAMSELQ_LINUX_EMULATOR:+1}
emulator_pid=
cleanup() {
  local status=$?
  [ -z "$emulator_pid" ] || kill "$emulator_pid" 2>/dev/null || true
  wine_end "$status"
  [ -z "$xvfb_pid" ] || kill -TERM "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Polls COMMAND every 0.1 s for at most SECONDS.
wait_for() {  # wait_for SECONDS WHAT COMMAND...
  local seconds=$1 what=$2 i
  shift 2
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out after ${seconds}s waiting for $what"
}

# The journey's own X server; -displayfd has it pick a free display itself
# and say so once it takes connections (see tests/e2e/journey.sh).
start_display() {
  local number=$out/display-number
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$number" 2>"$out/xvfb.log" &
  xvfb_pid=$!
  wait_for 60 "the X server (see $out/xvfb.log)" grep -q '^[0-9][0-9]*$' "$number"
  export DISPLAY=:$(cat "$number")
  unset XAUTHORITY
}

# Sets VAR to the id of the one visible window named NAME; false while there
# is none, fails the journey when there are two.
find_window() {  # find_window NAME VAR
  local ids
  ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true)
  [ "$(grep -c . <<<"$ids")" -le 1 ] || fail "more than one window \"$1\" is open"
  printf -v "$2" '%s' "$ids"
  [ -n "$ids" ]
}

jobs_done() { grep -c -F "$done_line" "$out/app-$run.stderr" || true; }
jobs_reached() { [ "$(jobs_done)" -ge "$1" ]; }
wait_jobs() {  # wait_jobs COUNT SECONDS
  wait_for "$2" "worker job $1 to end" jobs_reached "$1"
}

# What the window shows now, into OUT_DIR/<run>-NAME.txt (and $shown).
shown=
read_window() {  # read_window NAME
  local file=$out/$run-$1.txt
  "$win_wine_run" "$RAMSELQ_E2E_WINDOW_TEXTS" "$title" >"$file" 2>>"$out/wine.log" ||
    fail "the window's controls could not be read (status $?)"
  shown=$(tr -d '\r' <"$file")
}
# expect_shown NAME REGEX...: each extended REGEX matches a line of what the
# window shows ("CLASS<TAB>enabled|disabled<TAB>TEXT").
expect_shown() {
  local name=$1 pattern
  shift
  read_window "$name"
  for pattern in "$@"; do
    grep -qE -- "$pattern" <<<"$shown" || fail "the window does not show /$pattern/ at $name:"$'\n'"$shown"
  done
}
gauge() { sed -n 's/^msctls_progress32\t[a-z]*\t//p' <<<"$shown"; }
# The gauge is partly filled (the update writes).
gauge_moving() {
  read_window updating
  local g
  g=$(gauge)
  [[ $g =~ ^([0-9]+)/([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] && [ "${BASH_REMATCH[1]}" -lt "${BASH_REMATCH[2]}" ]
}

# The window as a picture, once two grabs in a row are alike (the last
# change is painted).
screenshot() {  # screenshot NAME
  local file=$out/$run-$1.png last=$out/.last.png i
  for ((i = 0; i < 50; i++)); do
    import -window "$win" -define png:exclude-chunks=date,time "$file" || fail "no screenshot of the window"
    [ "$i" -gt 0 ] && cmp -s "$file" "$last" && { rm -f "$last"; return 0; }
    cp "$file" "$last"
    sleep 0.1
  done
  fail "the window kept changing (screenshot $1)"
}
# One grab, for a window that is meant to change.
snapshot() { import -window "$win" "$out/$run-$1.png" || fail "no screenshot of the window"; }

# Starts the program from its folder, as Explorer does, with the stand-in's
# adapter of SCENARIO.
start_program() {  # start_program SCENARIO
  run=$((run + 1))
  if [ -n "$chain" ]; then
    chain_session "$1"
    (cd "$prog" && WINEDEBUG=$program_debug exec wine ./ramsel-q-update.exe) \
      >"$out/app-$run.stdout" 2>"$out/app-$run.stderr" &
  else
    (cd "$prog" && WINEDEBUG=$program_debug RAMSELQ_STANDIN_SCENARIO=$(win_path "$1") \
       exec "$win_wine_run" ./ramsel-q-update.exe) >"$out/app-$run.stdout" 2>"$out/app-$run.stderr" &
  fi
  app_pid=$!
  win=
  wait_for 60 "the window \"$title\"" window_or_end
}
window_or_end() {
  find_window "$title" win && return 0
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended at its start: $(tail -5 "$out/app-$run.stderr")"
  return 1
}

# The chain's adapter: the Linux emulator playing SCENARIO, and a Wine
# session begun anew with its testbed preloaded (the session's first program
# starts the drivers that reach the adapter). The emulator saves its state
# and transcript when it ends (chain_end).
chain_session() {  # chain_session SCENARIO
  "$RAMSELQ_LINUX_EMULATOR" --scenario "$1" >"$out/emulator-$run.out" 2>"$out/emulator-$run.err" &
  emulator_pid=$!
  wait_for 10 "the emulator (see $out/emulator-$run.err)" grep -q '^UMOCKDEV_DIR=' "$out/emulator-$run.out"
  export UMOCKDEV_DIR LD_PRELOAD=libumockdev-preload.so.0
  UMOCKDEV_DIR=$(sed -n 's/^UMOCKDEV_DIR=//p' "$out/emulator-$run.out")
  wineserver -k 2>/dev/null || true
  wineserver -w
  wine cmd /c exit 0 </dev/null >>"$out/wine.log" 2>&1 || fail "Wine does not start with the emulator's testbed"
}
chain_end() {
  [ -n "$chain" ] || return 0
  kill "$emulator_pid"
  wait "$emulator_pid" || true
  emulator_pid=
  wineserver -k 2>/dev/null || true
  wineserver -w
  unset UMOCKDEV_DIR LD_PRELOAD
}

# Keyboard focus to the dialog: there is no window manager to give it.
focus_dialog() { xdotool windowfocus --sync "$win"; }
# Search has the keyboard focus when the dialog opens, and again after
# every job that leaves Update FW off.
press_search() {
  focus_dialog
  xdotool key space
}
# A search that offers Update FW gives it the keyboard focus.
press_update() {
  focus_dialog
  xdotool key space
}

# Alt+F4, as a user closes the window; the program must end by itself, with
# status 0, and without a crash report of Wine's. (Wine 8 waits 2 s for a
# window manager to confirm that the hidden window is withdrawn, and there
# is none: "wait_for_withdrawn_state ... wait timed out".)
close_program() {
  local status=0
  focus_dialog
  xdotool key alt+F4
  wait_for 30 "the program to end" eval '! kill -0 "$app_pid" 2>/dev/null'
  wait "$app_pid" || status=$?
  app_pid=
  win=
  [ "$status" -eq 0 ] || fail "the program ended with status $status (see $out/app-$run.stderr)"
  ! grep -q -E 'Unhandled (exception|page fault)|^wine: ' "$out/app-$run.stderr" ||
    fail "Wine reports a crash in $out/app-$run.stderr"
  chain_end
}

full_log=
check_log() {  # check_log COUNT PATTERN
  local n
  n=$(grep -c -E -- "$2" "$full_log" 2>/dev/null || true)
  [ "$n" = "$1" ] || fail "support log: ${n:-no} lines /$2/, expected $1 (see $full_log)"
}

# Sourced (tests/e2e/windows_desktop.sh drives journeys of its own): the
# functions only.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

start_display
wine_begin "$prefix"
full_log=$win_appdata/ramsel-q-update/ramsel-q-update-full.log
prog=$out/program
base=$RAMSELQ_SCENARIOS/needs-full-update.conf
extra=()
if [ -n "$chain" ]; then
  rm -rf "$prog"
  cp -r "$RAMSELQ_WINDOWS_DIST" "$prog"
  cp "${RAMSELQ_TEST_CFGMGR32:?}" "$prog/"
  export WINEDLLOVERRIDES="cfgmgr32=n;$WINEDLLOVERRIDES"
  key='HKLM\System\CurrentControlSet\Services\winebus'
  wine reg add "$key" /v 'Enable SDL' /t REG_DWORD /d 0 /f </dev/null >>"$out/wine.log" 2>&1
  wine reg add "$key" /v 'DisableUdevd' /t REG_DWORD /d 1 /f </dev/null >>"$out/wine.log" 2>&1
  extra=("feature_count_without_id = 1")
else
  win_program "$RAMSELQ_WINDOWS_DIST" "$RAMSELQ_STANDIN_DLL" "$prog"
fi
export RAMSELQ_SIMULATED_ADAPTER=1

# --- run 1: Search, Update FW --------------------------------------------------------
win_scenario "$base" "$out/adapter-1.conf" adapter.state transcript-1.txt "${extra[@]}"
start_program "$out/adapter-1.conf"
expect_shown start $'^Button\tenabled\tSearch$' $'^Button\tdisabled\tUpdate FW$' \
  'Firmware release V1\.19 \(test release: for the simulated adapter only\)'
screenshot start

press_search
wait_jobs 1 60
expect_shown searched $'^Static\tenabled\tModel *: Torva Ramsel-Q$' $'^Static\tenabled\tVersion *: V1\\.16$' \
  $'^Static\tenabled\tSerail ID: RQ2405000123$' $'^Button\tenabled\tUpdate FW$'
screenshot searched

press_update
wait_for 60 "the gauge to move" gauge_moving
snapshot updating
wait_jobs 2 240
expect_shown updated $'^Static\tenabled\tUpdate Done$' $'^Static\tenabled\tFinished$' \
  $'^Static\tenabled\tVersion *: V1\\.19$' $'^Button\tdisabled\tUpdate FW$'
[[ $(gauge) =~ ^([0-9]+)/([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] ||
  fail "the gauge is not full after the update: $(gauge)"
screenshot updated
close_program

check_log 1 ':Search -- ended: Update FW offered; adapter serial RQ2405000123, release V1\.16, bootloader V2\.4'
check_log 1 ':Update FW -- ended: done; adapter serial RQ2405000123, release V1\.19'
win_no_refusals "$out/transcript-1.txt"
writes=$(win_writes "$out/transcript-1.txt")
[ "$writes" = "E3968 F4 E3968 R E3968 F25 E3968" ] ||
  fail "the update's writes and restarts are \"$writes\", expected those of a full update"
win_state_updated "$base" "$out/adapter.state" "$RAMSELQ_FIRMWARE_DIR" RQ2405000123
cp "$out/adapter.state" "$out/adapter-updated.state"

# --- run 2: the adapter keeps what was written ---------------------------------------
win_scenario "$base" "$out/adapter-2.conf" adapter.state transcript-2.txt "${extra[@]}"
start_program "$out/adapter-2.conf"
press_search
wait_jobs 1 60
expect_shown searched $'^Static\tenabled\tVersion *: V1\\.19$' \
  $'^Static\tenabled\tFirmware is newest, Click \'Update\' to update again$' $'^Button\tenabled\tUpdate FW$'
screenshot searched
close_program
win_no_refusals "$out/transcript-2.txt"
[ "$(win_writes "$out/transcript-2.txt")" = "" ] || fail "the second search wrote to the adapter"
cmp -s "$out/adapter.state" "$out/adapter-updated.state" || fail "the second run changed the adapter"
check_log 2 ':Search -- ended'

if [ -n "${RAMSELQ_DOCS_DIR:-}" ]; then
  cp "$out/1-updated.png" "$RAMSELQ_DOCS_DIR/screenshot-windows-update-done.png"
fi
echo "windows journey: passed in $(elapsed) s (screenshots in $out)"
