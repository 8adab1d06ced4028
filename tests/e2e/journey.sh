#!/usr/bin/env bash
# A user's journey through the shipped program, end to end:
#   journey.sh JOURNEY ADAPTER OUT_DIR
# The unchanged ramsel-q-update runs against the emulator process (a umockdev
# testbed holding the emulated adapter ADAPTER, a scenario of
# emulator/scenarios/), in an X server of the journey's own (Xvfb; no display
# is needed). Its window is driven with xdotool the way a user does it, with
# the keyboard; the end of each worker job is the program's own debug line
# "MYFRAME: MyThread exited!" on stderr. Afterwards the emulator's transcript
# and the adapter's state file are checked. OUT_DIR keeps the screenshots,
# transcripts, state and the program's stderr.
#
# Journeys:
#   search           Search finds the adapter; nothing is written
#   downgrade-no     adapter newer than the tool: "Confirm" answered No,
#                    Update FW is not offered
#   update-6         Search, Update FW (bootloader-updater, reboot, application),
#                    then a second run of the program: Search sees the new release
#   update-2         the same with the application image only
#   downgrade-yes    adapter newer than the tool: "Confirm" answered Yes, Update FW
#   damaged-record   the message box about the damaged system record is
#                    dismissed, Update FW rewrites the record; the second run
#                    shows no message box
#   update-fail      the adapter takes no output report: Update FW fails, and
#                    the support log says so after the adapter's own reports
#   update-refused   the program (which carries the test release) started
#                    without the simulated adapter's marker: Update FW ends
#                    "Update Fail" before anything is written
#   search-without-log  a file where the support log's directory belongs: the
#                    program says so once on stderr and works as always
#   two-tools        while Update FW writes, a second window on another display
#                    presses Search, and a --restore of the backup the update
#                    has just saved runs as through sudo: both refuse without
#                    a single exchange, and the update ends as always
#
# The program keeps its support log below OUT_DIR/state (XDG_STATE_HOME), never
# in the home of whoever runs the journey; each journey checks its job lines.
#
# Environment (set by tests/e2e.cmake): RAMSELQ_APP, RAMSELQ_LAUNCHER,
# RAMSELQ_EMULATOR, RAMSELQ_E2E_ADAPTER, RAMSELQ_E2E_CLOSE, RAMSELQ_SCENARIOS.
set -euo pipefail

journey=$1 adapter=$2 out=$3
title='Torva Ramsel-Q Firmware Update Tools V3.1.19'
done_line='MYFRAME: MyThread exited!'
export NO_AT_BRIDGE=1  # no accessibility bus under Xvfb; keeps stderr readable

rm -rf "$out"
mkdir -p "$out"
state=$out/adapter.state
scenario=$RAMSELQ_SCENARIOS/$adapter.conf
export XDG_STATE_HOME=$out/state
# The adapter lock of the journey's own, as the session's runtime folder holds it.
export XDG_RUNTIME_DIR=$out/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
full_log=$XDG_STATE_HOME/ramsel-q-update/ramsel-q-update-full.log
run=0        # number of program runs so far
app_pid=
win=
second_pid=  # a second program of the journey's own, and its X server
xvfb2_pid=

fail() {
  echo "FAILED ($journey): $*" >&2
  [ -n "$win" ] && import -window "$win" "$out/failure.png" 2>/dev/null || true
  if [ -n "$app_pid" ]; then
    # The program and the emulator are the launcher's children; stopping the
    # launcher alone would leave the program's window behind.
    local child
    for child in $(pgrep -P "$app_pid"); do kill -TERM "$child" 2>/dev/null || true; done
    kill -TERM "$app_pid" 2>/dev/null || true
  fi
  [ -z "$second_pid" ] || kill -TERM "$second_pid" 2>/dev/null || true
  [ -z "$xvfb2_pid" ] || kill -TERM "$xvfb2_pid" 2>/dev/null || true
  exit 1
}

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

# Sets the variable VAR to the id of the one visible window named NAME;
# false while there is none. Two windows of that name fail the journey, since
# keys might go to the wrong one.
find_window() {  # find_window NAME VAR
  local ids
  ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true)
  [ "$(grep -c . <<<"$ids")" -le 1 ] || fail "more than one window \"$1\" is open"
  printf -v "$2" '%s' "$ids"
  [ -n "$ids" ]
}

jobs_done() { grep -c -F "$done_line" "$out/app-$run.stderr" || true; }
jobs_reached() { [ "$(jobs_done)" -ge "$1" ]; }

# The journey's own X server. An X server resets itself whenever its last
# client leaves, and refuses connections while it does; a program started
# then ends at once ("Unable to initialize GTK"). On a display shared with
# other tests, or between two runs of the program here, that happens often
# enough on a loaded machine. -noreset keeps the server up as it is, and
# -displayfd has it pick a free display number itself (no race with another
# server starting) and say so only once it accepts connections.
xvfb_pid=
start_display() {
  local number=$out/display-number
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$number" 2>"$out/xvfb.log" &
  xvfb_pid=$!
  wait_for 60 "the X server (see $out/xvfb.log)" grep -q '^[0-9][0-9]*$' "$number"
  export DISPLAY=:$(cat "$number")
  unset XAUTHORITY  # no access control on a server of our own
}
stop_display() {
  [ -z "$xvfb_pid" ] || kill -TERM "$xvfb_pid" 2>/dev/null || true
}

# Starts the program against the emulator, as the user starts it from the menu.
# A program that ends before its window shows fails the journey at once.
start_program() {
  run=$((run + 1))
  "$RAMSELQ_LAUNCHER" "$scenario" --state "$state" \
      --transcript "$out/transcript-$run.txt" -- "$RAMSELQ_APP" \
      >"$out/app-$run.stdout" 2>"$out/app-$run.stderr" &
  app_pid=$!
  win=
  wait_for 60 "the window \"$title\"" window_or_end
  sleep 0.5  # first paint
}
window_or_end() {
  find_window "$title" win && return 0
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended at its start: $(cat "$out/app-$run.stderr")"
  return 1
}

# Keyboard focus to the dialog: there is no window manager to give it.
focus_dialog() {
  xdotool windowfocus --sync "$win"
  sleep 0.2
}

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

answer_confirm() {  # answer_confirm Yes|No
  local box
  wait_for 30 "the question box \"Confirm\"" find_window Confirm box
  sleep 0.5
  screenshot "confirm" "$box"
  xdotool windowfocus --sync "$box"
  sleep 0.2
  case $1 in
    Yes) xdotool key alt+y ;;
    No) xdotool key alt+n ;;
  esac
  wait_for 30 "the question box to close" eval '! find_window Confirm box'
}

# A message box of the search ("Firmware Update", OK only), dismissed with Return.
dismiss_message() {
  local box
  wait_for 30 "the message box \"Firmware Update\"" find_window "Firmware Update" box
  sleep 0.5
  screenshot "message" "$box"
  xdotool windowfocus --sync "$box"
  sleep 0.2
  xdotool key Return
  wait_for 30 "the message box to close" eval '! find_window "Firmware Update" box'
}

screenshot() {  # screenshot NAME [WINDOW]
  sleep 0.3  # the last label change's repaint
  import -window "${2:-$win}" "$out/$run-$1.png"
}

wait_jobs() {  # wait_jobs COUNT SECONDS
  wait_for "$2" "worker job $1 to end" jobs_reached "$1"
}

# Closes the window as the window manager's close button would, then checks
# that the program ended on its own and without a sanitizer report.
close_program() {
  local status=0
  "$RAMSELQ_E2E_CLOSE" "$win"
  wait_for 30 "the program to end" eval '! kill -0 "$app_pid" 2>/dev/null'
  wait "$app_pid" || status=$?
  app_pid=
  # Closing the dialog is the program's normal, successful end.
  [ "$status" -eq 0 ] || fail "the program ended with status $status (see $out/app-$run.stderr)"
  if grep -E -q 'ERROR: (Address|Thread|Leak)Sanitizer|runtime error:' "$out/app-$run.stderr"; then
    fail "sanitizer report in $out/app-$run.stderr"
  fi
  [ -s "$out/transcript-$run.txt" ] || fail "the emulator left no transcript"
}

# The support log holds COUNT lines that match the extended regex PATTERN.
check_log() {  # check_log COUNT PATTERN
  local n
  n=$(grep -c -E -- "$2" "$full_log" 2>/dev/null || true)
  [ "$n" = "$1" ] || fail "support log: ${n:-no} lines /$2/, expected $1 (see $full_log)"
}

check_transcript() { "$RAMSELQ_E2E_ADAPTER" check-transcript "$1" "$out/transcript-$run.txt" || fail "transcript of run $run ($1)"; }
check_state() { "$RAMSELQ_E2E_ADAPTER" check-state "$adapter" "$1" "$state" || fail "adapter state after run $run ($1)"; }

search_journey() {  # Search and its result
  local before
  before=$(jobs_done)
  press_search
  wait_jobs $((before + 1)) 60
  screenshot searched
}

update_journey() {  # update_journey TRANSCRIPT_STAGE
  local before
  before=$(jobs_done)
  press_update
  # Halfway: the gauge moves while the images go out.
  sleep 2
  screenshot updating
  wait_jobs $((before + 1)) 240
  screenshot updated
  close_program
  check_transcript "$1"
  check_state updated
  check_log 1 ':Update FW -- ended: done; adapter serial [^,]+, release V1\.19'

  # The adapter keeps what was written: a new run of the program finds it
  # up to date ("Firmware is newest, Click 'Update' to update again").
  start_program
  search_journey
  close_program
  check_transcript search
  check_state updated
}

# The program's own process below the launcher, and what attaches it to the
# emulated adapter (a second tool of the same user must see the same adapter).
program_attachment() {
  local program
  program=$(pgrep -P "$app_pid" -x ramsel-q-update) || fail "the program's process was not found"
  # The emulated adapter, and the lock directory the launcher gave it.
  mapfile -t attach < <(tr '\0' '\n' <"/proc/$program/environ" |
    grep -E '^(UMOCKDEV_DIR|LD_PRELOAD|RAMSELQ_TEST_LOCK_DIR)=')
  [ "${#attach[@]}" = 3 ] || fail "the program's attachment to the emulator was not found"
}

busy='Another Ramsel-Q tool is using the adapter: try again when it has finished.'

# While the update writes: a window on a display of its own, whose Search is
# refused, and a restore in the environment sudo leaves (no runtime folder,
# another home), which is refused with the busy status.
two_tools_journey() {
  local before backup rc number2 second_win
  program_attachment
  # The second window opens before the update starts, and waits.
  number2=$out/display-2-number
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$number2" 2>"$out/xvfb-2.log" &
  xvfb2_pid=$!
  wait_for 60 "the second X server" grep -q '^[0-9][0-9]*$' "$number2"
  local display2=:$(cat "$number2")
  DISPLAY=$display2 XDG_STATE_HOME=$out/state-2 env "${attach[@]}" "$RAMSELQ_APP" \
    >"$out/second.stdout" 2>"$out/second.stderr" &
  second_pid=$!
  second_win=
  wait_for 60 "the second window" eval \
    'second_win=$(DISPLAY=$display2 xdotool search --onlyvisible --name "^$title\$" 2>/dev/null || true); [ -n "$second_win" ]'
  sleep 0.5

  before=$(jobs_done)
  press_update
  # The update saves the user's settings before its first write; from then
  # on it writes for seconds (the bootloader-updater, the restart, the
  # application).
  wait_for 30 "the update's settings backup" eval \
    'backup=$(ls "$XDG_STATE_HOME"/ramsel-q-update/backups/RQ2405000123/*.rqsettings 2>/dev/null | head -n1); [ -n "$backup" ]'

  DISPLAY=$display2 xdotool windowfocus --sync "$second_win"
  sleep 0.2
  DISPLAY=$display2 xdotool key space
  wait_for 30 "the second window's Search to end" grep -qF "$done_line" "$out/second.stderr"
  sleep 0.3
  import -display "$display2" -window "$second_win" "$out/$run-second-window.png"
  grep -qF -- "$busy" "$out/state-2/ramsel-q-update/ramsel-q-update-full.log" ||
    fail "the second window's Search was not refused (see $out/state-2)"

  # The restore as sudo would start it: no runtime folder, another home.
  rc=0
  mkdir -p "$out/other-home"
  env -u XDG_RUNTIME_DIR HOME="$out/other-home" "${attach[@]}" timeout 60 "$RAMSELQ_APP" --restore "$backup" --yes \
    </dev/null >"$out/restore.stdout" 2>"$out/restore.stderr" || rc=$?
  [ "$rc" = 5 ] || fail "the restore during the update ended with status $rc (see $out/restore.stderr)"
  grep -qxF "ramsel-q-update: $busy" "$out/restore.stderr" || fail "the restore said: $(cat "$out/restore.stderr")"
  ! grep -q 'Reading\|Writing' "$out/restore.stderr" || fail "the restore reached the adapter"

  # Both refusals must have come while the update was still writing.
  [ "$(jobs_done)" = "$before" ] || fail "the update ended before both other tools had been refused"
  wait_jobs $((before + 1)) 240
  screenshot updated
  DISPLAY=$display2 "$RAMSELQ_E2E_CLOSE" "$second_win"
  wait_for 30 "the second program to end" eval '! kill -0 "$second_pid" 2>/dev/null'
  second_pid=
  kill -TERM "$xvfb2_pid" 2>/dev/null || true
  xvfb2_pid=
  close_program
  # Not one exchange more than the update's own: the transcript is exactly
  # a full update's.
  check_transcript update-6
  check_state updated
  check_log 1 ':Update FW -- ended: done; adapter serial [^,]+, release V1\.19'
}

# Sourced (bench/update_bench.sh drives its own journey): the functions only.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

case $journey in
  update-fail)
    scenario=$out/adapter.conf
    { cat "$RAMSELQ_SCENARIOS/$adapter.conf"; echo 'fault.write_fail = 1000000'; } >"$scenario"
    ;;
  search-without-log)
    export XDG_STATE_HOME=$out/state-is-a-file
    echo 'not a directory' >"$XDG_STATE_HOME"
    ;;
  update-refused)
    # The launcher keeps a marker set explicitly: as if started for a real adapter.
    export RAMSELQ_SIMULATED_ADAPTER=0
    ;;
esac

trap stop_display EXIT
start_display
start_program
screenshot start
case $journey in
  search)
    search_journey
    close_program
    check_transcript search
    check_state searched
    check_log 1 ':Search -- started \(tool 3\.1\.19, firmware release V1\.19 \(test release: for the simulated adapter only\)\)'
    check_log 1 ':Search -- ended: Update FW offered; adapter serial RQ2405000123, release V1\.16, bootloader V2\.4'
    [ -f "${full_log%-full.log}.log" ] || fail "the short log was not opened"
    ;;
  search-without-log)
    search_journey
    close_program
    check_transcript search
    n=$(grep -c 'running without a support log' "$out/app-$run.stderr" || true)
    [ "$n" = 1 ] || fail "expected one line about the missing support log on stderr, found ${n:-none}"
    ;;
  update-fail)
    search_journey
    before=$(jobs_done)
    press_update
    wait_jobs $((before + 1)) 60
    screenshot failed
    close_program
    check_log 1 ':Update FW -- started: writing bootloader-updater and application of release V1\.19 \(test release: for the simulated adapter only\); adapter serial RQ2405000123'
    check_log 1 ':\*\*\*ERR\*\*\* Update FW -- ended: failed; adapter serial RQ2405000123'
    # What went wrong is there too, between the update's start and end.
    sed -n '/:Update FW -- started/,/Update FW -- ended/p' "$full_log" |
      grep -q -F '***ERR*** Error HID Write' || fail "the support log lacks the failed write ($full_log)"
    ;;
  update-refused)
    search_journey
    before=$(jobs_done)
    press_update
    wait_jobs $((before + 1)) 60
    screenshot refused
    close_program
    # Not a byte written: the wire holds the search alone, the adapter is as
    # the scenario made it, and no settings backup was taken.
    check_transcript search
    check_state searched
    [ ! -e "$XDG_STATE_HOME/ramsel-q-update/backups" ] || fail "a settings backup was taken"
    check_log 1 ':\*\*\*ERR\*\*\* Update FW -- refused: this build carries the test firmware release V1\.19, which is not for real adapters, and was not started for the simulated adapter \(RAMSELQ_SIMULATED_ADAPTER=1\); nothing was written'
    check_log 1 ':\*\*\*ERR\*\*\* Update FW -- ended: failed; adapter serial RQ2405000123'
    ;;
  downgrade-no)
    before=$(jobs_done)
    press_search
    answer_confirm No
    wait_jobs $((before + 1)) 60
    screenshot answered
    # Update FW stays disabled: the focus is on Search, which is pressed
    # again, and that shows as a second search on the wire.
    press_update
    answer_confirm No
    wait_jobs $((before + 2)) 60
    close_program
    check_transcript search-2
    check_state searched
    ;;
  update-6 | update-2)
    search_journey
    update_journey "$journey"
    ;;
  two-tools)
    search_journey
    two_tools_journey
    ;;
  downgrade-yes)
    before=$(jobs_done)
    press_search
    answer_confirm Yes
    wait_jobs $((before + 1)) 60
    screenshot answered
    update_journey update-2
    ;;
  damaged-record)
    before=$(jobs_done)
    press_search
    dismiss_message
    wait_jobs $((before + 1)) 60
    screenshot searched
    update_journey update-6
    ;;
  *)
    fail "unknown journey"
    ;;
esac
echo "journey $journey with adapter $adapter: passed (screenshots in $out)"
