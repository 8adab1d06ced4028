#!/usr/bin/env bash
# The shipped Windows terminal program end to end, under Wine without a
# display, as a user meets it in a Command Prompt opened in the program's
# folder: each command typed into cmd.exe (Wine's), where "ramsel-q-update"
# picks ramsel-q-update.com before the window program, and
# "echo %ERRORLEVEL%" after it shows its exit status. The adapter is the
# stand-in hidapi.dll's (needs-full-update: bootloader V2.4, release V1.16).
#   windows_console.sh OUT_DIR WINE_PREFIX
#
#   ramsel-q-update --search --json   one JSON object: the adapter, and the
#                       6-step update to the tool's release offered; status 0
#   ramsel-q-update --update --yes    "Update Done", status 0; on the wire a
#                       full update's writes (record, updater, record,
#                       restart, record, application, record), and the
#                       adapter keeps the release and the user's records
#   ramsel-q-update --search          "Firmware is newest", status 0
# and, started without RAMSELQ_SIMULATED_ADAPTER against a fresh adapter:
#   ramsel-q-update --update --yes    the test release's gate: "Update Fail"
#                       with its reason, status 1; the adapter got not a
#                       single write (no output report, no EEPROM or flash
#                       write, no restart) and is as the scenario made it
#
# OUT_DIR keeps session.txt (the whole session as the Command Prompt shows
# it), the stand-in's transcripts and states, and wine.log.
# Environment (set by tests/e2e.cmake): RAMSELQ_WINDOWS_DIST (dist/),
# RAMSELQ_STANDIN_DLL, RAMSELQ_SCENARIOS, RAMSELQ_FIRMWARE_DIR, RAMSELQ_OBJDUMP.
set -euo pipefail
win_out=$(realpath -m "$1") prefix=$(realpath -m "$2")
win_src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=windows_common.sh
source "$win_src/tests/e2e/windows_common.sh"
unset DISPLAY WAYLAND_DISPLAY

rm -rf "$win_out"
mkdir -p "$win_out"
started=$EPOCHREALTIME
trap 'wine_end $?' EXIT
wine_begin "$prefix"
prog=$win_out/program
win_program "$RAMSELQ_WINDOWS_DIST" "$RAMSELQ_STANDIN_DLL" "$prog"
base=$RAMSELQ_SCENARIOS/needs-full-update.conf
session=$win_out/session.txt
: >"$session"

# typed NAME SCENARIO COMMAND: COMMAND typed at the prompt in the program's
# folder, then "echo %ERRORLEVEL%", in cmd.exe with the stand-in's adapter
# of SCENARIO. The session's part goes to OUT_DIR/NAME.txt and session.txt;
# sets "said" to what the command printed (standard output and error, as
# the prompt shows them) and "status" to the %ERRORLEVEL% shown.
typed() {
  local scenario=$2 command=$3 part=$win_out/$1.txt batch=$win_out/$1.bat
  printf '%s\r\necho %%ERRORLEVEL%%\r\n' "$command" >"$batch"
  (cd "$prog" && RAMSELQ_STANDIN_SCENARIO=$(win_path "$scenario") \
     "$win_wine_run" cmd /c "$(win_path "$batch")" 2>&1) | tr -d '\r' >"$part" || true
  cat "$part" >>"$session"
  # The prompt is the folder, ">", the command as cmd.exe echoes it.
  local prompt
  prompt=$(win_path "$prog")'>'
  grep -qxF "$prompt$command " "$part" || win_fail "cmd.exe did not run \"$command\" in the program's folder (see $part)"
  # What follows the command's prompt line up to the next prompt, without the
  # empty line cmd.exe puts before a prompt.
  # (awk -v would take the backslashes of the folder for escapes.)
  said=$(P=$prompt C="$command " awk '
    BEGIN { p = ENVIRON["P"]; c = ENVIRON["C"] }
    index($0, p) == 1 { on = (substr($0, length(p) + 1) == c); next }
    on { line[++n] = $0 }
    END { while (n > 0 && line[n] == "") --n; for (i = 1; i <= n; ++i) print line[i] }' "$part")
  status=$(P=$prompt awk 'index($0, ENVIRON["P"] "echo ") == 1 { getline; s = $0 } END { print s }' "$part")
  [[ $status =~ ^[0-9]+$ ]] || win_fail "no status shown after \"$command\" (see $part)"
}
expect_status() {  # expect_status WANT WHAT
  [ "$status" = "$1" ] || win_fail "$2 ended with status $status, expected $1 (see $session)"
}
expect_said() {  # expect_said LINE WHAT: LINE is one of the lines printed
  grep -qxF -- "$1" <<<"$said" || win_fail "$2 did not say \"$1\" (see $session)"
}

export RAMSELQ_SIMULATED_ADAPTER=1
scenario=$win_out/adapter.conf
win_scenario "$base" "$scenario" adapter.state transcript-search.txt

# --- the session against the simulated adapter ------------------------------------
typed search-json "$scenario" 'ramsel-q-update --search --json'
expect_status 0 "--search --json"
printf '%s\n' "$said" >"$win_out/search.json"
cmake -DJSON="$win_out/search.json" -P "$win_src/tests/e2e/windows_json_check.cmake" "-DEXPECT=found=ON;\
model=Torva Ramsel-Q;release=V1.16;serial=RQ2405000123;bootloader=V2.4;record_sound=ON;unfinished=OFF;\
result=found;update.offered=ON;update.steps=6;update.parts.0=bootloader-updater;update.parts.1=application;\
update.release=V1.19;update.adapter_newer=OFF;update.same_release=OFF" 2>&1 ||
  win_fail "--search --json printed no JSON of the adapter found (see $win_out/search.json)"
[ "$(win_writes "$win_out/transcript-search.txt")" = "" ] || win_fail "the search wrote to the adapter"
win_state_as_scenario "$base" "$win_out/adapter.state"
cp "$win_out/adapter.state" "$win_out/adapter-searched.state"

win_scenario "$base" "$scenario" adapter.state transcript-update.txt
typed update "$scenario" 'ramsel-q-update --update --yes'
expect_status 0 "--update --yes"
expect_said 'Update Done: Finished' "--update --yes"
for step in "Saving the adapter's settings" "Writing the bootloader updater 100%" "Restarting the adapter" \
            "Writing the application 100%" "Checking the lens table and expert settings"; do
  grep -qE "^\[[0-9]+:[0-9]{2}\] $step\$" <<<"$said" || win_fail "--update --yes did not show the step \"$step\""
done
# The settings backup it names is in the user's folder.
backup=$(sed -n 's/^Settings backup: //p' <<<"$said")
[[ $backup == *'\ramsel-q-update\backups\RQ2405000123\'*.rqsettings ]] || win_fail "no settings backup named: $said"
[ -s "$win_appdata/ramsel-q-update/backups/RQ2405000123/${backup##*\\}" ] || win_fail "the backup $backup is not there"
win_no_refusals "$win_out/transcript-update.txt"
writes=$(win_writes "$win_out/transcript-update.txt")
[ "$writes" = "E3968 F4 E3968 R E3968 F25 E3968" ] ||
  win_fail "the update's writes and restarts are \"$writes\", expected those of a full update"
win_state_updated "$base" "$win_out/adapter.state" "$RAMSELQ_FIRMWARE_DIR" RQ2405000123

win_scenario "$base" "$scenario" adapter.state transcript-search-2.txt
cp "$win_out/adapter.state" "$win_out/adapter-updated.state"
typed search-after "$scenario" 'ramsel-q-update --search'
expect_status 0 "--search after the update"
expect_said 'Release:    V1.19' "--search after the update"
expect_said 'Bootloader: V2.5' "--search after the update"
grep -q '^Status: *Firmware is newest' <<<"$said" || win_fail "--search after the update: $said"
[ "$(win_writes "$win_out/transcript-search-2.txt")" = "" ] || win_fail "the second search wrote to the adapter"
cmp -s "$win_out/adapter.state" "$win_out/adapter-updated.state" || win_fail "the second search changed the adapter"

# --- the test release's gate ------------------------------------------------------
# As if started for a real adapter: the marker is not in the environment.
unset RAMSELQ_SIMULATED_ADAPTER
gate=$win_out/gate.conf
backups=$win_appdata/ramsel-q-update/backups/RQ2405000123
backups_before=$(ls "$backups" | wc -l)
win_scenario "$base" "$gate" gate.state transcript-gate.txt
typed gate "$gate" 'ramsel-q-update --update --yes'
expect_status 4 "--update --yes without the simulated adapter's marker"
expect_said 'ramsel-q-update: This build carries a test firmware release, which is not for real adapters: nothing was written.' \
  "--update --yes without the simulated adapter's marker"
win_no_refusals "$win_out/transcript-gate.txt"
[ "$(win_writes "$win_out/transcript-gate.txt")" = "" ] || win_fail "the gate let writes through: $(win_writes "$win_out/transcript-gate.txt")"
[ "$(win_output_reports "$win_out/transcript-gate.txt")" = 0 ] || win_fail "the gate let output reports through"
win_state_as_scenario "$base" "$win_out/gate.state"
[ "$(ls "$backups" | wc -l)" = "$backups_before" ] || win_fail "the gate took a settings backup"

echo "windows console: passed in $(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s (session in $session)"
