#!/usr/bin/env bash
# The shipped program from a terminal, end to end, with no display:
#   terminal_journey.sh OUT_DIR
# Against the emulator process holding an adapter that needs the whole update:
#   1. --search shows it and the six steps;
#   2. --update --yes on a pseudo-terminal (script(1)) draws its one-line bar,
#      and Ctrl-C's signal (SIGINT to the program) in the middle of the
#      application image stops it: exit 1, the hint to run --update again;
#   3. --search shows the unfinished update;
#   4. --update --yes into a pipe (one line per step) completes it: exit 0;
#   5. --search: the release is installed, and the support log has every
#      job's lines.
# OUT_DIR keeps each command's output (session.txt is the whole session as a
# user sees it), the adapter's state and the support log.
#
# Environment (set by tests/e2e.cmake): RAMSELQ_APP, RAMSELQ_LAUNCHER,
# RAMSELQ_SCENARIOS.
set -euo pipefail

out=$1
rm -rf "$out"
mkdir -p "$out"
state=$out/adapter.state
scenario=$RAMSELQ_SCENARIOS/needs-full-update.conf
export XDG_STATE_HOME=$out/state
export XDG_RUNTIME_DIR=$out/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
# The terminal of script(1) redraws a line as a user's does (a CI run has no
# TERM of its own, and without one the progress goes a line at a time).
export TERM=xterm
full_log=$XDG_STATE_HOME/ramsel-q-update/ramsel-q-update-full.log
session=$out/session.txt
: >"$session"

status=0
fail() { echo "FAILED: $*" >&2; status=1; }

# run NAME ARGS...: the program against the adapter in $state; its output in
# NAME.out and NAME.err, its exit status in rc.
run() {
  local name=$1
  shift
  rc=0
  "$RAMSELQ_LAUNCHER" "$scenario" --state "$state" -- "$RAMSELQ_APP" "$@" \
    >"$out/$name.out" 2>"$out/$name.err" || rc=$?
  { echo "\$ ramsel-q-update $*"; cat "$out/$name.out" "$out/$name.err"; echo "[exit $rc]"; echo; } >>"$session"
}

expect_line() {  # expect_line FILE LINE
  grep -qxF -- "$2" "$1" || fail "$(basename "$1") lacks the line '$2': $(cat "$1")"
}

# --- 1. search ---------------------------------------------------------------
run search-1 --search
[ "$rc" = 0 ] || fail "first --search: exit $rc"
expect_line "$out/search-1.out" "Model:      Torva Ramsel-Q"
expect_line "$out/search-1.out" "Release:    V1.16"
expect_line "$out/search-1.out" "Update:     bootloader-updater and application (6 steps) to release V1.19"

# --- 2. update on a terminal, stopped in the application image -----------------
# The program's process: the one whose environment carries this journey's
# state folder (other tests may run the program at the same time).
program_pid() {
  local p
  for p in $(pgrep -x ramsel-q-update || true); do
    # All of it read (no -q), so that tr never meets a closed pipe.
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -xF "XDG_STATE_HOME=$XDG_STATE_HOME" >/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}
cmd="'$RAMSELQ_LAUNCHER' '$scenario' --state '$state' -- '$RAMSELQ_APP' --update --yes"
script -qefc "$cmd" "$out/update-stopped.tty" >/dev/null 2>&1 &
script_pid=$!
stopped=no
for _ in $(seq 1 600); do
  # About half of the image sent (10 of the bar's 24 marks).
  if grep -q 'Writing the application \[##########' "$out/update-stopped.tty" 2>/dev/null; then
    pid=$(program_pid) && kill -INT "$pid" && stopped=yes
    break
  fi
  sleep 0.05
done
rc=0
wait "$script_pid" || rc=$?
[ "$stopped" = yes ] || fail "the update on the terminal never reached the application image"
[ "$rc" = 1 ] || fail "the stopped update: exit $rc, expected 1"
{ echo "\$ ramsel-q-update --update --yes        # on a terminal; Ctrl-C in the application image"
  # The redrawn line as a user saw it last before each new step.
  tr '\r' '\n' <"$out/update-stopped.tty" | sed 's/\x1b\[K//g' | grep -v '^$' | grep -v '^Script ' | awk '
    / \[[#.]+\] [0-9]+%/ { bar = $0; next }
    { if (bar != "") { print bar; bar = "" } print }
    END { if (bar != "") print bar }'
  echo "[exit $rc]"; echo; } >>"$session"
tty_text=$(tr -d '\r' <"$out/update-stopped.tty")
grep -q $'\x1b\[KWriting the application \[' <<<"$tty_text" || fail "no redrawn bar on the terminal"
grep -qF 'ramsel-q-update: stopping at the next safe point... (a second Ctrl-C ends the program at once)' \
  <<<"$tty_text" || fail "the stop was not acknowledged, or not what a second Ctrl-C does"
grep -qF "The last update did not finish: run 'ramsel-q-update --update' to complete it." <<<"$tty_text" ||
  fail "no hint to complete the stopped update: $tty_text"

# --- 3. the unfinished update is seen --------------------------------------------
run search-2 --search
[ "$rc" = 0 ] || fail "second --search: exit $rc"
expect_line "$out/search-2.out" "Hint:       The last update did not finish: run 'ramsel-q-update --update' to complete it."
expect_line "$out/search-2.out" "Update:     application (2 steps) to release V1.19"

# --- 4. completed into a pipe ---------------------------------------------------------
run update-completed --update --yes
[ "$rc" = 0 ] || fail "the completing update: exit $rc: $(cat "$out/update-completed.err")"
expect_line "$out/update-completed.err" "The last update did not finish: this update completes it."
grep -qE '^\[[0-9]+:[0-9]{2}\] Writing the application$' "$out/update-completed.err" ||
  fail "no plain step line in a pipe: $(cat "$out/update-completed.err")"
! grep -q $'\r' "$out/update-completed.err" || fail "a redraw in a pipe"
expect_line "$out/update-completed.err" "Update Done: Finished"

# --- 5. installed ---------------------------------------------------------------------
run search-3 --search --json
[ "$rc" = 0 ] || fail "third --search: exit $rc"
grep -qF '"status": "Firmware is newest: this release is installed (--update --reinstall writes it again)"' \
  "$out/search-3.out" ||
  fail "the release is not installed: $(cat "$out/search-3.out")"
grep -q '"same_release": true' "$out/search-3.out" || fail "same_release is not true"
cp "$full_log" "$out/support-full.log" 2>/dev/null || fail "no support log"
# Three searches and two updates of their own, each started and ended.
for job in Search "Update FW"; do
  want=$([ "$job" = Search ] && echo 5 || echo 2)  # each --update searches first
  [ "$(grep -c "$job -- started" "$full_log")" = "$want" ] || fail "$job: not $want start lines in the support log"
  [ "$(grep -c "$job -- ended" "$full_log")" = "$want" ] || fail "$job: not $want end lines in the support log"
done

[ $status -eq 0 ] && echo "terminal journey: passed (session in $session)"
exit $status
