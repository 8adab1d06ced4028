#!/usr/bin/env bash
# The shipped Windows terminal program through Wine's own HID stack, with
# the real hidapi.dll: no stand-in anywhere between the program and the
# adapter. Wine's hid.dll, hidclass.sys and winebus.sys (its hidraw
# backend) reach the Linux emulator's hidraw node through umockdev, which is
# preloaded into a Wine session of its own for each run of the emulator.
#   windows_hid_chain.sh OUT_DIR
#
# For each report descriptor (feature 20, the adapter's; feature 64):
#   ramsel-q-update --search --json   the adapter found, its report lengths
#   ramsel-q-update --update --yes    the 6-step update to "Update Done"; the
#                       adapter holds the release, the user's records unchanged
# and then the 2-step update, and an update cut off in the application image
# (the adapter leaves the bus) that the next --update completes.
#
# Only for this chain (never in what is shipped):
#   - a cfgmgr32.dll of the test tree beside the program (Wine 8's lacks what
#     hidapi 0.13's hid_init needs), loaded with WINEDLLOVERRIDES=cfgmgr32=n;
#   - winebus with its SDL bus off (without libSDL2 on the host it keeps the
#     udev bus from starting) and watching /dev for hidraw nodes instead of
#     udev's events, which umockdev's testbed does not pass to it;
#   - the scenario key feature_count_without_id = 1: Wine's hidraw backend
#     adds the report id to a feature get's count that hidraw has counted
#     already, so the node leaves it out, and Wine's count is Windows'.
# The Wine prefix is made once per run, in OUT_DIR, and goes after a pass.
#
# OUT_DIR keeps session.txt (each command and what it printed), the
# emulator's transcripts and states, and wine.log.
# Environment (set by tests/e2e.cmake): RAMSELQ_WINDOWS_DIST (dist/),
# RAMSELQ_TEST_CFGMGR32 (the test's cfgmgr32.dll), RAMSELQ_LINUX_EMULATOR
# (ramsel-q-emulator built for Linux), RAMSELQ_SCENARIOS, RAMSELQ_FIRMWARE_DIR.
set -euo pipefail
win_out=$(realpath -m "$1")
win_src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=windows_common.sh
source "$win_src/tests/e2e/windows_common.sh"
unset DISPLAY WAYLAND_DISPLAY

emulator=${RAMSELQ_LINUX_EMULATOR:?}
[ -x "$emulator" ] || win_fail "no Linux emulator $emulator (scripts/test-windows.sh builds it)"
[ -f "${RAMSELQ_TEST_CFGMGR32:?}" ] || win_fail "no test cfgmgr32.dll $RAMSELQ_TEST_CFGMGR32"
preload=libumockdev-preload.so.0

rm -rf "$win_out"
mkdir -p "$win_out"
started=$EPOCHREALTIME
session=$win_out/session.txt
: >"$session"
log=$win_out/wine.log

wine_prefix_use "$win_out/wine-prefix"
export WINEDEBUG=-all
export XDG_DATA_HOME=$win_out/xdg/data XDG_CONFIG_HOME=$win_out/xdg/config
export WINEDLLOVERRIDES="cfgmgr32=n;mscoree,mshtml="
export RAMSELQ_SIMULATED_ADAPTER=1
emulator_pid=
chain_end() {
  local status=$?
  [ -z "$emulator_pid" ] || kill "$emulator_pid" 2>/dev/null || true
  wine_prefix_end "$status"
}
trap chain_end EXIT

# The prefix, once: the Wine session that makes it has no adapter.
wineboot -i </dev/null >>"$log" 2>&1 || win_fail "wineboot failed (see $log)"
key='HKLM\System\CurrentControlSet\Services\winebus'
wine reg add "$key" /v 'Enable SDL' /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1 || win_fail "reg add failed"
wine reg add "$key" /v 'DisableUdevd' /t REG_DWORD /d 1 /f </dev/null >>"$log" 2>&1 || win_fail "reg add failed"
wineserver -k 2>/dev/null || true
wineserver -w

prog=$win_out/program
mkdir -p "$prog"
cp "$RAMSELQ_WINDOWS_DIST/ramsel-q-update.com" "$RAMSELQ_WINDOWS_DIST/hidapi.dll" "$RAMSELQ_TEST_CFGMGR32" "$prog/"

# chain NAME SCENARIO ARGS...: the emulator playing SCENARIO (its state in
# OUT_DIR/NAME.state unless the scenario names one), the program run with
# ARGS in a Wine session preloaded with the emulator's testbed, both ended
# after it. Sets "said" (standard output and error) and "status".
chain() {
  local name=$1 scenario=$2
  shift 2
  local out=$win_out/$name.emulator
  "$emulator" --scenario "$scenario" --transcript "$win_out/$name.transcript" >"$out" 2>"$out.err" &
  emulator_pid=$!
  local dir=
  for _ in $(seq 100); do
    dir=$(sed -n 's/^UMOCKDEV_DIR=//p' "$out")
    [ -n "$dir" ] && break
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$dir" ] || win_fail "the emulator did not start (see $out.err)"
  local t0=$EPOCHREALTIME
  # Into a file: the session's services keep the first program's output open.
  set +e
  (cd "$prog" && UMOCKDEV_DIR=$dir LD_PRELOAD=$preload wine ./ramsel-q-update.com "$@" </dev/null \
     >"$win_out/$name.out" 2>"$win_out/$name.err")
  status=$?
  set -e
  said=$(cat "$win_out/$name.out" "$win_out/$name.err" | tr -d '\r')
  took=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  kill "$emulator_pid"
  wait "$emulator_pid" || true
  emulator_pid=
  wineserver -k 2>/dev/null || true
  wineserver -w
  { echo "> ramsel-q-update $*    ($name, $took s)"; echo "$said"; echo "exit status $status"; echo; } >>"$session"
}
expect_status() {  # expect_status WANT WHAT
  [ "$status" = "$1" ] || win_fail "$2 ended with status $status, expected $1 (see $session)"
}
expect_said() {  # expect_said LINE WHAT
  grep -qxF -- "$1" <<<"$said" || win_fail "$2 did not say \"$1\" (see $session)"
}
# scenario NAME BASE [LINE...]: BASE for the chain, its state in NAME.state.
scenario() {
  local name=$1 base=$2
  shift 2
  win_scenario "$base" "$win_out/$name.conf" "$name.state" "$name.transcript" "feature_count_without_id = 1" "$@"
}

full=$RAMSELQ_SCENARIOS/needs-full-update.conf
app=$RAMSELQ_SCENARIOS/needs-app-update.conf
for feature in 20 64; do
  name=full-$feature
  scenario "$name" "$full" "feature_report_bytes = $feature"
  chain "$name-search" "$win_out/$name.conf" --search --json
  expect_status 0 "--search --json (feature $feature)"
  tr -d '\r' <"$win_out/$name-search.out" >"$win_out/$name-search.json"
  cmake -DJSON="$win_out/$name-search.json" -P "$win_src/tests/e2e/windows_json_check.cmake" \
    "-DEXPECT=found=ON;release=V1.16;serial=RQ2405000123;bootloader=V2.4;result=found;update.steps=6;\
reports.feature=$feature;reports.output=64;reports.input=64" >>"$log" 2>&1 ||
    win_fail "--search --json (feature $feature) did not find the adapter with its report lengths (see $session)"
  [ "$(win_writes "$win_out/$name-search.transcript")" = "" ] || win_fail "the search wrote to the adapter"

  chain "$name-update" "$win_out/$name.conf" --update --yes
  expect_status 0 "--update --yes (feature $feature)"
  expect_said 'Update Done: Finished' "--update --yes (feature $feature)"
  win_no_refusals "$win_out/$name-update.transcript"
  writes=$(win_writes "$win_out/$name-update.transcript")
  [ "$writes" = "E3968 F4 E3968 R E3968 F25 E3968" ] ||
    win_fail "the update's writes and restarts are \"$writes\", expected those of a full update (feature $feature)"
  win_state_updated "$full" "$win_out/$name.state" "$RAMSELQ_FIRMWARE_DIR" RQ2405000123
  # The update's time on the wire against its floor (bench/update_floor.awk):
  # its reports after those of the search and the presence check it begins with.
  search_reports=$(awk '$2 == "SET" || $2 == "GET" || $2 == "WRITE" { ++n } END { print n + 0 }' \
                     "$win_out/$name-search.transcript")
  awk -v absence_ms=1000 -v split_report=$((search_reports + 3)) -f "$win_src/bench/update_floor.awk" \
    "$win_out/$name-update.transcript" >"$win_out/$name-floor.txt"
  awk -v f="$feature" -v took="$took" '$1 == "update" { v[$2] = $3 }
    END { wall = v["last_s"] - v["first_s"]; floor = v["floor_ms"] / 1000
          printf "feature %s: the update %.3f s from its first report to its last, floor %.3f s, ratio %.3f; the command %s s\n",
                 f, wall, floor, wall / floor, took }' "$win_out/$name-floor.txt" | tee -a "$win_out/times.txt"
done

# The 2-step update, and one cut off in the application image: the adapter
# leaves the bus at an exchange in the middle of the image, and the next
# --update completes it.
scenario app "$app"
chain app-update "$win_out/app.conf" --update --yes
expect_status 0 "--update --yes (application only)"
expect_said 'Update Done: Finished' "--update --yes (application only)"
win_no_refusals "$win_out/app-update.transcript"
[ "$(win_writes "$win_out/app-update.transcript")" = "E3968 F25 E3968" ] ||
  win_fail "the 2-step update's writes are \"$(win_writes "$win_out/app-update.transcript")\""
win_state_updated "$app" "$win_out/app.state" "$RAMSELQ_FIRMWARE_DIR" RQ2405000123 application

scenario cut "$app" "fault.cut_before_exchange = 1500"
chain cut-update "$win_out/cut.conf" --update --yes
[ "$status" != 0 ] || win_fail "the update cut off in the application image ended with status 0"
grep -q '^Update Fail' <<<"$said" || win_fail "the cut update did not fail: $said"
scenario cut "$app"
chain cut-again "$win_out/cut.conf" --update --yes
expect_status 0 "--update --yes after the cut"
expect_said 'Update Done: Finished' "--update --yes after the cut"
win_no_refusals "$win_out/cut-again.transcript"
win_state_updated "$app" "$win_out/cut.state" "$RAMSELQ_FIRMWARE_DIR" RQ2405000123 application

echo "windows HID chain: passed in $(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s (session in $session)"
