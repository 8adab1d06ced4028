#!/usr/bin/env bash
# terminal_update_bench.sh [BUILD_DIR] [RUNS]
# Times the full update (bootloader-updater, reboot, application: 6 steps) of
# the unchanged ramsel-q-update run from a terminal (--update, its question
# answered y 1.5 s after the program starts), against the emulator process
# (scenario needs-full-update, USB full-speed latency, a fresh adapter state
# each run), with no display. Prints per run: the wall time from the answer
# to the "Update Done" line, the floor (mandated pauses and the modelled wire
# time of every report, from the emulator's transcript, as update_bench.sh
# computes it), their ratio, the program's CPU time in the update and its
# share of the wall time, and the program's peak memory. The figures sit
# beside update_bench.sh's for Update FW in the window.
# Build first: cmake --build BUILD_DIR --target ramsel-q-update
#   ramsel-q-emulator ramselq_ui_gap_probe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=$(cd "${1:-$src/build-bench}" && pwd)
runs=${2:-3}
unset DISPLAY WAYLAND_DISPLAY

export RAMSELQ_BENCH_APP=$build/app/ramsel-q-update
export RAMSELQ_BENCH_PROBE=$build/bench/libramselq_ui_gap_probe.so
launcher=$build/run-with-emulator.sh
scenario=$src/emulator/scenarios/needs-full-update.conf
for f in "$RAMSELQ_BENCH_APP" "$RAMSELQ_BENCH_PROBE" "$build/emulator/ramsel-q-emulator" "$launcher"; do
  [ -e "$f" ] || { echo "terminal_update_bench: $f is missing; build it first (see the head of $0)" >&2; exit 2; }
done
absence_ms=$(sed -n 's/^absence_ms *= *\([0-9]*\).*/\1/p' "$scenario")
absence_ms=${absence_ms:-1000}
results=$build/bench/terminal-update-bench
mkdir -p "$results"
summary=$results/summary.txt
: >"$summary"

one_run() {  # one_run N
  local out=$results/run-$1
  rm -rf "$out"
  mkdir -p "$out/run"
  chmod 0700 "$out/run"
  export XDG_STATE_HOME=$out/state XDG_RUNTIME_DIR=$out/run
  export RAMSELQ_BENCH_PID_FILE=$out/app.pid RAMSELQ_BENCH_GAP_FILE=$out/probe.txt
  # probe_app.sh stamps each stderr line with the host clock and the
  # program's CPU ticks; the answer is stamped as it is written.
  { sleep 1.5; printf 'y\n'; echo "$EPOCHREALTIME" >"$out/answered.txt"; } |
    "$launcher" "$scenario" --state "$out/adapter.state" --transcript "$out/transcript.txt" \
      -- "$here/probe_app.sh" --update >"$out/stdout.txt" 2>"$out/stderr.txt"
  grep -q ' Update Done: Finished$' "$out/stderr.txt" || { echo "run $1: no \"Update Done\"" >&2; return 1; }
  awk -v absence_ms="$absence_ms" -f "$here/update_floor.awk" "$out/transcript.txt" >"$out/floor.txt"
  awk -v run="$1" -v hz="$(getconf CLK_TCK)" -v answered="$(cat "$out/answered.txt")" '
    FILENAME ~ /floor.txt$/ { v[$1, $2] = $3; next }
    FILENAME ~ /stderr.txt$/ {
      if (!first && $3 == "[0:00]") { first = 1; cpu0 = $2 }
      if ($3 == "Update" && $4 == "Done:") { end_t = $1; cpu1 = $2 }
      next
    }
    FILENAME ~ /probe.txt$/ { probe[$1] = $2; next }
    END {
      wall = (end_t - answered) * 1000
      fl = v["update", "floor_ms"]
      cpu = (cpu1 - cpu0) * 1000 / hz
      printf "%d %.1f %.1f %.4f %.1f %.1f %.2f %d %d %d %.1f\n", run, wall, fl, wall / fl, v["update", "span_ms"],
             cpu, 100 * cpu / wall, v["update", "sets"], v["update", "gets"], v["update", "writes"],
             probe["maxrss_kib"] / 1024
    }' "$out/floor.txt" "$out/stderr.txt" "$out/probe.txt" >>"$summary"
}

for ((r = 1; r <= runs; r++)); do
  echo "run $r of $runs ..." >&2
  ( one_run "$r" ) || { echo "terminal_update_bench: run $r failed" >&2; exit 1; }
done

awk '
  BEGIN {
    print "6-step update of ramsel-q-update --update (terminal), emulator needs-full-update, USB full-speed model"
    printf "%-4s %9s %9s %7s %9s %7s %6s %5s %5s %6s %8s\n", "run", "wall ms", "floor ms", "ratio", "wire ms",
           "cpu ms", "cpu %", "SET", "GET", "WRITE", "RSS MiB"
  }
  {
    printf "%-4s %9.1f %9.1f %7.4f %9.1f %7.1f %6.2f %5d %5d %6d %8.1f\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11
  }
  END {
    print ""
    print "wall: the answer written -> the \"Update Done\" line (both on the host clock)"
    print "floor: mandated pauses + 1 ms wire slot per report (from the transcript); wire: first -> last report"
    print "cpu: the program from its first step line to its \"Update Done\" line (10 ms resolution)"
  }' "$summary"
echo "(per-run transcripts and output in $results)"
