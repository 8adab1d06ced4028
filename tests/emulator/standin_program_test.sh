#!/usr/bin/env bash
# The shipped program, unchanged, with the stand-in HID library put in front
# of hidapi (its libhidapi.so by LD_PRELOAD, as its hidapi.dll takes the real
# one's place on Windows), against the adapter of a scenario file that
# RAMSELQ_STANDIN_SCENARIO names:
#   1. --search shows the adapter that needs the whole update;
#   2. --update --yes writes it, across the adapter's restarts;
#   3. --search, a run of its own, finds the release installed: the state
#      file carried the adapter from one run to the next;
#   and the transcript file holds the last run's exchanges.
#
#   standin_program_test.sh PROGRAM LIBRARY SCENARIOS OUT_DIR
set -euo pipefail

app=$1
library=$2
scenarios=$3
out=$4
rm -rf "$out"
mkdir -p "$out/locks"
scenario=$out/adapter.scenario
{
  cat "$scenarios/needs-full-update.conf"
  echo "absence_ms = 300"
  echo "state_file = adapter.state"
  echo "transcript_file = wire.txt"
} >"$scenario"
export XDG_STATE_HOME=$out/state
export XDG_RUNTIME_DIR=$out/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# The program's writers' lock, of this test's own (a build with the test hooks).
export RAMSELQ_TEST_LOCK_DIR=$out/locks
# The test release of the bundle may be written to an emulated adapter only.
export RAMSELQ_SIMULATED_ADAPTER=1
unset DISPLAY WAYLAND_DISPLAY

status=0
fail() { echo "FAILED: $*" >&2; status=1; }

run() {  # run NAME ARGS...: output in NAME.out and NAME.err, exit status in rc
  local name=$1
  shift
  rc=0
  RAMSELQ_STANDIN_SCENARIO=$scenario LD_PRELOAD=$library ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0 \
    "$app" "$@" >"$out/$name.out" 2>"$out/$name.err" || rc=$?
}

expect_line() {  # expect_line FILE LINE
  grep -qxF -- "$2" "$1" || fail "$(basename "$1") lacks the line '$2': $(cat "$1")"
}

run search-1 --search
[ "$rc" = 0 ] || fail "first --search: exit $rc: $(cat "$out/search-1.err")"
expect_line "$out/search-1.out" "Model:      Torva Ramsel-Q"
expect_line "$out/search-1.out" "Release:    V1.16"
expect_line "$out/search-1.out" "Update:     bootloader-updater and application (6 steps) to release V1.19"
[ -f "$out/adapter.state" ] || fail "no state file after the first run"

run update --update --yes
[ "$rc" = 0 ] || fail "--update: exit $rc: $(cat "$out/update.err")"
expect_line "$out/update.err" "Update Done: Finished"
# Each restart took the adapter off the bus, and it came back.
reboots=$(grep -cE ' REBOOT( |$)' "$out/wire.txt" || true)
plugs=$(grep -c ' PLUG ' "$out/wire.txt" || true)
[ "$reboots" -ge 1 ] && [ "$plugs" = $((reboots + 1)) ] ||
  fail "the update's transcript shows $reboots restarts and $plugs plugs"

run search-2 --search --json
[ "$rc" = 0 ] || fail "second --search: exit $rc"
grep -q '"same_release": true' "$out/search-2.out" || fail "the release is not installed: $(cat "$out/search-2.out")"
grep -q ' SET ' "$out/wire.txt" || fail "the transcript holds no exchange"

[ $status -eq 0 ] && echo "shipped program on the stand-in library: passed"
exit $status
