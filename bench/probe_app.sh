#!/usr/bin/env bash
# The shipped program as the update benchmark runs it (journey.sh's
# RAMSELQ_APP): unchanged, with the interface probe preloaded after
# libumockdev-preload, its pid written to RAMSELQ_BENCH_PID_FILE, and each line
# it writes to stderr prefixed with the wall-clock time of its arrival and the
# program's CPU time so far (clock ticks), so that the end of a job
# ("MYFRAME: MyThread exited!") is timed to the line, not to a poll.
set -euo pipefail
pid=$$  # exec keeps it: this is the program's pid
echo "$pid" >"$RAMSELQ_BENCH_PID_FILE"

stamp() {
  local line stat
  while IFS= read -r line; do
    stat=(0 0 0 0 0 0 0 0 0 0 0 0 0 0 0)
    read -r -a stat <"/proc/$pid/stat" 2>/dev/null || true
    printf '%s %s %s\n' "$EPOCHREALTIME" "$((stat[13] + stat[14]))" "$line"
  done
}

exec env LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}$RAMSELQ_BENCH_PROBE" \
    RAMSELQ_UI_GAP_FILE="$RAMSELQ_BENCH_GAP_FILE" \
    "$RAMSELQ_BENCH_APP" "$@" 2> >(stamp >&2)
