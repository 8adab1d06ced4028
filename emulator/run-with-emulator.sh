#!/usr/bin/env bash
# Runs a command against an emulated adapter in a process of its own:
#   run-with-emulator.sh [SCENARIO|-] [emulator options...] -- COMMAND [ARGS...]
# SCENARIO is a scenario file (see emulator/README.md), "-" for the defaults.
# Emulator options (--state FILE, --transcript FILE) are passed on. The
# command's exit status is returned; the emulator is stopped afterwards.
#
# The command runs with RAMSELQ_SIMULATED_ADAPTER=1: it sees the emulated
# adapter only, so a build that carries a test firmware release may write it
# (see app/jobs/test_release_gate.h). A value the caller set explicitly (0 to see
# the gate refuse) is kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
emulator=${RAMSELQ_EMULATOR:-}
if [ -z "$emulator" ]; then
  for candidate in "$here/ramsel-q-emulator" "$here/emulator/ramsel-q-emulator"; do
    if [ -x "$candidate" ]; then emulator=$candidate; break; fi
  done
fi
[ -n "$emulator" ] || { echo "run-with-emulator: ramsel-q-emulator not found (set RAMSELQ_EMULATOR)" >&2; exit 2; }

[ $# -ge 1 ] || { echo "usage: $0 [SCENARIO|-] [--state F] [--transcript F] -- COMMAND..." >&2; exit 2; }
args=()
if [ "$1" != "--" ]; then
  if [ "$1" != "-" ]; then args+=(--scenario "$1"); fi
  shift
fi
while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
[ "${1:-}" = "--" ] || { echo "run-with-emulator: missing -- COMMAND" >&2; exit 2; }
shift
[ $# -ge 1 ] || { echo "run-with-emulator: missing COMMAND" >&2; exit 2; }

out=$(mktemp)
"$emulator" "${args[@]}" >"$out" &
emulator_pid=$!
stop() {
  kill -TERM "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  rm -f "$out"
}
trap stop EXIT

dir=
for _ in $(seq 1 200); do
  dir=$(sed -n 's/^UMOCKDEV_DIR=//p' "$out")
  [ -n "$dir" ] && break
  kill -0 "$emulator_pid" 2>/dev/null || { echo "run-with-emulator: emulator failed to start" >&2; exit 2; }
  sleep 0.05
done
[ -n "$dir" ] || { echo "run-with-emulator: emulator did not attach the adapter" >&2; exit 2; }

status=0
# The adapter's lock lives beside it, so that emulated adapters of runs side
# by side (all on port 1-1) do not meet; only builds with the test hooks read
# this, the program users get locks in the system's directory.
export RAMSELQ_TEST_LOCK_DIR=${RAMSELQ_TEST_LOCK_DIR:-$dir}
export RAMSELQ_SIMULATED_ADAPTER=${RAMSELQ_SIMULATED_ADAPTER-1}
UMOCKDEV_DIR=$dir LD_PRELOAD="libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}" "$@" || status=$?
exit "$status"
