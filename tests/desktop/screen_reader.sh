#!/usr/bin/env bash
# What a screen reader gets of the shipped program, through the
# accessibility bus (AT-SPI, at-spi2-core) on a session bus of the test's
# own: the names and roles of every control shown and no hidden one, the
# gauge's value as the update moves it, and an event for each change of the
# status line (tests/desktop/atspi_tree.py reads them). The trees and events
# stay in OUT_DIR.
#   screen_reader.sh OUT_DIR
# Environment: that of tests/e2e/journey.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1

if [ -z "${RAMSELQ_ON_SESSION_BUS:-}" ]; then
  rm -rf "$out"
  mkdir -p "$out"
  RAMSELQ_ON_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

# shellcheck source-path=SCRIPTDIR/../e2e source=journey.sh
source "$here/../e2e/journey.sh" screen-reader needs-full-update "$out"
unset NO_AT_BRIDGE  # the bridge is what is tested here
atspi=(/usr/bin/python3 "$here/atspi_tree.py")
trap stop_display EXIT
start_display

expect() {  # expect FILE WHAT LINE_REGEX
  grep -qE -- "$3" "$1" || fail "$2: nothing like /$3/ in $1"
}
refuse() {  # refuse FILE WHAT LINE_REGEX
  ! grep -qE -- "$3" "$1" || fail "$2: $(grep -E -- "$3" "$1" | head -n 1) in $1"
}
tree() {  # tree NAME: the window's tree now, into OUT_DIR/tree-NAME.txt
  "${atspi[@]}" tree "$title" >"$out/tree-$1.txt" || fail "no accessible tree of the window"
}
# Every state: the controls shown with their names and roles; the settings'
# hidden controls not at all; no line labels a button.
check_tree() {  # check_tree NAME
  local t=$out/tree-$1.txt
  expect "$t" "$1" "^      label 'Model(: Torva Ramsel-Q)?' \[showing"
  expect "$t" "$1" "^      label 'Version(: V[0-9.]+)?' \[showing"
  expect "$t" "$1" "^      label 'Serial ID(: RQ2405000123)?' \[showing"
  expect "$t" "$1" "^      status bar '[^']+' \[showing"
  expect "$t" "$1" "^      progress bar 'Update progress' \[showing.*value="
  expect "$t" "$1" "^      push button 'Search' \[showing focusable"
  expect "$t" "$1" "^      push button 'Update FW' \[showing focusable"
  refuse "$t" "$1" "check box|page tab|combo box|'Read'|'Write'|label for="
}

start_program
tree start
check_tree start
expect "$out/tree-start.txt" start "status bar 'No Device found'"

"${atspi[@]}" watch "$title" 40 >"$out/events.txt" &
watcher=$!
wait_for 20 "the event watch" grep -q watching "$out/events.txt"
press_search
wait_jobs 1 60
tree searched
check_tree searched
expect "$out/tree-searched.txt" searched "label 'Model: Torva Ramsel-Q'"
expect "$out/tree-searched.txt" searched "push button 'Update FW' \[showing focusable focused sensitive"

press_update
wait_for 60 "the restart's words" grep -qF "do not unplug it" "$out/events.txt"
tree updating
wait_jobs 2 240
tree "done"
check_tree "done"
kill -TERM "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
close_program
win=  # gone: nothing to take a picture of on a failure below

# The gauge moved between the start and the end, and ended full.
value=$(sed -n "s/.*progress bar 'Update progress' .* value=\([0-9.]*\)\/1.*/\1/p" "$out/tree-updating.txt")
[[ $value =~ ^0\.[0-9]+$ ]] ||
  fail "the gauge's value (${value:-none}) is not between empty and full during the update ($out/tree-updating.txt)"
expect "$out/tree-done.txt" "done" "progress bar 'Update progress' .* value=1/1"
expect "$out/tree-done.txt" "done" "status bar 'Update Done'"
expect "$out/tree-done.txt" "done" "push button 'Search' \[showing focusable focused sensitive"
# Each status change came as an event a reader speaks.
for said in "Searching Device...." "Saving the adapter's settings" "Restarting the adapter: do not unplug it" \
            "Update Done" "Finished"; do
  # (Python quotes a text with an apostrophe in double quotes.)
  grep -qF -e "status bar '$said'" -e "status bar \"$said\"" "$out/events.txt" ||
    fail "no event said \"$said\" (see $out/events.txt)"
done
echo "screen reader: passed (trees and events in $out)"
