#!/usr/bin/env bash
# One language's catalog is valid and complete: msgfmt's checks (format
# directives matching the English ones, the header), every text of the
# template translated, none fuzzy, none left over from texts gone.
#   check_catalog.sh PO POT
set -euo pipefail
po=$1 pot=$2
status=0
fail() { echo "FAILED: $(basename "$po"): $*" >&2; status=1; }
stats=$(msgfmt --check --statistics -o /dev/null "$po" 2>&1) || fail "msgfmt --check: $stats"
echo "$(basename "$po"): $stats"
grep -Eq "untranslated|fuzzy" <<<"$stats" && fail "not complete: $stats"
# Every text of the template is in the catalog (msgcmp names each one missing).
out=$(msgcmp --use-untranslated "$po" "$pot" 2>&1) || fail "texts of the template missing: $out"
# No text the template no longer has: merged with it, nothing is left over.
left=$(msgmerge --quiet --no-fuzzy-matching "$po" "$pot" -o - | grep -c '^#~ msgid' || true)
[ "$left" = 0 ] || fail "$left texts the template no longer has"
exit $status
