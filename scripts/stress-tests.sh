#!/usr/bin/env bash
# Repeats the tests that threads and timing could make flaky while every core
# is kept busy, to show that they pass every time and not by luck:
#   scripts/stress-tests.sh [N [LABELS [TSAN_LABELS]]]
# (defaults: 10, gui|update, threads). The ThreadSanitizer build's
# TSAN_LABELS ("-": none) and the plain build's LABELS (alternations of
# CTest labels, e.g. "interrupt" for the interruption sweeps alone), each
# test N times over (ctest --repeat until-fail:N), while
# stress-ng runs one busy worker per core. The two builds' stages run side by
# side, each loading the machine for the other as well. Builds the presets
# tsan and default (build-tsan, build) as scripts/test.sh does; not part of
# scripts/test.sh. Each stage's output goes to build*/stress-*.log; a table
# of tests, runs, passes and time ends the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-10}
labels=${2:-gui|update} tsan_labels=${3:-threads}
[[ $n =~ ^[1-9][0-9]*$ ]] && [[ $labels =~ ^[a-z_]+(\|[a-z_]+)*$ ]] &&
  [[ $tsan_labels =~ ^(-|[a-z_]+(\|[a-z_]+)*)$ ]] ||
  { echo "usage: $0 [N [LABEL|LABEL... [LABEL|LABEL...|-]]]" >&2; exit 2; }
plain="^($labels)\$" tsan="^($tsan_labels)\$"
jobs=$(nproc)

if ! command -v stress-ng >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends stress-ng >/dev/null
  else
    echo "stress-ng is missing: sudo apt-get install stress-ng" >&2
    exit 2
  fi
fi

build() {  # build <preset> <dir>
  (cd "$root" && cmake --preset "$1" >/dev/null)
  cmake --build "$2" -j "$jobs"
}
[ "$tsan_labels" = - ] || build tsan "$root/build-tsan"
build default "$root/build"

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

echo "== $n runs of each test, $jobs cores busy with stress-ng; logs: build-tsan/stress-tsan.log, build/stress-plain.log =="
stages=()
if [ "$tsan_labels" != - ]; then
  TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:second_deadlock_stack=1:halt_on_error=1" \
    stage "$root/build-tsan" "$tsan" "$root/build-tsan/stress-tsan.log" &
  stages+=($!)
fi
stage "$root/build" "$plain" "$root/build/stress-plain.log" &
stages+=($!)
wait "${stages[@]}"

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
[ "$tsan_labels" = - ] || report ThreadSanitizer "$root/build-tsan" "$tsan" "$root/build-tsan/stress-tsan.log"
report plain "$root/build" "$plain" "$root/build/stress-plain.log"
echo "(runs: each test $n times unless it failed earlier; a pass is a test that passed all $n)"
exit "$failed"
