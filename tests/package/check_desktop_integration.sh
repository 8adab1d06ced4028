#!/usr/bin/env bash
# What the desktop, the software centre and man read from an installed tree
# (a DESTDIR staging of `cmake --install`, or an unpacked .deb) passes their
# own checkers, and the pieces name each other: the AppStream entry launches
# the menu entry and the program, and its modalias is the device the udev rule
# opens (lintian's own modalias check does not look in /usr/lib/udev).
#   check_desktop_integration.sh ROOT
set -euo pipefail
root=$1

status=0
fail() { echo "FAILED: $*" >&2; status=1; }
for tool in appstreamcli:appstream desktop-file-validate:desktop-file-utils man:man-db; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "FAILED: ${tool%%:*} is not installed (package ${tool#*:}; scripts/install-deps.sh)" >&2; exit 1; }
done

shopt -s nullglob
metainfos=("$root"/usr/share/metainfo/*.metainfo.xml)
manpages=("$root"/usr/share/man/man1/ramsel-q-update.1*)
desktop=$root/usr/share/applications/ramsel-q-update.desktop
rule=$root/usr/lib/udev/rules.d/60-ramsel-q.rules
[ ${#metainfos[@]} -eq 1 ] || fail "expected one AppStream metainfo file, found ${#metainfos[@]}"
[ ${#manpages[@]} -eq 1 ] || fail "expected the manual page ramsel-q-update(1) once, found ${#manpages[@]}"
[ -f "$desktop" ] || fail "no menu entry ${desktop#"$root"}"
[ -f "$rule" ] || fail "no udev rule ${rule#"$root"}"
[ $status -eq 0 ] || exit $status
metainfo=${metainfos[0]} manpage=${manpages[0]}

# --- the checkers -------------------------------------------------------------------
out=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
# Hints are advice; errors and warnings fail.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
grep -E -q '(error|warning):' <<<"$out" && fail "desktop-file-validate: $out"
# As lintian renders a manual page: any warning of groff or man fails.
out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null) ||
  fail "man could not render ${manpage#"$root"}: $out"
[ -z "$out" ] && [ $status -eq 0 ] || fail "man warns about ${manpage#"$root"}: $out"

# --- the pieces name each other -----------------------------------------------------------
field() { sed -n "s|.*<$1[^>]*>\\([^<]*\\)</$1>.*|\\1|p" "$metainfo"; }
id=$(field id)
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "metainfo file $(basename "$metainfo") is not named after its id $id"
[ "$(field launchable)" = "$(basename "$desktop")" ] || fail "metainfo launches '$(field launchable)', not $(basename "$desktop")"
binary=$(field binary)
[ -x "$root/usr/bin/$binary" ] || fail "metainfo provides binary '$binary', not in /usr/bin"
grep -qx "Exec=$binary" "$desktop" || fail "the menu entry does not start '$binary'"

vendor=$(sed -n 's/.*ATTRS{idVendor}=="\([0-9a-fA-F]\{4\}\)".*/\1/p' "$rule")
product=$(sed -n 's/.*ATTRS{idProduct}=="\([0-9a-fA-F]\{4\}\)".*/\1/p' "$rule")
want="usb:v${vendor^^}p${product^^}d*"
[ -n "$vendor" ] && [ -n "$product" ] || fail "no vendor and product ids in ${rule#"$root"}"
[ "$(field modalias)" = "$want" ] || fail "metainfo modalias '$(field modalias)', the udev rule's device is $want"

[ $status -eq 0 ] && echo "desktop integration: $(basename "$metainfo"), $(basename "$desktop"), $(basename "$manpage"), $(basename "$rule"): passed"
exit $status
