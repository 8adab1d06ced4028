#!/usr/bin/env bash
# Repeats the tests that threads and timing could make flaky while every core
# is kept busy, to show that they pass every time and not by luck:
#   scripts/stress-tests.sh [N]     (default N = 10)
# The ThreadSanitizer build's "threads" label and the plain build's "gui" and
# "update" labels, each test N times over (ctest --repeat until-fail:N), while
# stress-ng runs one busy worker per core. The two builds' stages run side by
# side, each loading the machine for the other as well. Builds as
# scripts/test.sh does (build-tsan, build); not part of scripts/test.sh. Each
# stage's output goes to build*/stress-<label>.log; a table of tests, runs,
# passes and time ends the output.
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

pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT
trap 'exit 130' INT TERM
stress-ng --cpu "$jobs" --cpu-method matrixprod --timeout 0 --quiet &
pids+=($!)

# stage <build dir> <label regex> <log>: ctest, timed; "<status> <seconds>" to <log>.status
stage() {
  local dir=$1 label=$2 log=$3 start status=0
  start=$(date +%s)
  # -noreset: see scripts/test.sh.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "$dir" -L "$label" -j "$jobs" --output-on-failure --repeat "until-fail:$n" \
    >"$log" 2>&1 || status=$?
  echo "$status $(($(date +%s) - start))" >"$log.status"
}

echo "== $n runs of each test, $jobs cores busy with stress-ng; logs: build-tsan/stress-threads.log, build/stress-gui-update.log =="
TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:second_deadlock_stack=1:halt_on_error=1" \
  stage "$root/build-tsan" '^threads$' "$root/build-tsan/stress-threads.log" &
tsan_stage=$!
stage "$root/build" '^(gui|update)$' "$root/build/stress-gui-update.log" &
plain_stage=$!
wait "$tsan_stage" "$plain_stage"

failed=0
echo "== summary =="
printf '%-16s %-14s %6s %6s  %-46s %7s\n' build labels tests runs result seconds
report() {  # report <name> <build dir> <label regex> <log>
  local name=$1 dir=$2 label=$3 log=$4 status seconds tests result
  read -r status seconds <"$log.status"
  tests=$(ctest --test-dir "$dir" -L "$label" -N | sed -n 's/^Total Tests: //p')
  result=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary")
  if [ "$status" -ne 0 ]; then
    failed=1
    grep -E '\*\*\*|Failed|Timeout' "$log" | tail -n 20 || true
  fi
  printf '%-16s %-14s %6s %6s  %-46s %7s\n' "$name" "$label" "$tests" "$((tests * n))" "$result" "$seconds"
}
report ThreadSanitizer "$root/build-tsan" '^threads$' "$root/build-tsan/stress-threads.log"
report plain "$root/build" '^(gui|update)$' "$root/build/stress-gui-update.log"
echo "(runs: each test $n times unless it failed earlier; a pass is a test that passed all $n)"
exit "$failed"
