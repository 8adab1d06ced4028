#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: the
# AddressSanitizer+UndefinedBehaviorSanitizer build, the ThreadSanitizer
# build, the bounded fuzz runs, the Debian package (built, checked, installed
# and removed again: scripts/test-package.sh), the Windows build under Wine
# (scripts/test-windows.sh), and last the plain build, whose CTest summary
# ends the output (all but the interruption sweeps, which ran under the
# sanitizers). GUI tests run under Xvfb.
#
# The whole run takes about 6 GB of disk at its peak, most of it the Wine
# prefixes of the Windows suites running side by side. Where less than
# 20 GB is free when it starts, each stage's build goes once the stage has
# passed, which spares some 2 GB (RAMSELQ_PRUNE_BUILDS=1 always, 0 never):
# the next run builds those afresh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
# The tests spend most of their time waiting for the emulated adapter (its
# pauses, its restart), not computing: twice as many as there are
# processors keep them busy and halve the wall time (measured on two cores:
# the update label in 171 s with 2 at a time, 86 s with 4).
test_jobs=$((2 * jobs))

build() {  # build <preset> [--target T]: the build of CMakePresets.json's preset, in build-<preset>/ (build/ for default)
  local preset=$1; shift
  local target=()
  if [ "${1:-}" = --target ]; then target=(--target "$2"); shift 2; fi
  (cd "$root" && cmake --preset "$preset" >/dev/null)
  cmake --build "$(build_dir "$preset")" -j "$jobs" "${target[@]}"
}
build_dir() { [ "$1" = default ] && echo "$root/build" || echo "$root/build-$1"; }
free_gb() { df -Pk "$root" | awk 'NR == 2 { printf "%.1f", $4 / 1048576 }'; }
stage() { echo "== $1 == ($(free_gb) GB free)"; }
prune=${RAMSELQ_PRUNE_BUILDS:-auto}
if [ "$prune" = auto ]; then
  prune=$(awk -v f="$(free_gb)" 'BEGIN { print (f < 20) ? 1 : 0 }')
  [ "$prune" = 0 ] || echo "test.sh: $(free_gb) GB free: each stage's build goes once it has passed"
fi
passed() {  # passed <dir>...: a stage's builds, no longer needed
  [ "$prune" = 1 ] || return 0
  rm -rf "$@"
}
# An X server resets whenever its last client leaves and refuses connections
# while it does: a GUI test starting then fails at once. -noreset keeps it up.
# With the accessibility bus installed (the screen reader's tests need it)
# GTK connects to it at start; the sanitizer stages run without that bridge,
# whose D-Bus library is not built for them (ThreadSanitizer reports its
# lock order). The screen reader's own test turns it back on.
run_ctest() {  # run_ctest <dir> <ctest args...>
  local dir=$1; shift
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$dir" -j "$test_jobs" --output-on-failure "$@"
}

if [ "${RAMSELQ_QUICK:-0}" != 1 ]; then
  # The Windows build's libraries, cross-built from Debian's sources, take
  # the longest of all to build afresh; they build meanwhile, at the lowest
  # priority, in the time the Linux tests leave the processors idle
  # (waiting for the emulated adapter). The Windows stage waits for them.
  windows_deps_log=$root/build-windows-deps.log
  nice -n 19 bash "$root/scripts/build-windows-deps.sh" >"$windows_deps_log" 2>&1 &
  windows_deps=$!

  stage "AddressSanitizer + UndefinedBehaviorSanitizer"
  build asan
  NO_AT_BRIDGE=1 ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest "$root/build-asan"
  passed "$root/build-asan"

  stage ThreadSanitizer
  # Only what the label threads runs.
  build tsan --target ramselq_threads_tests
  NO_AT_BRIDGE=1 TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:second_deadlock_stack=1:halt_on_error=1" \
    run_ctest "$root/build-tsan" -L threads
  passed "$root/build-tsan"

  if [ -f "$root/tests/fuzz/CMakeLists.txt" ]; then
    stage "Fuzzing (bounded)"
    build fuzz --target ramselq_fuzzers
    for f in "$root"/build-fuzz/tests/fuzz/fuzz_*; do
      [ -x "$f" ] || continue
      echo "-- $(basename "$f")"
      "$f" -max_total_time="${RAMSELQ_FUZZ_SECONDS:-20}" -print_final_stats=1 2>&1 | tail -n 3
    done
    passed "$root/build-fuzz"
  fi

  stage "Debian package"
  bash "$root/scripts/test-package.sh"

  stage "Windows (cross-built, under Wine)"
  if ! wait "$windows_deps"; then
    tail -n 30 "$windows_deps_log" >&2
    echo "test.sh: the Windows libraries did not build (see $windows_deps_log)" >&2
    exit 1
  fi
  RAMSELQ_TEST_JOBS=$test_jobs bash "$root/scripts/test-windows.sh"
  passed "${RAMSELQ_WINDOWS_BUILD_DIR:-$root/build-windows}" "$root/build-windows-chain"
fi

stage Tests
build default
# The interruption sweeps (label interrupt: a cut at every exchange, from
# every start, a third of the whole run) have run under the sanitizers above;
# here they would only run again, so the whole command stays within an hour.
# RAMSELQ_QUICK=1 runs them here, as it runs nothing above.
plain_args=()
[ "${RAMSELQ_QUICK:-0}" != 1 ] && plain_args=(-LE interrupt)
run_ctest "$root/build" "${plain_args[@]}"
