#!/usr/bin/env bash
# `cmake --install` of a build puts in place what a desktop user needs: the
# program (linked against the system's hidapi hidraw backend and wxGTK 3), the
# udev rule that gives the user at the seat the adapter's hidraw node, the menu
# entry and its icon, the AppStream entry and the manual page.
#   install_test.sh BUILD_DIR STAGING_DIR
set -euo pipefail
build=$1 staging=$2
rm -rf "$staging"
DESTDIR=$staging cmake --install "$build" --prefix /usr >/dev/null

status=0
fail() { echo "FAILED: $*" >&2; status=1; }

exe=$staging/usr/bin/ramsel-q-update
rule=$staging/usr/lib/udev/rules.d/60-ramsel-q.rules
desktop=$staging/usr/share/applications/ramsel-q-update.desktop
icon=$staging/usr/share/icons/hicolor/128x128/apps/ramsel-q-update.png
manpage=$staging/usr/share/man/man1/ramsel-q-update.1
metainfo=$(ls "$staging"/usr/share/metainfo/*.metainfo.xml 2>/dev/null | head -n 1)
for f in "$exe" "$rule" "$desktop" "$icon" "$manpage" "${metainfo:-$staging/usr/share/metainfo/(none)}"; do
  [ -s "$f" ] || fail "not installed: ${f#"$staging"}"
done
[ $status -eq 0 ] || exit $status
[ -x "$exe" ] || fail "the program is not executable"

# --- the program's shared libraries --------------------------------------------
needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in 'libhidapi-hidraw\.so\.0' 'libwx_gtk3u_core-3\.2\.so\.0' 'libwx_baseu-3\.2\.so\.0'; do
  grep -qx "$lib" <<<"$needed" || fail "the program does not link ${lib//\\/}; it needs: $(echo $needed)"
done
if readelf -d "$exe" | grep -E '\((RPATH|RUNPATH)\)' | grep -qF "$build"; then
  fail "the installed program still looks for libraries in the build tree"
fi
if ldd "$exe" | grep -q 'not found'; then
  fail "unresolved libraries: $(ldd "$exe" | grep 'not found' | tr -s ' \t' ' ')"
fi

# --- the udev rule ---------------------------------------------------------------
# udev's own syntax: comma-separated KEY[{attr}] OP "value" pairs, one rule per line.
pair='[A-Z_]+(\{[^}]+\})?[[:space:]]*(==|!=|=|\+=|-=|:=)[[:space:]]*"[^"]*"'
rules=0
while IFS= read -r line; do
  [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
  rules=$((rules + 1))
  [[ $line =~ ^[[:space:]]*$pair([[:space:]]*,[[:space:]]*$pair)*[[:space:]]*$ ]] ||
    fail "udev rule does not parse: $line"
  for want in 'SUBSYSTEM=="hidraw"' 'ATTRS{idVendor}=="1fc9"' 'ATTRS{idProduct}=="0083"' 'TAG+="uaccess"'; do
    grep -qF "$want" <<<"$line" || fail "udev rule lacks $want: $line"
  done
done <"$rule"
[ $rules -eq 1 ] || fail "expected one rule in $(basename "$rule"), found $rules"
# The uaccess tag only works when the seat rules see it afterwards.
for seat in 70-uaccess.rules 73-seat-late.rules; do
  first=$(printf '%s\n' "$(basename "$rule")" "$seat" | LC_ALL=C sort | head -n 1)
  [ "$first" = "$(basename "$rule")" ] || fail "$(basename "$rule") does not sort before $seat"
done

# --- the menu entry ----------------------------------------------------------------
grep -qx 'Exec=ramsel-q-update' "$desktop" || fail "the menu entry does not start ramsel-q-update"
grep -qx 'Icon=ramsel-q-update' "$desktop" || fail "the menu entry's icon is not ramsel-q-update"
grep -qx 'Categories=Utility;HardwareSettings;' "$desktop" || fail "the menu entry's categories"
[ "$(basename "$exe")" = ramsel-q-update ] || fail "Exec names another program"
# desktop-file-validate, appstreamcli, man; the entries name each other.
bash "$(dirname "$0")/../package/check_desktop_integration.sh" "$staging" >/dev/null || fail "desktop integration"

# --- the icon: a 128x128 PNG, as its hicolor folder says ------------------------------
head=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
[ "${head:0:16}" = 89504e470d0a1a0a ] || fail "the icon is not a PNG"
[ "${head:24:8}" = 49484452 ] || fail "the icon has no PNG header chunk"
[ "${head:32:16}" = 0000008000000080 ] || fail "the icon is not 128x128 (IHDR ${head:32:16})"

[ $status -eq 0 ] && echo "installed: $(cd "$staging" && find . -type f | sort | tr '\n' ' ')"
exit $status
