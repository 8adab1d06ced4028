#!/usr/bin/env bash
# Installs what is needed, builds the tool and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target ramsel-q-update
exec "$root/build/app/ramsel-q-update"
