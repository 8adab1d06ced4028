#!/usr/bin/env bash
# The committed scenario files are exactly what the generator prints, so the
# adapters of the e2e runs and of `run.sh --simulated` are the ones checked.
set -euo pipefail
status=0
for name in needs-full-update needs-app-update newer-release; do
  if ! diff -u "$RAMSELQ_SCENARIOS/$name.conf" <("$RAMSELQ_E2E_ADAPTER" scenario "$name"); then
    echo "emulator/scenarios/$name.conf differs from the generator's output" >&2
    status=1
  fi
done
exit $status
