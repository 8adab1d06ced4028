#!/usr/bin/env bash
# The Windows stage of the test command: the Windows build with its suites
# (scripts/build-windows.sh --tests), then, under Wine, every CTest test of
# the label windows: the adapter, record, firmware, log, backup, terminal and
# update-job suites against the in-process stand-in adapter (headless), the
# shipped terminal program with the real hidapi.dll through Wine's own HID
# stack to the Linux emulator, the shipped window program on an X server of
# its own through Search and Update FW, the console program's commands and
# statuses, the test release's gate, and the installer and the zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RAMSELQ_WINDOWS_BUILD_DIR:-$root/build-windows}
test_jobs=${RAMSELQ_TEST_JOBS:-$(nproc)}

bash "$root/scripts/build-windows.sh" --tests

# The chain through Wine's own HID stack talks to the emulator built for
# Linux (its hidraw node under umockdev): that one program, built here.
chain_build=$root/build-windows-chain
cmake -S "$root" -B "$chain_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$chain_build" -j "${RAMSELQ_JOBS:-$(nproc)}" --target ramsel-q-emulator

# What users get carries none of the test suite's hooks.
for program in "$build/dist/ramsel-q-update.exe" "$build/dist/ramsel-q-update.com"; do
  for hook in RAMSELQ_TEST_LOCK_DIR RAMSELQ_TEST_LAYOUT_REPORT 'off the interface thread'; do
    if grep -qaF "$hook" "$program"; then
      echo "test-windows: $program carries the test hook '$hook'" >&2
      exit 1
    fi
  done
done

xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir "$build" -L windows -j "$test_jobs" --output-on-failure
