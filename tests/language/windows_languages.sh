#!/usr/bin/env bash
# The Windows terminal program under Wine speaks the user's display
# language (Wine takes it from LC_ALL) from the catalogs beside it in
# locale\, English where none fits, and --json is the same in every language.
#   windows_languages.sh DIST_DIR WINE_RUN OUT_DIR
set -euo pipefail
dist=$1 wine_run=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=../../scripts/wine-prefix.sh
source "$(dirname "$0")/../../scripts/wine-prefix.sh"
wine_prefix_use "$out/wineprefix"
trap 'wine_prefix_end $?' EXIT
unset DISPLAY WAYLAND_DISPLAY LANGUAGE LC_MESSAGES
status=0
fail() { echo "FAILED: $*" >&2; status=1; }
prog=$dist/ramsel-q-update.com
say() {  # say LOCALE ARGS...: the program's standard output in LOCALE.out (Windows' line ends made Unix')
  local l=$1
  shift
  LC_ALL=$l LANG=$l "$wine_run" "$prog" "$@" 2>"$out/$l.err" | tr -d '\r' >"$out/$l.out" ||
    fail "$l: $* ended with status $?"
}
check() {  # check LOCALE VERSION_LINE HELP_START
  say "$1" --version
  grep -qxF "$2" "$out/$1.out" || fail "$1: --version says $(cat "$out/$1.out")"
  say "$1" --help
  head -n 1 "$out/$1.out" | grep -qF "$3" || fail "$1: --help begins $(head -n 1 "$out/$1.out")"
}
check de_DE.UTF-8 "Firmware-Version für den Adapter: V1.19 (Testversion: nur für den simulierten Adapter)" "Aufruf: ramsel-q-update"
check ja_JP.UTF-8 "アダプター用ファームウェアのリリース: V1.19 (テストリリース: シミュレーション用アダプター専用)" "使い方: ramsel-q-update"
check zh_TW.UTF-8 "轉接環韌體版本：V1.19（測試版本：僅用於模擬轉接環）" "用法：ramsel-q-update"
check nl_NL.UTF-8 "Adapter firmware release: V1.19 (test release: for the simulated adapter only)" "Usage: ramsel-q-update"

# No adapter here: the JSON of a search that found none, byte for byte.
for l in en_US.UTF-8 de_DE.UTF-8 ja_JP.UTF-8; do
  LC_ALL=$l LANG=$l "$wine_run" "$prog" --search --json >"$out/json-$l.out" 2>/dev/null || true
  cmp -s "$out/json-en_US.UTF-8.out" "$out/json-$l.out" || fail "--search --json differs under $l"
done
grep -qF '"result": "not found"' "$out/json-en_US.UTF-8.out" || fail "--search --json: $(cat "$out/json-en_US.UTF-8.out")"

[ $status -eq 0 ] && echo "the Windows terminal in German, Japanese, Traditional Chinese and English; --json the same: passed"
exit $status
