#!/usr/bin/env bash
# The shipped program under the window managers of the desktops people use
# (none, openbox, metacity, xfwm4, mutter), each on an X server of its own,
# driven by keys alone (xdotool key) as a keyboard user does:
#   Space (Search) -> Space (Update FW, which the search gave the focus) ->
#   Space (Search again, which the update's end gave the focus); a newer
#   adapter: Space (Search) -> Return on the question (its default, No) ->
#   Space (Search again: the focus is back on it); a failing update:
#   Space, Space.
# At every state the window is on the screen, at most 600 pixels wide, its
# client area on the X server the one the program laid out, every word of
# its lines is inside it and the gauge is in view (the layout report of the
# test hooks, checked by ramselq-e2e-layout); while the update runs the hint
# names its steps. Screenshots of each state stay in
# OUT_DIR/<window manager>/; with RAMSELQ_DOCS_DIR set, the one of docs/ is
# copied there.
#   window_managers.sh OUT_DIR [WM...]
# Environment: that of tests/e2e/journey.sh, plus RAMSELQ_E2E_LAYOUT.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out_all=$1
shift
managers=("$@")
[ ${#managers[@]} -gt 0 ] || managers=(none openbox metacity xfwm4 mutter)
max_width=600
screen_w=1280 screen_h=1024
steps=("Saving the adapter's settings" "Writing the bootloader updater" "Restarting the adapter: do not unplug it"
       "Writing the application" "Checking the lens table and expert settings")

# shellcheck source-path=SCRIPTDIR/../e2e source=journey.sh
source "$here/../e2e/journey.sh" desktop needs-full-update "$out_all/setup"

wm_pid=
# The window manager ends; under dbus-run-session it is the session's
# command, whose end ends the session's bus (a stopped dbus-run-session
# would leave its bus behind).
stop_wm() {
  [ -n "$wm_pid" ] || return 0
  local child
  if [ "$(cat "/proc/$wm_pid/comm" 2>/dev/null)" = dbus-run-sessio ]; then
    for child in $(pgrep -P "$wm_pid"); do
      [ "$(cat "/proc/$child/comm" 2>/dev/null)" = dbus-daemon ] || kill -TERM "$child" 2>/dev/null || true
    done
  else
    kill -TERM "$wm_pid" 2>/dev/null || true
  fi
  wait "$wm_pid" 2>/dev/null || true
  wm_pid=
}
trap 'stop_wm; stop_display' EXIT

# Starts the window manager on the display and waits until it has taken it
# (it names its check window on the root window).
start_wm() {  # start_wm NAME
  case $1 in
    none) return 0 ;;
    openbox) openbox --sm-disable >"$out/wm.log" 2>&1 & ;;
    metacity) metacity --replace --sm-disable >"$out/wm.log" 2>&1 & ;;
    # These two keep their settings on a session bus.
    xfwm4) dbus-run-session -- xfwm4 --compositor=off --sm-client-disable >"$out/wm.log" 2>&1 & ;;
    mutter) dbus-run-session -- mutter --x11 --replace --sm-disable >"$out/wm.log" 2>&1 & ;;
  esac
  wm_pid=$!
  wait_for 30 "$1 to manage the screen (see $out/wm.log)" eval \
    'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
}

# The X server's view: the window (its frame, where there is one) on the
# screen and no wider than allowed.
# The client area the X server gave the window is the one the program laid
# its lines out in (a window manager's frame may take its room from it).
x_client_is_reported() {
  local reported
  reported=$(tail -n 1 "$RAMSELQ_TEST_LAYOUT_REPORT" | grep -o '"client":\[[0-9]*,[0-9]*\]' | tr -dc '0-9,')
  [ "$(xdotool getwindowgeometry --shell "$win" | sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | paste -sd,)" = "$reported" ]
}
check_on_screen() {  # check_on_screen WHAT
  local WINDOW=0 X=0 Y=0 WIDTH=0 HEIGHT=0 SCREEN=0
  wait_for 10 "$1: the X server's client area to be the one laid out" x_client_is_reported
  eval "$(xdotool getwindowgeometry --shell "$win")"
  : "$WINDOW" "$SCREEN"
  [ "$WIDTH" -le "$max_width" ] || fail "$1: the window is $WIDTH pixels wide"
  if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt "$screen_w" ] || [ $((Y + HEIGHT)) -gt "$screen_h" ]; then
    fail "$1: the window (${WIDTH}x$HEIGHT at $X,$Y) runs past the screen's edge"
  fi
}

check_view() {  # check_view WHAT EXPECTED_HINT_PART
  local seen
  seen=$("$RAMSELQ_E2E_LAYOUT" whole "$RAMSELQ_TEST_LAYOUT_REPORT" "$max_width" "$screen_w" "$screen_h") ||
    fail "$wm, $1: the window's lines or gauge are not all in view (report $RAMSELQ_TEST_LAYOUT_REPORT)"
  grep -qF -- "$2" <<<"$seen" || fail "$wm, $1: the hint is not the expected one: $seen"
  check_on_screen "$wm, $1"
  screenshot "$1"
  echo "  $wm, $1: $seen"
}

# The program, on the window manager's screen, for a scenario of its own.
begin_run() {  # begin_run NAME SCENARIO [EXTRA_LINE]
  scenario=$out/$1.conf
  { cat "$RAMSELQ_SCENARIOS/$2.conf"; [ -z "${3:-}" ] || echo "$3"; } | grep -v '^state_file' >"$scenario"
  state=$out/$1.state
  export RAMSELQ_TEST_LAYOUT_REPORT=$out/$1-layout.jsonl
  rm -f "$RAMSELQ_TEST_LAYOUT_REPORT"
  start_program
}

end_run() {
  "$RAMSELQ_E2E_CLOSE" "$win"
  wait_for 30 "the program to end" eval '! kill -0 "$app_pid" 2>/dev/null'
  wait "$app_pid" || fail "the program ended with status $? (see $out/app-$run.stderr)"
  app_pid=
}

key() {  # key KEYSYM: to the window that has the focus, as a keyboard does
  sleep 0.3
  xdotool key "$1"
}

for wm in "${managers[@]}"; do
  out=$out_all/$wm
  rm -rf "$out"
  mkdir -p "$out" "$out/run"
  chmod 0700 "$out/run"
  export XDG_RUNTIME_DIR=$out/run XDG_STATE_HOME=$out/state
  run=0
  start_display
  start_wm "$wm"
  echo "window manager $wm"

  begin_run update needs-full-update
  check_view start "test release"
  # Without a window manager nothing gives the window the focus.
  [ "$wm" != none ] || focus_dialog
  key space
  wait_jobs 1 60
  check_view searched ""
  key space
  wait_for 60 "the restart's words in the hint" grep -qF "${steps[2]}" "$RAMSELQ_TEST_LAYOUT_REPORT"
  screenshot updating
  wait_jobs 2 240
  check_view "done" "Finished"
  for step in "${steps[@]}"; do
    grep -qF "\"text\":\"$step\"" "$RAMSELQ_TEST_LAYOUT_REPORT" || fail "$wm: the hint never said \"$step\""
  done
  key space
  wait_jobs 3 60
  check_view searched-again ""
  grep -qF "Firmware is newest, Click 'Update' to update again" "$RAMSELQ_TEST_LAYOUT_REPORT" ||
    fail "$wm: the second search did not find the new release"
  end_run

  begin_run downgrade newer-release
  [ "$wm" != none ] || focus_dialog
  key space
  wait_for 30 "the question box \"Confirm\"" find_window Confirm box
  [ "$wm" != none ] || xdotool windowfocus --sync "$box"
  screenshot confirm "$box"
  key Return
  wait_jobs 1 60
  check_view answered ""
  [ "$wm" != none ] || focus_dialog
  key space
  wait_for 30 "the question box again" find_window Confirm box
  [ "$wm" != none ] || xdotool windowfocus --sync "$box"
  key Escape
  wait_jobs 2 60
  end_run
  # Return answered No: nothing but two searches went to the adapter.
  "$RAMSELQ_E2E_ADAPTER" check-transcript search-2 "$out/transcript-$run.txt" ||
    fail "$wm: Return on the question wrote to the adapter"

  begin_run failed needs-full-update 'fault.write_fail = 1000000'
  [ "$wm" != none ] || focus_dialog
  key space
  wait_jobs 1 60
  key space
  wait_jobs 2 60
  # The failure says why, and what to do.
  check_view failed "press Search, then Update FW."
  end_run

  stop_wm
  stop_display
done
if [ -n "${RAMSELQ_DOCS_DIR:-}" ] && [ -f "$out_all/openbox/1-updating.png" ]; then
  cp "$out_all/openbox/1-updating.png" "$RAMSELQ_DOCS_DIR/screenshot-openbox-restart.png"
fi
echo "window managers: passed (screenshots in $out_all)"
