#!/usr/bin/env bash
# The shipped program from a terminal with three adapters on USB (a repair
# shop's drawer: serials RQ2405000121 to RQ2405000123 at ports 1-1 to 1-3,
# each needing the whole update), with no display:
#   1. --list shows the three, one line each; --search lists them too and
#      says how to pick one;
#   2. --update --yes --serial RQ2405000122 on a pseudo-terminal whose TERM
#      is dumb (as Emacs and IDE consoles have): no escape sequence, a line
#      per step and per tenth of each image; exit 0;
#   3. --list: the adapter picked has the new release and bootloader, the
#      others what they had; --search --port 1-3 shows the third.
# OUT_DIR keeps each command's output (session.txt is the whole session as
# a user sees it) and the support log.
#
# Environment (set by tests/e2e.cmake): RAMSELQ_APP, RAMSELQ_E2E_TWO_ADAPTERS,
# RAMSELQ_SCENARIOS.
set -euo pipefail

out=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
scenario=$RAMSELQ_SCENARIOS/needs-full-update.conf
export XDG_STATE_HOME=$out/state
export XDG_RUNTIME_DIR=$out/run
export RAMSELQ_ADAPTER_COUNT=3
export RAMSELQ_TWO_ADAPTERS_PID_FILE=$out/host.pid
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
launcher=$here/run-with-two-adapters.sh
session=$out/session.txt
: >"$session"

status=0
fail() { echo "FAILED: $*" >&2; status=1; }

# The adapters live as long as one command: each command gets a bus of its
# own, whose adapters start as the scenario has them. So the whole session
# runs inside one launch: this script again, as "inside".
if [ "${1-}" != inside ] && [ "${2-}" != inside ]; then
  rc=0
  "$launcher" "$scenario" -- bash "$0" "$out" inside || rc=$?
  exit "$rc"
fi

# run NAME ARGS...: the program; its output in NAME.out and NAME.err, its
# exit status in rc.
run() {
  local name=$1
  shift
  rc=0
  "$RAMSELQ_APP" "$@" >"$out/$name.out" 2>"$out/$name.err" || rc=$?
  { echo "\$ ramsel-q-update $*"; cat "$out/$name.out" "$out/$name.err"; echo "[exit $rc]"; echo; } >>"$session"
}

# --- 1. three adapters ---------------------------------------------------------
run list-1 --list
[ "$rc" = 0 ] || fail "--list: exit $rc"
[ "$(wc -l <"$out/list-1.out")" = 3 ] || fail "--list: not three lines: $(cat "$out/list-1.out")"
for i in 1 2 3; do
  grep -qE "^RQ240500012$i +V1\.16 +V2\.4 +1-$i\$" "$out/list-1.out" || fail "--list lacks adapter $i: $(cat "$out/list-1.out")"
done
run search-several --search
[ "$rc" = 1 ] || fail "--search among three, none picked: exit $rc, not 1"
cmp -s "$out/list-1.out" "$out/search-several.out" || fail "--search among three does not list them"
grep -q 'pick one with --serial SERIAL' "$out/search-several.err" || fail "--search among three: no advice"

# --- 2. the one picked, on a dumb terminal -----------------------------------------
rc=0
TERM=dumb script -qefc "'$RAMSELQ_APP' --update --yes --serial RQ2405000122" "$out/update.tty" >/dev/null 2>&1 || rc=$?
{ echo "\$ TERM=dumb ramsel-q-update --update --yes --serial RQ2405000122    # on a terminal"
  tr -d '\r' <"$out/update.tty" | grep -v '^Script '; echo "[exit $rc]"; echo; } >>"$session"
[ "$rc" = 0 ] || fail "--update --serial: exit $rc: $(cat "$out/update.tty")"
! grep -q $'\x1b' "$out/update.tty" || fail "an escape sequence on a dumb terminal"
! tr -d '\r' <"$out/update.tty" | grep -q $'\r' || fail "a carriage return without its line end"
grep -qE '^\[[0-9]+:[0-9]{2}\] Writing the application 100%'$'\r''?$' "$out/update.tty" || fail "no share of the image"
grep -q '^Update Done: Finished' "$out/update.tty" || fail "not done"

# --- 3. only the one picked changed --------------------------------------------
run list-2 --list
grep -qE '^RQ2405000121 +V1\.16 +V2\.4 +1-1$' "$out/list-2.out" || fail "adapter 1 changed: $(cat "$out/list-2.out")"
grep -qE '^RQ2405000122 +V1\.19 +V2\.5 +1-2$' "$out/list-2.out" || fail "adapter 2 not updated: $(cat "$out/list-2.out")"
grep -qE '^RQ2405000123 +V1\.16 +V2\.4 +1-3$' "$out/list-2.out" || fail "adapter 3 changed: $(cat "$out/list-2.out")"
run search-port --search --port 1-3
[ "$rc" = 0 ] || fail "--search --port 1-3: exit $rc"
grep -qxF "Serial:     RQ2405000123" "$out/search-port.out" || fail "--search --port 1-3: $(cat "$out/search-port.out")"

cp "$XDG_STATE_HOME/ramsel-q-update/ramsel-q-update-full.log" "$out/support-full.log" 2>/dev/null || fail "no support log"
[ $status -eq 0 ] && echo "terminal with three adapters: passed (session in $session)"
exit $status
