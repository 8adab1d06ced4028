#!/usr/bin/env bash
# The shipped program's terminal in the user's language, against the
# emulator process:
#   1. under LANG=de_DE.UTF-8 and LANG=ja_JP.UTF-8 on a pseudo-terminal
#      (script(1)), --search and a refused --update speak German and
#      Japanese;
#   2. under the pseudo-language (LANGUAGE=qps), every line of --help, of a
#      refused command line, of --search and of --update --yes is marked: no
#      text a person reads escapes the catalogs;
#   3. --search --json and --update --yes --json print the same bytes in
#      every language (the backup file's name aside, which names the time).
# The locales are made into a folder of the test's own (localedef, LOCPATH):
# the system's stay as they are.
#   terminal_languages.sh OUT_DIR
# Environment (set by tests/language.cmake): RAMSELQ_APP, RAMSELQ_LAUNCHER,
# RAMSELQ_SCENARIOS.
set -euo pipefail

out=$1
rm -rf "$out"
mkdir -p "$out/locales"
export XDG_STATE_HOME=$out/state
export XDG_RUNTIME_DIR=$out/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY LANGUAGE LC_ALL LC_MESSAGES
export TERM=xterm
status=0
fail() { echo "FAILED: $*" >&2; status=1; }

for l in de_DE ja_JP; do
  localedef -i "$l" -f UTF-8 "$out/locales/$l.UTF-8" 2>"$out/localedef-$l.err" || true
  [ -d "$out/locales/$l.UTF-8" ] || { cat "$out/localedef-$l.err" >&2; fail "localedef made no $l.UTF-8"; exit 1; }
done
export LOCPATH=$out/locales

# run NAME SCENARIO LANGUAGE-ENV... -- ARGS...: the program against a fresh
# adapter of SCENARIO; NAME.out, NAME.err, rc.
run() {
  local name=$1 scenario=$2
  shift 2
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  rc=0
  env "${envs[@]}" "$RAMSELQ_LAUNCHER" "$RAMSELQ_SCENARIOS/$scenario.conf" --state "$out/$name.state" -- \
    "$RAMSELQ_APP" "$@" >"$out/$name.out" 2>"$out/$name.err" </dev/null || rc=$?
}
# on_tty NAME SCENARIO LANG ARGS...: the same on a pseudo-terminal; NAME.tty.
on_tty() {
  local name=$1 scenario=$2 lang=$3
  shift 3
  local cmd
  printf -v cmd '%q ' env LANG="$lang" "$RAMSELQ_LAUNCHER" "$RAMSELQ_SCENARIOS/$scenario.conf" \
    --state "$out/$name.state" -- "$RAMSELQ_APP" "$@"
  rc=0
  script -qefc "$cmd" "$out/$name.tty" </dev/null >/dev/null 2>&1 || rc=$?
  tr -d '\r' <"$out/$name.tty" >"$out/$name.txt"
}
has() {  # has FILE TEXT
  grep -qF -- "$2" "$1" || fail "$(basename "$1") lacks '$2': $(cat "$1")"
}

# --- 1. German and Japanese on a terminal ------------------------------------
on_tty de-search needs-full-update de_DE.UTF-8 --search
[ "$rc" = 0 ] || fail "German --search: exit $rc"
has "$out/de-search.txt" "Modell:     Torva Ramsel-Q"
has "$out/de-search.txt" "Update:     Bootloader-Updater und Anwendung (6 Schritte) auf Version V1.19"
on_tty de-refused up-to-date de_DE.UTF-8 --update --yes
[ "$rc" = 4 ] || fail "German --update of an adapter at this release: exit $rc"
has "$out/de-refused.txt" "der Adapter hat bereits Version V1.19: --reinstall angeben, um sie erneut zu schreiben; nichts wurde geschrieben"
on_tty ja-search needs-full-update ja_JP.UTF-8 --search
[ "$rc" = 0 ] || fail "Japanese --search: exit $rc"
has "$out/ja-search.txt" "モデル:     Torva Ramsel-Q"
has "$out/ja-search.txt" "更新:       ブートローダー更新プログラムとアプリケーション (6 ステップ) をリリース V1.19 へ"
on_tty ja-refused up-to-date ja_JP.UTF-8 --update --yes
[ "$rc" = 4 ] || fail "Japanese --update of an adapter at this release: exit $rc"
has "$out/ja-refused.txt" "アダプターにはすでにリリース V1.19 が入っています"

# --- 2. the pseudo-language: every line marked --------------------------------
pseudo=(LANG=C.UTF-8 LANGUAGE=qps)
marked() {  # marked FILE...: every non-empty line carries a marked text
  local f line
  for f in "$@"; do
    while IFS= read -r line; do
      [ -z "$line" ] && continue
      [[ $line == *"[["* ]] || fail "$(basename "$f"): a line without the catalogs: '$line'"
    done <"$f"
  done
}
env "${pseudo[@]}" "$RAMSELQ_APP" --help >"$out/qps-help.out" 2>&1 || fail "--help under qps: exit $?"
head -n1 "$out/qps-help.out" | grep -qF '[[Usage' || fail "--help is not from the catalogs: $(head -n2 "$out/qps-help.out")"
# Its texts are many (an option's, an exit status's, a system's own line):
# each line must come from one of them.
marked "$out/qps-help.out"
rc=0; env "${pseudo[@]}" "$RAMSELQ_APP" --search --bogus >"$out/qps-bogus.out" 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "a bogus option under qps: exit $rc"
marked "$out/qps-bogus.out"
run qps-search needs-full-update "${pseudo[@]}" -- --search
[ "$rc" = 0 ] || fail "--search under qps: exit $rc"
marked "$out/qps-search.out" "$out/qps-search.err"
run qps-update needs-app-update "${pseudo[@]}" -- --update --yes
[ "$rc" = 0 ] || fail "--update under qps: exit $rc: $(cat "$out/qps-update.err")"
marked "$out/qps-update.out" "$out/qps-update.err"

# --- 3. --json: the same bytes in every language -------------------------------
for l in C de_DE.UTF-8 ja_JP.UTF-8 qps; do
  envs=(LANG="$l")
  [ "$l" = qps ] && envs=("${pseudo[@]}")
  # An adapter at this release: the search has a status to say.
  run "json-search-$l" up-to-date "${envs[@]}" -- --search --json
  run "json-update-$l" needs-app-update "${envs[@]}" -- --update --yes --json
  sed -i 's|"backup_file": "[^"]*"|"backup_file": "..."|' "$out/json-update-$l.out"
  grep -qF '[[' "$out/json-search-$l.out" "$out/json-update-$l.out" && fail "--json under $l has translated text"
  for kind in search update; do
    cmp -s "$out/json-$kind-C.out" "$out/json-$kind-$l.out" ||
      fail "--$kind --json differs under $l: $(diff "$out/json-$kind-C.out" "$out/json-$kind-$l.out")"
  done
done
grep -qF '"result": "done"' "$out/json-update-C.out" || fail "--update --json did not update: $(cat "$out/json-update-C.out")"

[ $status -eq 0 ] && echo "terminal in German, Japanese and the pseudo-language; --json the same in each: passed"
exit $status
