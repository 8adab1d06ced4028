#!/usr/bin/env bash
# The shipped Windows program's window under Wine at the DPIs given (144 is
# 150 %: LogPixels of the Wine prefix), driven by keys alone:
#   Space (Search) -> Space (Update FW, which the search gave the focus) ->
#   Tab, Space (Search again: the update's end gave Search the focus, and Tab
#   goes round to it past the disabled Update FW); a newer adapter: Space ->
#   Return on the question (its default, No); an adapter that does not come
#   back after its restart: Space, Space, and the long hint.
# At each state, read from another Windows program as an accessibility tool
# reads it (ramselq-e2e-window-texts --layout): the window on the screen and
# at most 600 pixels wide at 96 DPI (scaled with the DPI), every static text
# as high as its words take wrapped at its width, every control inside the
# window, the gauge in view below the lines. Screenshots in OUT_DIR/dpi-<N>/.
#   windows_desktop.sh OUT_DIR WINE_PREFIX_BASE DPI...
# Environment: that of windows_journey.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desk_out=$(realpath -m "$1") desk_prefix=$(realpath -m "$2")
shift 2
dpis=("$@")
[ ${#dpis[@]} -gt 0 ] || { echo "usage: $0 OUT_DIR WINE_PREFIX_BASE DPI..." >&2; exit 2; }
# shellcheck source-path=SCRIPTDIR source=windows_journey.sh
source "$here/windows_journey.sh" "$desk_out/setup" "$desk_prefix-setup"

# check_layout NAME: the window's controls as placed now (OUT_DIR/<run>-NAME.layout).
check_layout() {
  local file=$out/$run-$1.layout problems
  "$win_wine_run" "$RAMSELQ_E2E_WINDOW_TEXTS" "$title" --layout >"$file" 2>>"$out/wine.log" ||
    fail "the window's controls could not be read (status $?)"
  problems=$(tr -d '\r' <"$file" | awk -F '\t' -v dpi="$dpi" '
    $1 == "window" {
      split($2, w, ","); split($3, c, ","); split($4, s, ",")
      cw = c[1]; ch = c[2]
      if (w[3] > int(600 * dpi / 96)) print "the window is " w[3] " pixels wide"
      if (w[1] < 0 || w[2] < 0 || w[1] + w[3] > s[1] || w[2] + w[4] > s[2]) print "the window runs past the screen: " $2
      if ($5 != dpi) print "the system DPI is " $5 ", not " dpi
      next
    }
    {
      split($4, r, ",")
      if (r[1] < 0 || r[2] < 0 || r[1] + r[3] > cw || r[2] + r[4] > ch) print $1 " \"" $3 "\" lies outside the window: " $4
      if ($1 == "Static" && $5 > r[4]) print "\"" $3 "\" needs " $5 " pixels of height, has " r[4]
      if ($1 == "Static" && r[2] + r[4] > lines_bottom) lines_bottom = r[2] + r[4]
      if ($1 == "msctls_progress32") {
        gauges++
        if (r[4] <= 0 || r[3] <= 0) print "the gauge has no size: " $4
        if (r[2] < lines_bottom) print "a line runs into the gauge: " $4
      }
    }
    END { if (gauges != 1) print "no gauge in view" }')
  [ -z "$problems" ] || fail "dpi $dpi, $1:"$'\n'"$problems"$'\n'"(see $file)"
  screenshot "$1"
  echo "  dpi $dpi, $1 ($(elapsed) s): $(head -n 1 "$file" | cut -f 2,3 | tr -d '\r')"
}

box=  # the question box, once it shows
for dpi in "${dpis[@]}"; do
  out=$desk_out/dpi-$dpi
  rm -rf "$out"
  mkdir -p "$out"
  run=0
  start_display
  wine_begin "$desk_prefix-$dpi"
  for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    "$win_wine_run" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >>"$out/wine.log" 2>&1 ||
      fail "LogPixels could not be set (see $out/wine.log)"
  done
  # The server reads the DPI as it starts.
  wineserver -k 2>/dev/null || true
  wineserver -p 2>>"$out/wine.log"
  full_log=$win_appdata/ramsel-q-update/ramsel-q-update-full.log
  prog=$out/program
  win_program "$RAMSELQ_WINDOWS_DIST" "$RAMSELQ_STANDIN_DLL" "$prog"
  export RAMSELQ_SIMULATED_ADAPTER=1
  echo "dpi $dpi"

  win_scenario "$RAMSELQ_SCENARIOS/needs-full-update.conf" "$out/update.conf" update.state transcript-1.txt
  start_program "$out/update.conf"
  check_layout start
  press_search
  wait_jobs 1 60
  check_layout searched
  xdotool key space
  wait_jobs 2 240
  expect_shown updated $'^Static\tenabled\tUpdate Done$' $'^Static\tenabled\tFinished$'
  check_layout updated
  xdotool key Tab
  sleep 0.2
  xdotool key space
  wait_jobs 3 60
  expect_shown searched-again $'^Static\tenabled\tFirmware is newest, Click \'Update\' to update again$'
  check_layout searched-again
  close_program

  win_scenario "$RAMSELQ_SCENARIOS/newer-release.conf" "$out/downgrade.conf" downgrade.state transcript-2.txt
  start_program "$out/downgrade.conf"
  press_search
  wait_for 30 "the question box \"Confirm\"" find_window Confirm box
  sleep 0.5
  xdotool windowfocus --sync "$box"
  xdotool key Return
  wait_jobs 1 60
  expect_shown answered $'^Button\tdisabled\tUpdate FW$'
  check_layout answered
  close_program
  [ "$(win_writes "$out/transcript-2.txt")" = "" ] || fail "Return on the question wrote to the adapter"

  win_scenario "$RAMSELQ_SCENARIOS/needs-full-update.conf" "$out/gone.conf" gone.state transcript-3.txt \
    'fault.never_return_after_reboot = true'
  start_program "$out/gone.conf"
  press_search
  wait_jobs 1 60
  xdotool key space
  wait_jobs 2 240
  expect_shown not-found-again $'^Static\tenabled\tUpdate Fail$' 'not found again after its restart'
  check_layout not-found-again
  close_program

  wine_end 0
  kill -TERM "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
if [ -n "${RAMSELQ_DOCS_DIR:-}" ] && [ -f "$desk_out/dpi-144/1-updated.png" ]; then
  cp "$desk_out/dpi-144/1-updated.png" "$RAMSELQ_DOCS_DIR/screenshot-windows-144dpi.png"
fi
echo "windows desktop at ${dpis[*]} DPI: passed (screenshots in $desk_out)"
