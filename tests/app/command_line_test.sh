#!/usr/bin/env bash
# The shipped program's command line, run as a user runs it but with no
# display at all: --help (-h, wherever it stands), --version and
# --list-backups answer and end with 0 before the toolkit would need one; a
# --restore of a file that is no sound backup is refused with status 1
# before any USB; anything else is refused with status 2 and a short message
# on stderr; without arguments, one line says there is no display and names
# the terminal's commands (status 1). None of them may open the support log
# (its directory must not appear) or reach the toolkit.
#   command_line_test.sh PROGRAM VERSION
set -euo pipefail
program=$1 version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
state=$tmp/state

status=0
fail() { echo "FAILED: $*" >&2; status=1; }

# run ARGS...: the program in a bare environment; sets rc, out, err.
run() {
  rc=0
  # In the folder of the test's files, for a file named by a relative path.
  (cd "$tmp" && env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_STATE_HOME="$state" LC_ALL=C.UTF-8 \
    timeout 20 "$program" "$@") >"$tmp/out" 2>"$tmp/err" || rc=$?
  out=$(cat "$tmp/out") err=$(cat "$tmp/err")
}

# Arguments # exit status # stdout (extended regexes separated by ";", each must
# match a line) # stderr (the same; "-" for empty)
cases=(
  "--version#0#^ramsel-q-update ${version//./\\.}\$;^Adapter firmware release: V1\.19 \(test release: for the simulated adapter only\)\$#-"
  "--help#0#^Usage: ramsel-q-update \[--help \| --version \| --list-backups\]\$;^       ramsel-q-update --list \[--json\]\$;^       ramsel-q-update --search \[--serial SERIAL\] \[--port LOCATION\] \[--json\]\$;^       ramsel-q-update --update \[--yes\] \[--allow-older\] \[--reinstall\] \[--serial SERIAL\]\$;^       ramsel-q-update --restore FILE \[--force\] \[--yes\] \[--serial SERIAL\] \[--port LOCATION\]\$;^  --list ;^  --search ;^  --update ;^  --serial SERIAL ;^  --port LOCATION ;^  --allow-older ;^  --reinstall ;^  --json ;^  -h, --help ;^  --version ;^  --list-backups ;^  --restore FILE ;^  --force ;^  -y, --yes ;^                   1-4\.2\$;^    0  \"done\", \"found\": done;^    1  \"failed\", \"stopped\": failed;^       why on standard error\$;^    2  the command line;^    3  \"not found\": no adapter of this model found;^    4  \"refused\", \"declined\": nothing written;^       --yes, another;^    5  \"busy\": another Ramsel-Q tool;^  130  \"interrupted\": Ctrl-C;^system record\) to $state/ramsel-q-update/backups/<serial>/\$;^Support logs: $state/ramsel-q-update/\$;^Include them in a support request\. The manual: man ramsel-q-update\$#-"
  "-h#0#^Usage: ramsel-q-update #-"
  "--update --help#0#^Usage: ramsel-q-update #-"
  "--restore a --help#0#^Usage: ramsel-q-update #-"
  "--bogus -h#0#^Usage: ramsel-q-update #-"
  "--help --version#0#^Usage: ramsel-q-update #-"
  "--list-backups#0#-#^ramsel-q-update: no settings backups in $state/ramsel-q-update/backups\$"
  "--list-backups extra#2#-#unexpected argument 'extra'"
  "--restore#2#-#^ramsel-q-update: option '--restore' requires a backup file\$"
  "--restore=#2#-#option '--restore' requires a backup file"
  "--restore --yes#2#-#^ramsel-q-update: option '--restore' requires a backup file\$"
  "--restore a --restore b#2#-#option '--restore' given twice"
  "--restore a b#2#-#unexpected argument 'b'"
  "--restore=a b#2#-#unexpected argument 'b'"
  "--force#2#-#^ramsel-q-update: option '--force' needs --restore\$"
  "--yes --force#2#-#option '--yes' needs --restore or --update"
  "-y#2#-#option '-y' needs --restore or --update"
  "--json#2#-#^ramsel-q-update: option '--json' needs --list, --search or --update\$"
  "--search --yes#2#-#option '--yes' needs --restore or --update"
  "--search --allow-older#2#-#option '--allow-older' needs --update"
  "--update --reinstall --force#2#-#option '--force' needs --restore"
  "--restore a --json#2#-#option '--json' needs --list, --search or --update"
  "--list --serial RQ1#2#-#option '--serial' needs --search, --update or --restore"
  "--search --serial#2#-#option '--serial' requires a serial"
  "--search --serial=#2#-#option '--serial' requires a serial"
  "--list --serial=RQ1#2#-#^ramsel-q-update: option '--serial' needs --search, --update or --restore\$"
  "--search --serial RQ1 --serial=RQ2#2#-#option '--serial' given twice"
  "--search --serial-number RQ1#2#-#unrecognized option '--serial-number'"
  "--search --json=no#2#-#unrecognized option '--json=no'"
  "--search --serial --json#2#-#option '--serial' requires a serial"
  "--update --port#2#-#option '--port' requires a USB location"
  "--update --port=1-2;rm#2#-#'1-2;rm' is no USB location"
  "--search --update#2#-#options '--search' and '--update' exclude each other"
  "--update --restore a#2#-#options '--update' and '--restore' exclude each other"
  "--list --search#2#-#options '--list' and '--search' exclude each other"
  "--search --search#2#-#option '--search' given twice"
  "--search extra#2#-#unexpected argument 'extra'"
  "--search -- --json#2#-#unexpected argument '--json'"
  "--restore a --bogus#2#-#unrecognized option '--bogus'"
  "--restore $tmp/missing.rqsettings#1#-#^ramsel-q-update: cannot open $tmp/missing\.rqsettings: No such file or directory\$"
  "--restore=$tmp/missing.rqsettings#1#-#^ramsel-q-update: cannot open $tmp/missing\.rqsettings: No such file or directory\$"
  "--restore --yes $tmp/notes.txt#1#-#^ramsel-q-update: $tmp/notes\.txt: not a Ramsel-Q settings backup; nothing was written\$"
  "--restore $tmp/notes.txt --yes#1#-#^ramsel-q-update: $tmp/notes\.txt: not a Ramsel-Q settings backup; nothing was written\$"
  "--restore -y -- -odd.rqsettings#1#-#^ramsel-q-update: -odd\.rqsettings: not a Ramsel-Q settings backup; nothing was written\$"
  "--bogus#2#-#^ramsel-q-update: unrecognized option '--bogus'\$;^Try 'ramsel-q-update --help' for more information\.\$"
  "-V#2#-#unrecognized option '-V'"
  "--help=all#2#-#unrecognized option '--help=all'"
  "--version extra#2#-#^ramsel-q-update: unexpected argument 'extra'\$"
  "--version --list-backups#2#-#options '--version' and '--list-backups' exclude each other"
  "firmware.bin#2#-#unexpected argument 'firmware\.bin'"
  "--#2#-#^ramsel-q-update: no command given\$"
  "--display=:0#2#-#unrecognized option '--display=:0'"
  "#1#-#^ramsel-q-update: no display found \(neither DISPLAY nor WAYLAND_DISPLAY is set\), so the window cannot open; from a terminal, 'ramsel-q-update --search' shows the adapter and 'ramsel-q-update --update' updates it \(see --help\)\$"
)

check() {  # check WHAT EXPECTED TEXT
  local what=$1 expected=$2 text=$3 pattern
  if [ "$expected" = - ]; then
    [ -z "$text" ] || fail "$args: $what should be empty, is: $text"
    return
  fi
  IFS=';' read -r -a patterns <<<"$expected"
  for pattern in "${patterns[@]}"; do
    grep -Eq -- "$pattern" <<<"$text" || fail "$args: $what lacks /$pattern/: $text"
  done
}

echo 'not a backup' >"$tmp/notes.txt"
cp "$tmp/notes.txt" "$tmp/-odd.rqsettings"
for row in "${cases[@]}"; do
  IFS='#' read -r args want_rc want_out want_err <<<"$row"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  run $args
  [ "$rc" = "$want_rc" ] || fail "$args: exit status $rc, expected $want_rc (stderr: $err)"
  check stdout "$want_out" "$out"
  check stderr "$want_err" "$err"
  # A refusal is short: the complaint and where the help is.
  [ "$want_rc" != 2 ] || [ "$(grep -c . <<<"$err")" -le 2 ] || fail "$args: long complaint: $err"
done

# Without a display, as a user in an SSH session or a console starts it: the
# one line, the status, and no toolkit error.
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$tmp/run" XDG_STATE_HOME="$state" timeout 20 "$program" \
  >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "no display: exit status $rc, expected 1"
[ "$(wc -l <"$tmp/err")" = 1 ] && grep -q '^ramsel-q-update: no display found .*--search.*--update' "$tmp/err" ||
  fail "no display: not the one line: $(cat "$tmp/err")"
[ ! -s "$tmp/out" ] || fail "no display: standard output: $(cat "$tmp/out")"

# Output that cannot be written is a failure, not a shown version.
rc=0
env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_STATE_HOME="$state" "$program" --version >/dev/full 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "--version into a full device: exit status $rc, expected 1"
grep -q 'write error' "$tmp/err" || fail "--version into a full device: no write error on stderr: $(cat "$tmp/err")"

[ ! -e "$state" ] || fail "the command line alone opened the support log: $(find "$state")"
[ $status -eq 0 ] && echo "command line: ${#cases[@]} cases and a full device passed"
exit $status
