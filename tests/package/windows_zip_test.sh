#!/usr/bin/env bash
# The portable zip of the Windows build: one folder named after the zip with
# the files the build ships and README.txt (Windows' line ends), and, unpacked
# anywhere, the terminal program runs from it (its DLLs beside it) and
# answers --version, under Wine without a display.
#   windows_zip_test.sh ZIP VERSION WORKDIR CMAKE FILES_LIST README
set -euo pipefail
zip=$1 version=$2 work=$3 cmake=$4 files_list=$5 readme=$6 catalogs_list=$7

status=0
fail() { echo "FAILED: $*" >&2; status=1; }
command -v wine >/dev/null || { echo "FAILED: wine is not installed (package wine)" >&2; exit 1; }
[ -f "$zip" ] || { echo "FAILED: no zip $zip (target windows-zip)" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/unpacked"
top=$(basename "$zip" .zip)
mapfile -t shipped < <(grep -v '^$' "$files_list")
shipped+=("$readme")

# The catalogs under locale\<language>\LC_MESSAGES, where the program looks.
mapfile -t catalogs < <(grep -v '^$' "$catalogs_list")
catalog_at() { local d=${1%/*/*/*}; echo "locale/${1#"$d"/}"; }
expected=$( {
  echo "$top/"; for f in "${shipped[@]}"; do echo "$top/$(basename "$f")"; done
  [ ${#catalogs[@]} -gt 0 ] && echo "$top/locale/"
  for f in "${catalogs[@]}"; do
    rel=$(catalog_at "$f")
    echo "$top/${rel%/*/*}/"; echo "$top/${rel%/*}/"; echo "$top/$rel"
  done
} | sort)
entries=$("$cmake" -E tar tf "$zip" | sort)
[ "$entries" = "$expected" ] ||
  fail "the zip holds$(diff <(echo "$expected") <(echo "$entries") | sed -n 's/^[<>]/&/p' | tr '\n' ' ')"

(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
for f in "${shipped[@]}"; do
  cmp -s "$f" "$work/unpacked/$top/$(basename "$f")" || fail "$(basename "$f") in the zip is not the one the build made"
done
for f in "${catalogs[@]}"; do
  cmp -s "$f" "$work/unpacked/$top/$(catalog_at "$f")" || fail "$(catalog_at "$f") in the zip is not the one the build made"
done
text=$work/unpacked/$top/README.txt
if [ -f "$text" ]; then
  # Every line ends CR LF: Notepad before Windows 10 shows bare LFs as one line.
  [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] && [ "$(tail -c 1 "$text" | od -An -tx1)" = " 0a" ] ||
    fail "README.txt has lines without Windows' line end"
  grep -qF "Ramsel-Q Firmware Update $version" "$text" || fail "README.txt does not name version $version"
fi

# A Wine of its own that leaves the desktop of the user running the test
# alone (see windows_install_test.sh).
# shellcheck source=../../scripts/wine-prefix.sh
source "$(dirname "$0")/../../scripts/wine-prefix.sh"
wine_prefix_use "$work/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config
unset DISPLAY WAYLAND_DISPLAY
trap 'wine_prefix_end $?' EXIT
out=$(wine "$work/unpacked/$top/ramsel-q-update.com" --version 2>>"$work/wine.log" | tr -d '\r') ||
  fail "the unpacked ramsel-q-update.com --version exited $?"
[ "$(head -n 1 <<<"$out")" = "ramsel-q-update $version" ] ||
  fail "the unpacked ramsel-q-update.com --version printed '$out'"

# Windows has no manual pages: the help names the guide the zip put beside
# the program, and shows USB locations as the device manager writes them.
help=$(wine "$work/unpacked/$top/ramsel-q-update.com" --help 2>>"$work/wine.log" | tr -d '\r') ||
  fail "the unpacked ramsel-q-update.com --help exited $?"
guide=$(winepath -w "$work/unpacked/$top/README.txt" 2>>"$work/wine.log")
grep -qxF "Include them in a support request. The guide: $guide" <<<"$help" ||
  fail "--help does not name the README.txt beside the program ($guide): $(tail -n 1 <<<"$help")"
grep -q 'man ramsel-q-update' <<<"$help" && fail "--help points to a manual page, which Windows has not"
grep -qxF '                   PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)' <<<"$help" ||
  fail "--help does not show a location as the device manager writes it: $(grep -A2 -e '--port' <<<"$help")"
grep -q '1-4\.2' <<<"$help" && fail "--help shows Linux's location form"

echo "zip: $(basename "$zip"), $(stat -c %s "$zip") bytes, $(wc -l <<<"$entries") entries"
[ $status -eq 0 ] && echo "the portable zip unpacks and runs"
exit $status
