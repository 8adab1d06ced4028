#!/usr/bin/env bash
# The window as a user sees it, from the shipped program under Xvfb: at its
# start and after each long hint the window is at most 600 pixels wide and on
# the screen, and its status and hint lines show every word of their text
# inside the window (read from the program's layout report, the test hooks'
# RAMSELQ_TEST_LAYOUT_REPORT, and checked by ramselq-e2e-layout); after a
# short text the window is back to its height. Screenshots of every state a
# user meets stay in OUT_DIR (docs/ takes its pictures from there).
#   window_texts.sh OUT_DIR
# With RAMSELQ_DOCS_DIR set, the pictures of docs/ are copied there.
# Environment: that of journey.sh (tests/e2e.cmake), plus RAMSELQ_E2E_LAYOUT
# and RAMSELQ_E2E_TWO_ADAPTERS.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out_all=$1
max_width=600
screen_w=1280 screen_h=1024

# case | adapter scenario | added scenario line | launcher | steps to the long hint | the hint holds
cases=(
  "start|needs-full-update|||start|test release"
  "two-adapters|up-to-date||two|search|Unplug all adapters but the one to update"
  "will-not-open|needs-full-update|fault.open_fail = 1000000||search|would not open"
  "not-found-again|needs-full-update|fault.never_return_after_reboot = true||search update|not found again"
  "test-release-refused|needs-full-update||refused|search update|test firmware release"
)

# journey.sh's functions, with a journey of this test's own in OUT_DIR/<case>.
# shellcheck source=journey.sh
source "$here/journey.sh" texts needs-full-update "$out_all"
trap stop_display EXIT
start_display

# Search clicked where it sits, at the window's top right, as with a mouse.
click_search() {
  local geometry
  geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  focus_dialog
  xdotool mousemove --window "$win" $((${geometry%x*} - 57)) 32 click 1
}

report_fits() { "$RAMSELQ_E2E_LAYOUT" count "$RAMSELQ_TEST_LAYOUT_REPORT"; }

# Closes the window; the program must end on its own.
end_program() {
  "$RAMSELQ_E2E_CLOSE" "$win"
  wait_for 30 "the program to end" eval '! kill -0 "$app_pid" 2>/dev/null'
  wait "$app_pid" || fail "the program ended with status $? (see $out/app-$run.stderr)"
  app_pid=
}

check_whole() {  # check_whole WHAT EXPECTED_HINT_PART
  local seen
  seen=$("$RAMSELQ_E2E_LAYOUT" whole "$RAMSELQ_TEST_LAYOUT_REPORT" "$max_width" "$screen_w" "$screen_h") ||
    fail "$1: the window's lines are not all on screen (report $RAMSELQ_TEST_LAYOUT_REPORT)"
  grep -qF -- "$2" <<<"$seen" || fail "$1: the hint is not the expected one: $seen"
  # What the X server has, not only what the program says.
  local geometry
  geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  [ "${geometry%x*}" -le "$max_width" ] || fail "$1: the window is $geometry"
  echo "  $1: $seen (X: $geometry)"
}

launcher_default=$RAMSELQ_LAUNCHER
for row in "${cases[@]}"; do
  IFS='|' read -r name adapter extra launcher steps expected <<<"$row"
  out=$out_all/$name
  mkdir -p "$out"
  scenario=$out/adapter.conf
  { cat "$RAMSELQ_SCENARIOS/$adapter.conf"; [ -z "$extra" ] || echo "$extra"; } | grep -v '^state_file' >"$scenario"
  state=$out/adapter.state
  export RAMSELQ_TEST_LAYOUT_REPORT=$out/layout.jsonl
  rm -f "$RAMSELQ_TEST_LAYOUT_REPORT"
  RAMSELQ_LAUNCHER=$launcher_default
  unset RAMSELQ_SIMULATED_ADAPTER
  case $launcher in
    two)
      RAMSELQ_LAUNCHER=$here/run-with-two-adapters.sh
      export RAMSELQ_TWO_ADAPTERS_PID_FILE=$out/host.pid
      ;;
    refused) export RAMSELQ_SIMULATED_ADAPTER=0 ;;
  esac
  echo "case $name"
  start_program
  for step in $steps; do
    before=$(jobs_done)
    case $step in
      start) ;;
      search) press_search; wait_jobs $((before + 1)) 60 ;;
      update) press_update; wait_jobs $((before + 1)) 120 ;;
    esac
  done
  check_whole "$name" "$expected"
  screenshot long-hint
  from=$(report_fits)

  # A short text after the long one: a search again (with one adapter left).
  [ "$launcher" != two ] || kill -USR1 "$(cat "$RAMSELQ_TWO_ADAPTERS_PID_FILE")"
  before=$(jobs_done)
  click_search
  wait_jobs $((before + 1)) 60
  "$RAMSELQ_E2E_LAYOUT" height-back "$RAMSELQ_TEST_LAYOUT_REPORT" "$from" ||
    fail "$name: a short hint after the long one does not give the height back"
  screenshot after
  end_program
done

# Every other state a user meets: an update to its end.
name=update-done
out=$out_all/$name
mkdir -p "$out"
scenario=$RAMSELQ_SCENARIOS/needs-full-update.conf
state=$out/adapter.state
export RAMSELQ_TEST_LAYOUT_REPORT=$out/layout.jsonl
RAMSELQ_LAUNCHER=$launcher_default
unset RAMSELQ_SIMULATED_ADAPTER
echo "case $name"
start_program
before=$(jobs_done)
press_search
wait_jobs $((before + 1)) 60
screenshot searched
press_update
sleep 2  # halfway: the gauge moves while the images go out
screenshot updating
wait_jobs $((before + 2)) 240
check_whole "$name" ""
screenshot done
end_program
if [ -n "${RAMSELQ_DOCS_DIR:-}" ]; then
  # picture of docs/ | the screenshot it is
  pictures=(
    "screenshot-dialog.png|start/*-long-hint.png"
    "screenshot-search.png|update-done/*-searched.png"
    "screenshot-simulated-search.png|update-done/*-searched.png"
    "screenshot-updating.png|update-done/*-updating.png"
    "screenshot-simulated-update.png|update-done/*-done.png"
    "screenshot-test-release-refused.png|test-release-refused/*-long-hint.png"
    "screenshot-long-hint.png|not-found-again/*-long-hint.png"
  )
  for picture in "${pictures[@]}"; do
    # shellcheck disable=SC2086  # the pattern names one file
    cp $out_all/${picture#*|} "$RAMSELQ_DOCS_DIR/${picture%%|*}"
  done
fi
echo "window texts: passed (screenshots in $out_all)"
