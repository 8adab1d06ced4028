#!/usr/bin/env bash
# The committed scenario files are exactly what the generator prints, so the
# adapters of the e2e runs and of `run.sh --simulated` are the ones checked.
set -euo pipefail
status=0
for name in $("$RAMSELQ_E2E_ADAPTER" list); do
  if ! diff -u "$RAMSELQ_SCENARIOS/$name.conf" <("$RAMSELQ_E2E_ADAPTER" scenario "$name"); then
    echo "emulator/scenarios/$name.conf differs from the generator's output" >&2
    status=1
  fi
done
# and no scenario file is left over from an adapter the generator dropped
for f in "$RAMSELQ_SCENARIOS"/*.conf; do
  "$RAMSELQ_E2E_ADAPTER" list | grep -qx "$(basename "$f" .conf)" || { echo "$f: no such adapter in the generator" >&2; status=1; }
done
exit $status
