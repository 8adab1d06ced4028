#!/usr/bin/env bash
# Repeats the tests that threads and timing could make flaky while every core
# is kept busy, to show that they pass every time and not by luck:
#   scripts/stress-tests.sh [N]     (default N = 10)
# The ThreadSanitizer build's "threads" label, then the plain build's "gui"
# and "update" labels, each N times over (ctest --repeat until-fail:N), while
# stress-ng runs one busy worker per core. Builds as scripts/test.sh does
# (build-tsan, build); not part of scripts/test.sh. Ends with a table: label,
# tests, runs, passes, time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-10}
[[ $n =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [N]" >&2; exit 2; }
jobs=$(nproc)

if ! command -v stress-ng >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends stress-ng >/dev/null
  else
    echo "stress-ng is missing: sudo apt-get install stress-ng" >&2
    exit 2
  fi
fi

build() {  # build <dir> <cmake args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
build "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DRAMSELQ_SANITIZE=thread
build "$root/build"

stress_pid=
stop_stress() { [ -z "$stress_pid" ] || kill -TERM "$stress_pid" 2>/dev/null || true; }
trap stop_stress EXIT
stress-ng --cpu "$jobs" --cpu-method matrixprod --timeout 0 --quiet &
stress_pid=$!

summary=()
failed=0
stage() {  # stage <name> <build dir> <label>; environment from the caller
  local name=$1 dir=$2 label=$3 log start took tests status=0
  log=$(mktemp)
  echo "== $name: label $label, $n times, under load =="
  start=$(date +%s)
  # -noreset: see scripts/test.sh.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "$dir" -L "^$label\$" -j "$jobs" --output-on-failure --repeat "until-fail:$n" \
    2>&1 | tee "$log" || status=$?
  took=$(($(date +%s) - start))
  tests=$(ctest --test-dir "$dir" -L "^$label\$" -N | sed -n 's/^Total Tests: //p')
  local result
  result=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary")
  [ "$status" -eq 0 ] || failed=1
  summary+=("$(printf '%-22s %-8s %5s tests x %3s  %-48s %5d s' "$name" "$label" "$tests" "$n" "$result" "$took")")
  rm -f "$log"
}

TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:second_deadlock_stack=1:halt_on_error=1" \
  stage ThreadSanitizer "$root/build-tsan" threads
stage plain "$root/build" gui
stage plain "$root/build" update

echo "== summary (each test repeated until it fails, at most $n times; $jobs cores busy with stress-ng) =="
printf '%s\n' "${summary[@]}"
exit "$failed"
