#!/usr/bin/env bash
# windows_update_bench.sh BUILD_DIR [RUNS]
# Times the full update (bootloader-updater, reboot, application: 6 steps)
# of the shipped Windows terminal program under Wine: ramsel-q-update.com
# --update --yes, no display, against the emulator's stand-in hidapi.dll in
# place of the real one (scenario needs-full-update, USB full-speed latency,
# a fresh adapter state each run). Prints per run: the wall time from the
# update's first step line ("Saving the adapter's settings") to its
# "Update Done" line, both stamped on the host clock as the program writes
# them; the floor (mandated pauses and a 1 ms wire slot per report, from the
# stand-in's transcript, as bench/update_floor.awk computes it for
# bench/update_bench.sh) over the update's reports from the same point on;
# their ratio. The figures sit beside terminal_update_bench.sh's.
#
# --update --yes searches and updates without a pause between the two, so
# the transcript is split by counting: a --search against a fresh adapter
# tells how many reports the search takes; the update's two reports before
# its first step (the adapter's presence check) are left out as well.
# BUILD_DIR is a Windows cross build (cmake/mingw-w64-x86_64.cmake); build
# first: cmake --build BUILD_DIR --target windows-dist ramselq_hidapi_standin
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
win_src=$(cd "$here/.." && pwd)
build=$(cd "${1:?usage: windows_update_bench.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-3}
unset DISPLAY WAYLAND_DISPLAY

results=$build/bench/windows-update-bench
win_out=$results
# shellcheck source=../tests/e2e/windows_common.sh
source "$win_src/tests/e2e/windows_common.sh"
standin=$(ls "$build"/emulator/*hidapi*.dll 2>/dev/null | head -n1)
[ -n "$standin" ] || win_fail "no stand-in DLL in $build/emulator (target ramselq_hidapi_standin)"
scenario_base=$win_src/emulator/scenarios/needs-full-update.conf
grep -q '^latency *= *full-speed' "$scenario_base" || win_fail "$scenario_base does not model USB full speed"
absence_ms=$(sed -n 's/^absence_ms *= *\([0-9]*\).*/\1/p' "$scenario_base")
absence_ms=${absence_ms:-1000}

mkdir -p "$results"
rm -rf "$results"/run-* "$results/program" "$results/search"
summary=$results/summary.txt
: >"$summary"
trap 'wine_end $?' EXIT
wine_begin "$results/wineprefix"
prog=$results/program
win_program "$build/dist" "$standin" "$prog"
export RAMSELQ_SIMULATED_ADAPTER=1

reports() { awk '{ sub(/\r$/, "") } $2 == "SET" || $2 == "GET" || $2 == "WRITE" { ++n } END { print n + 0 }' "$1"; }
# The kind of report N of a transcript, and its command code for a SET.
report_kind() {
  awk -v want="$2" '{ sub(/\r$/, "") } $2 == "SET" || $2 == "GET" || $2 == "WRITE" {
    if (++n == want) { print $2 ($2 == "SET" ? " " $5 : ""); exit } }' "$1"
}
# Runs the terminal program with ARGS against a fresh adapter in DIR; its
# standard error is stamped line by line with the host clock.
run_program() {  # run_program DIR ARGS...
  local dir=$1
  shift
  mkdir -p "$dir"
  win_scenario "$scenario_base" "$dir/adapter.conf" adapter.state transcript.txt
  local status=0
  { (cd "$prog" && RAMSELQ_STANDIN_SCENARIO=$(win_path "$dir/adapter.conf") \
       exec "$win_wine_run" ./ramsel-q-update.com "$@" </dev/null 2>&1 >"$dir/stdout.txt") |
      while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "${line%$'\r'}"; done >"$dir/stderr.txt"
  } || status=$?
  [ "$status" = 0 ] || win_fail "ramsel-q-update.com $* ended with status $status (see $dir)"
  win_no_refusals "$dir/transcript.txt"
}

echo "counting the search's reports ..." >&2
run_program "$results/search" --search
search_reports=$(reports "$results/search/transcript.txt")
[ "$search_reports" -gt 0 ] || win_fail "the search sent no reports"

for ((r = 1; r <= runs; r++)); do
  echo "run $r of $runs ..." >&2
  dir=$results/run-$r
  run_program "$dir" --update --yes
  grep -q ' Update Done: Finished$' "$dir/stderr.txt" || win_fail "run $r: no \"Update Done\" (see $dir)"
  [ "$(win_writes "$dir/transcript.txt")" = "E3968 F4 E3968 R E3968 F25 E3968" ] || win_fail "run $r: not a full update"
  win_state_updated "$scenario_base" "$dir/adapter.state" "$win_src/firmware/bundle" RQ2405000123
  # The search as --search has it, then the presence check, then the first step.
  [ "$(report_kind "$dir/transcript.txt" $((search_reports + 1)))" = "SET 05" ] &&
    [ "$(report_kind "$dir/transcript.txt" $((search_reports + 2)))" = "GET" ] &&
    [ "$(report_kind "$dir/transcript.txt" $((search_reports + 3)))" = "SET 02" ] ||
    win_fail "run $r: the update does not start where the search's $search_reports reports end"
  awk -v absence_ms="$absence_ms" -v split_report=$((search_reports + 3)) -f "$here/update_floor.awk" \
    "$dir/transcript.txt" >"$dir/floor.txt"
  awk -v run="$r" '
    FILENAME ~ /floor.txt$/ { v[$1, $2] = $3; next }
    $2 == "[0:00]" && $3 == "Saving" && !start { start = $1 }
    $2 == "Update" && $3 == "Done:" { end_t = $1 }
    END {
      if (!start || !end_t) { print "no first step or no end line" > "/dev/stderr"; exit 1 }
      wall = (end_t - start) * 1000
      fl = v["update", "floor_ms"]
      printf "%d %.1f %.1f %.4f %.1f %d %d %d\n", run, wall, fl, wall / fl, v["update", "span_ms"],
             v["update", "sets"], v["update", "gets"], v["update", "writes"]
    }' "$dir/floor.txt" "$dir/stderr.txt" >>"$summary"
done

awk -v search="$search_reports" '
  BEGIN {
    print "6-step update of ramsel-q-update.com --update --yes under Wine, stand-in hidapi.dll, needs-full-update, USB full-speed model"
    printf "%-4s %9s %9s %7s %9s %5s %5s %6s\n", "run", "wall ms", "floor ms", "ratio", "wire ms", "SET", "GET", "WRITE"
  }
  { printf "%-4s %9.1f %9.1f %7.4f %9.1f %5d %5d %6d\n", $1, $2, $3, $4, $5, $6, $7, $8 }
  END {
    print ""
    print "wall: the first step line -> the \"Update Done\" line (both on the host clock)"
    printf "floor: mandated pauses + 1 ms wire slot per report from the first step on (the search'\''s %d reports and\n", search
    print "       the presence check before it left out); wire: first -> last of those reports (transcript)"
  }' "$summary"
echo "(per-run transcripts and output in $results)"
