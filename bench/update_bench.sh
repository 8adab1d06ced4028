#!/usr/bin/env bash
# update_bench.sh [BUILD_DIR] [RUNS]
# Times a Search and a full update (bootloader-updater, reboot, application:
# 6 steps) of the unchanged ramsel-q-update against the emulator process
# (scenario needs-full-update, USB full-speed latency, a fresh adapter state
# each run), driven through its window like the e2e journeys
# (tests/e2e/journey.sh). Prints per run and job: the wall time from the
# button press to the end of the job, the floor (mandated pauses and the
# modelled wire time of every report, from the emulator's transcript), their
# ratio, the program's CPU time and peak memory, and the longest stretch its
# interface thread went without dispatching events. Needs an X display; runs
# itself under xvfb-run when there is none.
# Build first: cmake --build BUILD_DIR --target ramsel-q-update
#   ramsel-q-emulator ramselq-e2e-adapter ramselq-e2e-close ramselq_ui_gap_probe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=$(cd "${1:-$src/build-bench}" && pwd)
runs=${2:-3}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$build" "$runs"
fi

adapter=needs-full-update
export RAMSELQ_APP=$here/probe_app.sh
export RAMSELQ_BENCH_APP=$build/app/ramsel-q-update
export RAMSELQ_BENCH_PROBE=$build/bench/libramselq_ui_gap_probe.so
export RAMSELQ_EMULATOR=$build/emulator/ramsel-q-emulator
export RAMSELQ_LAUNCHER=$build/run-with-emulator.sh
export RAMSELQ_E2E_ADAPTER=$build/tests/ramselq-e2e-adapter
export RAMSELQ_E2E_CLOSE=$build/tests/ramselq-e2e-close
export RAMSELQ_SCENARIOS=$src/emulator/scenarios
for f in "$RAMSELQ_BENCH_APP" "$RAMSELQ_BENCH_PROBE" "$RAMSELQ_EMULATOR" "$RAMSELQ_LAUNCHER" \
         "$RAMSELQ_E2E_ADAPTER" "$RAMSELQ_E2E_CLOSE"; do
  [ -e "$f" ] || { echo "update_bench: $f is missing; build it first (see the head of $0)" >&2; exit 2; }
done
absence_ms=$(sed -n 's/^absence_ms *= *\([0-9]*\).*/\1/p' "$RAMSELQ_SCENARIOS/$adapter.conf")
absence_ms=${absence_ms:-1000}
results=$build/bench/update-bench
mkdir -p "$results"
summary=$results/summary.txt
: >"$summary"

# journey.sh's presses end in "xdotool key space"; stamp them (wall clock
# before and after, and the program's CPU ticks before).
xdotool() {
  if [ "${1:-}" = key ] && [ "${2:-}" = space ]; then
    local stat
    read -r -a stat <"/proc/$(cat "$RAMSELQ_BENCH_PID_FILE")/stat"
    press_cpu+=("$((stat[13] + stat[14]))")
    press_before+=("$EPOCHREALTIME")
    command xdotool "$@"
    press_after+=("$EPOCHREALTIME")
  else
    command xdotool "$@"
  fi
}

one_run() {  # one_run N
  local out=$results/run-$1
  press_cpu=() press_before=() press_after=()
  # Defines the journey's functions and starts from an empty OUT_DIR, so the
  # adapter state is fresh.
  # shellcheck source=../tests/e2e/journey.sh
  source "$src/tests/e2e/journey.sh" update-6 "$adapter" "$out"
  export RAMSELQ_BENCH_PID_FILE=$out/app.pid RAMSELQ_BENCH_GAP_FILE=$out/probe.txt
  start_program
  sleep 0.5
  press_search
  wait_jobs 1 60
  sleep 1.5  # longer than the transcript's job split (0.8 s)
  press_update
  wait_jobs 2 240
  sleep 0.5
  close_program
  check_transcript update-6
  check_state updated
  report "$1" "$out"
}

report() {  # report N OUT_DIR
  local n=$1 out=$2
  awk -v absence_ms="$absence_ms" -f "$here/update_floor.awk" "$out/transcript-1.txt" >"$out/floor.txt"
  grep -F 'MYFRAME: MyThread exited!' "$out/app-1.stderr" | awk '{print $1, $2}' >"$out/ends.txt"
  printf '%s %s %s\n' "${press_before[0]}" "${press_after[0]}" "${press_cpu[0]}" >"$out/presses.txt"
  printf '%s %s %s\n' "${press_before[1]}" "${press_after[1]}" "${press_cpu[1]}" >>"$out/presses.txt"
  awk -v run="$n" -v hz="$(getconf CLK_TCK)" '
    FILENAME ~ /floor.txt$/ { v[$1, $2] = $3; next }
    FILENAME ~ /presses.txt$/ { ++p; before[p] = $1; after[p] = $2; cpu0[p] = $3; next }
    FILENAME ~ /ends.txt$/ { ++e; end_t[e] = $1; cpu1[e] = $2; next }
    FILENAME ~ /probe.txt$/ {
      if ($1 == "gap") { ++g; gs[g] = $2; ge[g] = $3 }
      else if ($1 == "thread") { ++th; tt[th] = $2 }
      else probe[$1] = $2
      next
    }
    function longest_gap(a, b,    i, s, x, best) {
      best = 0
      for (i = 1; i <= g; ++i) {
        s = (gs[i] > a) ? gs[i] : a; x = (ge[i] < b) ? ge[i] : b
        if (x - s > best) best = x - s
      }
      return best * 1000
    }
    END {
      if (p != 2 || e != 2) { print "update_bench: expected 2 presses and 2 job ends" > "/dev/stderr"; exit 1 }
      split("search update", job)
      for (k = 1; k <= 2; ++k) {
        j = job[k]
        # The job starts when the press creates the worker thread.
        start = 0
        for (i = 1; i <= th; ++i) if (tt[i] >= before[k] && tt[i] <= end_t[k]) { start = tt[i]; break }
        if (!start) { print "update_bench: no worker thread for the " j > "/dev/stderr"; exit 1 }
        wall = (end_t[k] - start) * 1000
        fl = v[j, "floor_ms"]
        cpu = (cpu1[k] - cpu0[k]) * 1000 / hz
        printf "%d %s %.1f %.1f %.4f %.1f %.1f %.1f %.1f %d %d %d %.1f\n", run, j, wall, fl, wall / fl,
               v[j, "span_ms"], cpu, 100 * cpu / wall, longest_gap(start, end_t[k]),
               v[j, "sets"], v[j, "gets"], v[j, "writes"], (start - after[k]) * 1000
      }
      printf "%d process %.3f %d %d %d\n", run, probe["cpu_s"], probe["maxrss_kib"], probe["off_main_thread"], probe["ticks"]
    }' "$out/floor.txt" "$out/presses.txt" "$out/ends.txt" "$out/probe.txt" >>"$summary"
}

for ((r = 1; r <= runs; r++)); do
  echo "run $r of $runs ..." >&2
  ( one_run "$r" ) || { echo "update_bench: run $r failed" >&2; exit 1; }
done

# The table, and each goal against the worst run.
awk -v runs="$runs" '
  $2 == "search" || $2 == "update" {
    printf "%-4s %-7s %9.1f %9.1f %7.4f %9.1f %7.1f %6.2f %7.1f %5d %5d %6d %7.1f\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13
    if ($5 > worst_ratio[$2]) worst_ratio[$2] = $5
    if ($8 > worst_cpu[$2]) worst_cpu[$2] = $8
    if ($2 == "update" && $9 > worst_gap) worst_gap = $9
  }
  $2 == "process" { proc[$1] = sprintf("run %s: process CPU %.3f s, peak RSS %.1f MiB, probe ticks %d (off the interface thread: %d)", $1, $3, $4 / 1024, $6, $5) }
  BEGIN {
    print "Search and 6-step update of ramsel-q-update, emulator needs-full-update, USB full-speed model"
    printf "%-4s %-7s %9s %9s %7s %9s %7s %6s %7s %5s %5s %6s %7s\n", "run", "job", "wall ms", "floor ms", "ratio", "wire ms", "cpu ms", "cpu %", "ui gap", "SET", "GET", "WRITE", "lag ms"
  }
  END {
    for (r = 1; r <= runs; ++r) print proc[r]
    print ""
    print "wall: worker thread created by the press -> its \"MyThread exited!\" line (both on the host clock)"
    print "floor: mandated pauses + 1 ms wire slot per report (from the transcript); wire: first -> last report (transcript)"
    print "ui gap: longest stretch (ms) without the interface thread dispatching (5 ms probe timer), during the job"
    print "lag: press (xdotool returned) -> worker thread created"
    print ""
    verdict("search wall/floor <= 1.02", worst_ratio["search"] <= 1.02, worst_ratio["search"])
    verdict("update wall/floor <= 1.02", worst_ratio["update"] <= 1.02, worst_ratio["update"])
    verdict("search CPU <= 5 % of wall", worst_cpu["search"] <= 5, worst_cpu["search"])
    verdict("update CPU <= 5 % of wall", worst_cpu["update"] <= 5, worst_cpu["update"])
    verdict("update ui gap <= 50 ms", worst_gap <= 50, worst_gap)
  }
  function verdict(goal, ok, worst) { printf "%-28s %s (worst run: %.4g)\n", goal, ok ? "PASS" : "FAIL", worst }
' "$summary"
echo "(per-run transcripts, stderr and probe output in $results)"
