#!/usr/bin/env bash
# Installs what is needed, builds the tool and starts it.
#
#   scripts/run.sh                    the adapter on USB; a simulated one when none is plugged in
#   scripts/run.sh --simulated        always the simulated adapter
#   scripts/run.sh --reset-simulated  the simulated adapter as new (its old firmware again)
#   scripts/run.sh [...] -- ARGS      the program with ARGS instead of its window, for
#                                     example: scripts/run.sh --simulated -- --search
#
# RAMSELQ_BUILD_DIR picks another build directory (default: build-run/). The
# program is built as users get it, without the test suite's hooks (the test
# command builds in build/ with them).
#
# The simulated adapter is the test emulator in a process of its own, holding
# an adapter that needs the whole update (bootloader V2.4, release V1.16, three
# lenses and expert settings stored). It keeps its memory in
# ${XDG_STATE_HOME:-~/.local/state}/ramsel-q-update/, beside the tool's support
# logs, so Search, Update FW and a later run show the whole journey. The tool itself is the same program in
# both cases: it sees the simulated adapter where the real one would be.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RAMSELQ_BUILD_DIR:-$root/build-run}

mode=auto
program_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --simulated) mode=simulated ;;
    --reset-simulated) mode=reset ;;
    --) shift; program_args=("$@"); break ;;
    -h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done

# The adapter is USB HID 1fc9:0083; the kernel names its HID device
# BUS:VENDOR:PRODUCT.N in upper-case hex.
real_adapter_attached() {
  local d
  for d in /sys/bus/hid/devices/*:1FC9:0083.*; do
    [ -e "$d" ] && return 0
  done
  for d in /sys/class/hidraw/hidraw*/device/uevent; do
    [ -e "$d" ] && grep -qi '^HID_ID=.*:00001FC9:00000083$' "$d" && return 0
  done
  return 1
}

if [ "$mode" = auto ]; then
  if real_adapter_attached; then
    mode=real
  else
    echo "run.sh: no Ramsel-Q adapter (1fc9:0083) is plugged in: starting with the simulated one" >&2
    mode=simulated
  fi
fi

"$root/scripts/install-deps.sh" --run
(cd "$root" && cmake --preset run -B "$build" >/dev/null)
targets=(ramsel-q-update)
[ "$mode" != real ] && targets+=(ramsel-q-emulator)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# The terminal's commands need no display.
if [ ${#program_args[@]} -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display: the tool is a desktop program; start it from a desktop session" \
       "(DISPLAY or WAYLAND_DISPLAY must be set)" >&2
  exit 1
fi

if [ "$mode" = real ]; then
  for node in /sys/class/hidraw/hidraw*; do
    grep -qi '^HID_ID=.*:00001FC9:00000083$' "$node/device/uevent" 2>/dev/null || continue
    dev=/dev/$(basename "$node")
    if [ ! -r "$dev" ] || [ ! -w "$dev" ]; then
      echo "run.sh: you may not open $dev: install the udev rule (see docs/user-guide.md," \
           "\"The udev rule\") and plug the adapter in again" >&2
    fi
  done
  # A build with the test release (the default) must not write it to this
  # adapter: never mark a run with a real adapter as simulated.
  exec env -u RAMSELQ_SIMULATED_ADAPTER "$build/app/ramsel-q-update" "${program_args[@]}"
fi

state_dir=${XDG_STATE_HOME:-$HOME/.local/state}/ramsel-q-update
state=$state_dir/simulated-adapter.state
mkdir -p -m 0700 "$state_dir"  # the tool uses it only while it is yours alone
if [ "$mode" = reset ]; then
  rm -f "$state" "$state_dir/simulated-adapter.transcript"
  echo "run.sh: the simulated adapter starts over" >&2
elif [ -e "$state" ]; then
  echo "run.sh: the simulated adapter as you left it ($state; --reset-simulated starts over)" >&2
fi
# The simulated adapter takes the test release this build carries.
RAMSELQ_SIMULATED_ADAPTER=1 exec "$build/run-with-emulator.sh" "$root/emulator/scenarios/needs-full-update.conf" \
  --state "$state" --transcript "$state_dir/simulated-adapter.transcript" \
  -- "$build/app/ramsel-q-update" "${program_args[@]}"
