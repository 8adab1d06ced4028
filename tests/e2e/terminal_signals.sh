#!/usr/bin/env bash
# The shipped program's --update when its output goes away, end to end, with
# no display:
#   terminal_signals.sh OUT_DIR
# Against the emulator process holding an adapter that needs the whole update:
#   1. --update --yes 2>&1 | head -7: head leaves after the seventh line,
#      the step "Restarting the adapter" (after the backup's step, the
#      updater's and its four quarters); the next line, which comes only
#      once the adapter is back from its restart (it stays away 1 s in this
#      scenario), meets a closed pipe. The
#      program is not killed by SIGPIPE: the update stops before the
#      application image and the program ends 1.
#   2. SIGHUP (the terminal closed) in the middle of the application image,
#      on a pseudo-terminal: the same, stopped at the next sector.
#   3. SIGTERM and SIGHUP at the question: interrupted, nothing written.
# After 1 and 2: no death by a signal, a search names the update unfinished,
# the support log has the update's end line, and --update --yes completes it.
# OUT_DIR keeps each command's output, the adapter's state and the support log.
#
# Environment (set by tests/e2e.cmake): RAMSELQ_APP, RAMSELQ_LAUNCHER,
# RAMSELQ_SCENARIOS.
set -euo pipefail

out=$1
rm -rf "$out"
mkdir -p "$out"
scenario=$RAMSELQ_SCENARIOS/needs-full-update.conf
export XDG_STATE_HOME=$out/state
export XDG_RUNTIME_DIR=$out/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
# The terminal of script(1) redraws a line as a user's does (a CI run has no
# TERM of its own, and without one the progress goes a line at a time).
export TERM=xterm
full_log=$XDG_STATE_HOME/ramsel-q-update/ramsel-q-update-full.log

status=0
fail() { echo "FAILED: $*" >&2; status=1; }

# launch STATE ARGS...: ARGS run against the adapter in STATE.
launch() {
  local state=$1
  shift
  "$RAMSELQ_LAUNCHER" "$scenario" --state "$state" -- "$@"
}

# The program's process: the one whose environment carries this test's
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

# after_stop NAME STATE: what every stopped update must leave behind.
after_stop() {
  local name=$1 state=$2 rc=0
  launch "$state" "$RAMSELQ_APP" --search >"$out/$name-search.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "$name: --search after the stop: exit $rc"
  grep -qxF "Hint:       The last update did not finish: run 'ramsel-q-update --update' to complete it." \
    "$out/$name-search.out" ||
    fail "$name: the search does not name the update unfinished: $(cat "$out/$name-search.out")"
  [ "$(grep -c 'Update FW -- started' "$full_log")" = "$(grep -c 'Update FW -- ended' "$full_log")" ] ||
    fail "$name: an update without its end line in the support log"
  # grep reads all (no -q): leaving at the first match would close the pipe
  # on tail's next write, which pipefail counts as a failure.
  tail -n 40 "$full_log" | grep 'Update FW -- ended: failed' >/dev/null ||
    fail "$name: the stopped update did not end failed"
  rc=0
  launch "$state" "$RAMSELQ_APP" --update --yes >"$out/$name-completed.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "$name: the completing --update: exit $rc: $(cat "$out/$name-completed.out")"
  grep -qxF "Update Done: Finished" "$out/$name-completed.out" || fail "$name: not completed"
}

# --- 1. into a pipe that closes --------------------------------------------------
state=$out/piped.state
rc=0
# The program's own exit status, not head's.
launch "$state" bash -c '"$0" --update --yes 2>&1 | head -7 >"$1"; exit "${PIPESTATUS[0]}"' \
  "$RAMSELQ_APP" "$out/piped.out" || rc=$?
[ "$rc" = 1 ] || fail "--update | head -7: exit $rc, expected 1 (141: killed by SIGPIPE)"
[ "$(wc -l <"$out/piped.out")" = 7 ] || fail "head did not get its seven lines: $(cat "$out/piped.out")"
tail -n 1 "$out/piped.out" | grep -qE '^\[[0-9]+:[0-9]{2}\] Restarting the adapter$' ||
  fail "the seventh line is not the restart: $(cat "$out/piped.out")"
grep -q 'Update FW -- ended: failed' "$full_log" || fail "the piped update has no end line in the support log"
after_stop piped "$state"

# --- 2. SIGHUP in the application image -------------------------------------------
state=$out/hangup.state
cmd="'$RAMSELQ_LAUNCHER' '$scenario' --state '$state' -- '$RAMSELQ_APP' --update --yes"
script -qefc "$cmd" "$out/hangup.tty" >/dev/null 2>&1 &
script_pid=$!
hung_up=no
for _ in $(seq 1 600); do
  # About half of the image sent (10 of the bar's 24 marks).
  if grep -q 'Writing the application \[##########' "$out/hangup.tty" 2>/dev/null; then
    pid=$(program_pid) && kill -HUP "$pid" && hung_up=yes
    break
  fi
  sleep 0.05
done
rc=0
wait "$script_pid" || rc=$?
[ "$hung_up" = yes ] || fail "the update never reached the application image"
[ "$rc" = 1 ] || fail "the update hung up: exit $rc, expected 1 (129: killed by SIGHUP)"
tty_text=$(tr -d '\r' <"$out/hangup.tty")
grep -qF "The last update did not finish: run 'ramsel-q-update --update' to complete it." <<<"$tty_text" ||
  fail "no hint to complete the update: $tty_text"
after_stop hangup "$state"

# --- 3. SIGTERM and SIGHUP at the question -----------------------------------------
# Nothing has been written yet: the command ends interrupted (130), with the
# search's end line in the support log, and the adapter as it was.
for sig in TERM HUP; do
  state=$out/question-$sig.state
  cmd="'$RAMSELQ_LAUNCHER' '$scenario' --state '$state' -- '$RAMSELQ_APP' --update"
  # The question waits for an answer that never comes; script(1) reads its
  # input to the end, so the writer is ended once the program has.
  answer_after=60.$$
  sleep "$answer_after" | script -qefc "$cmd" "$out/question-$sig.tty" >/dev/null 2>&1 &
  script_pid=$!
  sent=no
  for _ in $(seq 1 600); do
    if grep -q '\[y/N\]' "$out/question-$sig.tty" 2>/dev/null; then
      pid=$(program_pid) && kill -"$sig" "$pid" && sent=yes
      while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
      break
    fi
    sleep 0.05
  done
  pkill -xf "sleep $answer_after" || true
  rc=0
  wait "$script_pid" || rc=$?
  [ "$sent" = yes ] || fail "SIG$sig: the question never came"
  [ "$rc" = 130 ] || fail "SIG$sig at the question: exit $rc, expected 130 (interrupted)"
  grep -qF 'interrupted; nothing was written' "$out/question-$sig.tty" || fail "SIG$sig: not said: $(cat "$out/question-$sig.tty")"
  [ "$(grep -c 'Search -- started' "$full_log")" = "$(grep -c 'Search -- ended' "$full_log")" ] ||
    fail "SIG$sig: a search without its end line in the support log"
  grep -q 'Update FW -- started' <(tail -n 5 "$full_log") && fail "SIG$sig: an update began"
done

cp "$full_log" "$out/support-full.log" 2>/dev/null || fail "no support log"
[ $status -eq 0 ] && echo "terminal signals: passed (output in $out)"
exit $status
