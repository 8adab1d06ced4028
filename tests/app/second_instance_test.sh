#!/usr/bin/env bash
# A second start of the shipped program while one runs on the same display,
# for the same user: it opens no window of its own, says on stderr and in a
# message box that the tool is already running, and ends with status 0 once
# the box is answered; the first window stays the only one. Once the first
# has ended, the next start gets its window again. Runs on an X server of
# its own (Xvfb): on the display the other GUI tests share, a window they
# show can take the keyboard focus from the box between its focus and the
# key that answers it.
#   second_instance_test.sh PROGRAM CLOSE_HELPER
set -euo pipefail
program=$1 close_helper=$2
tmp=$(mktemp -d)
pids=()
xvfb=
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# -displayfd: a free display, named once it takes connections.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for ((i = 0; i < 600; i++)); do
  grep -q '^[0-9][0-9]*$' "$tmp/display" && break
  sleep 0.1
done
grep -q '^[0-9][0-9]*$' "$tmp/display" || { echo "FAILED: no X server ($(cat "$tmp/xvfb.log"))" >&2; exit 1; }
export DISPLAY=:$(cat "$tmp/display")
unset XAUTHORITY

title="Torva Ramsel-Q Firmware Update Tools V3.1.19"
already="Ramsel-Q Firmware Update is already running on this display: use its window."
mkdir -m 0700 "$tmp/run"

status=0
fail() { echo "FAILED: $*" >&2; status=1; }

# The sanitizer builds' settings go through to the program (without them
# LeakSanitizer's exit status would stand for the program's).
sanitizer_env=()
for var in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [ -n "${!var:-}" ] && sanitizer_env+=("$var=${!var}")
done

# start N: the program as the user starts it; its pid in pid_N.
start() {
  env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" \
    XDG_STATE_HOME="$tmp/state" LC_ALL=C.UTF-8 "${sanitizer_env[@]}" "$program" >"$tmp/out-$1" 2>"$tmp/err-$1" &
  printf -v "pid_$1" '%s' $!
  pids+=($!)
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND; the deadline only catches a hang.
wait_for() {
  local seconds=$1 what=$2 i
  shift 2
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out after ${seconds}s waiting for $what (stderr: $(cat "$tmp"/err-* 2>/dev/null | tr "\n" " "))"
  return 1
}

# The program's windows of that title.
windows() { xdotool search --all --onlyvisible --pid "$1" --name "^$title\$" 2>/dev/null || true; }
one_window() { [ "$(windows "$1" | grep -c .)" = 1 ]; }
box_of() { box=$(xdotool search --all --onlyvisible --pid "$1" --name "^Firmware Update\$" 2>/dev/null | head -n1); [ -n "$box" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }

start 1
wait_for 60 "the first window" one_window "$pid_1" || exit 1
first_window=$(windows "$pid_1")

start 2
if wait_for 60 "the second start's message box" box_of "$pid_2"; then
  grep -qxF "ramsel-q-update: $already" "$tmp/err-2" || fail "stderr of the second start: $(cat "$tmp/err-2")"
  [ -z "$(windows "$pid_2")" ] || fail "the second start opened a window \"$title\""
  xdotool windowfocus --sync "$box"
  sleep 0.2
  xdotool key Return
  if wait_for 60 "the second start to end" ended "$pid_2"; then
    rc=0
    wait "$pid_2" || rc=$?
    [ "$rc" = 0 ] || fail "the second start ended with status $rc"
  fi
fi
ended "$pid_1" && fail "the first program ended"
[ "$(windows "$pid_1")" = "$first_window" ] || fail "the first window is not the only one: $(windows "$pid_1" | tr '\n' ' ')"

# Closed the way a window manager closes it; the next start is a first one.
"$close_helper" "$first_window"
wait_for 20 "the first program to end" ended "$pid_1"
start 3
wait_for 60 "a window after the first has ended" one_window "$pid_3"
"$close_helper" "$(windows "$pid_3")"
wait_for 20 "the third program to end" ended "$pid_3"
grep -qF "already running" "$tmp/err-3" && fail "the third start thought another was running"

[ "$status" = 0 ] && echo "second instance: ok"
exit "$status"
