#!/usr/bin/env bash
# run-with-emulator.sh's arguments, with two adapters of the scenario on the
# bus (ramselq-e2e-two-adapters, RAMSELQ_E2E_TWO_ADAPTERS), or
# $RAMSELQ_ADAPTER_COUNT of them with serials of their own; the emulator
# options are ignored. SIGUSR1 to the host (its pid in $RAMSELQ_TWO_ADAPTERS_PID_FILE)
# unplugs the second.
set -euo pipefail
scenario=$1
shift
while [ $# -gt 0 ] && [ "$1" != "--" ]; do shift; done
shift
out=$(mktemp)
"$RAMSELQ_E2E_TWO_ADAPTERS" "$scenario" ${RAMSELQ_ADAPTER_COUNT:+"$RAMSELQ_ADAPTER_COUNT"} >"$out" &
host=$!
echo "$host" >"$RAMSELQ_TWO_ADAPTERS_PID_FILE"
stop() {
  kill -TERM "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  rm -f "$out"
}
trap stop EXIT
dir=
for _ in $(seq 1 200); do
  dir=$(sed -n 's/^UMOCKDEV_DIR=//p' "$out")
  [ -n "$dir" ] && break
  kill -0 "$host" 2>/dev/null || { echo "run-with-two-adapters: the host failed to start" >&2; exit 2; }
  sleep 0.05
done
[ -n "$dir" ] || { echo "run-with-two-adapters: no testbed" >&2; exit 2; }
status=0
RAMSELQ_TEST_LOCK_DIR=$dir RAMSELQ_SIMULATED_ADAPTER=${RAMSELQ_SIMULATED_ADAPTER-1} UMOCKDEV_DIR=$dir \
  LD_PRELOAD="libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}" "$@" || status=$?
exit "$status"
