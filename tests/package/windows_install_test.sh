#!/usr/bin/env bash
# The Windows installer under Wine, as a user meets it, in a Wine of its own
# without a display: "setup.exe /S" installs for the user alone (the files,
# the Start-menu entry, the Apps & features entry), the installed terminal
# program answers --version, and the uninstaller, started as Apps & features
# starts it, takes away exactly that and leaves the user's backups and logs.
# On the way: every DLL a shipped file needs is shipped or Windows' own, and
# the programs and the installer carry the version in their resources.
#   windows_install_test.sh INSTALLER VERSION WORKDIR OBJDUMP FILES_LIST README
# FILES_LIST names the programs and DLLs the build ships, one path a line
# (packaging/windows/CMakeLists.txt writes it); README is the README.txt.
set -euo pipefail
installer=$1 version=$2 work=$3 objdump=$4 files_list=$5 readme=$6 catalogs_list=$7

status=0
fail() { echo "FAILED: $*" >&2; status=1; }
for tool in wine wineserver winepath strings od "$objdump"; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed (packages wine, binutils)" >&2; exit 1; }
done
[ -f "$installer" ] || { echo "FAILED: no installer $installer (target windows-installer)" >&2; exit 1; }
started=$(date +%s%N)

# --- a Wine of its own, headless ------------------------------------------------------
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=../../scripts/wine-prefix.sh
source "$(dirname "$0")/../../scripts/wine-prefix.sh"
wine_prefix_use "$work/wineprefix"
# No Mono or Gecko to offer, no debugging chatter, and no menu entries,
# icons or file types copied into the desktop of the user running the test
# (winemenubuilder; the XDG folders point into WORKDIR all the same).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config
# Without a display no window can open (the installer without /S ends at
# once, status 255): "/S" must need none.
unset DISPLAY WAYLAND_DISPLAY
wine_log=$work/wine.log
win() { wine "$@" 2>>"$wine_log"; }
trap 'wine_prefix_end $?' EXIT
# Runs the lines given as a batch file in cmd.exe (cmd takes its own quoting
# from a file only); prints what they print, without the CRs.
batch=0
cmd_lines() {
  batch=$((batch + 1))
  local file=$work/run$batch.bat
  printf '@echo off\r\n' >"$file"
  printf '%s\r\n' "$@" >>"$file"
  win cmd /c "$(winepath -w "$file" 2>>"$wine_log")" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
unix_path() { winepath -u "$1" 2>>"$wine_log" | sed 's:/$::'; }

localappdata_win=$(cmd_lines 'echo %LOCALAPPDATA%')
appdata_win=$(cmd_lines 'echo %APPDATA%')
[ -n "$localappdata_win" ] && [ -n "$appdata_win" ] || { echo "FAILED: Wine did not start" >&2; exit 1; }
instdir_win="$localappdata_win\\Programs\\Ramsel-Q Firmware Update"
instdir=$(unix_path "$localappdata_win")/Programs/Ramsel-Q\ Firmware\ Update
shortcut=$(unix_path "$appdata_win")/Microsoft/Windows/Start\ Menu/Programs/Ramsel-Q\ Firmware\ Update.lnk
console_shortcut=$(unix_path "$appdata_win")/Microsoft/Windows/Start\ Menu/Programs/Ramsel-Q\ Firmware\ Update\ \(command\ line\).lnk
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ramsel-q-update'

# The user's own files from an earlier version: a settings backup where the
# tool keeps them (backups\<serial>\<UTC time>.rqsettings) and a support log.
state=$(unix_path "$localappdata_win")/ramsel-q-update
backup=$state/backups/RQ2405000123/20261214T111914Z.rqsettings
log=$state/ramsel-q-update-full.log
mkdir -p "$(dirname "$backup")"
head -c 816 /dev/urandom >"$backup"
echo "2026-12-14 11:19:14:Update FW -- ended: done; adapter serial RQ2405000123" >"$log"
cp "$backup" "$work/backup.orig"
cp "$log" "$work/log.orig"

# --- install -------------------------------------------------------------------------
win "$installer" /S || fail "the installer /S exited $?"
[ -d "$instdir" ] || { echo "FAILED: nothing installed in $instdir_win" >&2; exit 1; }

# Exactly the shipped files and the uninstaller, each as the build made it.
mapfile -t shipped < <(grep -v '^$' "$files_list")
shipped+=("$readme")
# The catalogs under locale\<language>\LC_MESSAGES, where the program looks.
mapfile -t catalogs < <(grep -v '^$' "$catalogs_list")
catalog_at() { local d=${1%/*/*/*}; echo "locale/${1#"$d"/}"; }
expected=$( {
  for f in "${shipped[@]}"; do basename "$f"; done; echo uninstall.exe
  for f in "${catalogs[@]}"; do catalog_at "$f"; done
} | sort)
installed=$(cd "$instdir" && find . -type f -printf '%P\n' | sort)
[ "$installed" = "$expected" ] ||
  fail "installed files differ from the shipped ones:$(diff <(echo "$expected") <(echo "$installed") | sed -n 's/^[<>]/&/p' | tr '\n' ' ')"
listing=$(cd "$instdir" && find . -type f -printf '  %10s  %P\n' | sort -k 2)
for f in "${shipped[@]}"; do
  cmp -s "$f" "$instdir/$(basename "$f")" || fail "installed $(basename "$f") is not the one the build made"
done
for f in "${catalogs[@]}"; do
  cmp -s "$f" "$instdir/$(catalog_at "$f")" || fail "installed $(catalog_at "$f") is not the one the build made"
done

# The Start-menu entry starts the window program.
if [ -f "$shortcut" ]; then
  link=$(strings -a "$shortcut"; strings -a -el "$shortcut")
  grep -qiF "$instdir_win\ramsel-q-update.exe" <<<"$link" ||
    fail "the Start-menu entry does not start $instdir_win\ramsel-q-update.exe"
else
  fail "no Start-menu entry 'Ramsel-Q Firmware Update.lnk' in $appdata_win"
fi

# The second entry opens a console in the program's folder, where the
# terminal program answers to its name.
if [ -f "$console_shortcut" ]; then
  link=$(strings -a "$console_shortcut"; strings -a -el "$console_shortcut")
  grep -qiF 'cmd.exe' <<<"$link" || fail "the command-line entry does not open cmd.exe"
  grep -qF '/k ramsel-q-update --help' <<<"$link" || fail "the command-line entry does not run ramsel-q-update --help"
  grep -qiF "$instdir_win" <<<"$link" || fail "the command-line entry does not start in $instdir_win"
else
  fail "no Start-menu entry 'Ramsel-Q Firmware Update (command line).lnk' in $appdata_win"
fi

# The Apps & features entry, the user's own (none for all users).
reg=$(win reg query "$key" | tr -d '\r') || fail "no registry key $key"
value() { sed -n "s/^    $1    REG_[A-Z_]*    //p" <<<"$reg"; }
while IFS='|' read -r name want; do
  got=$(value "$name")
  [ "$got" = "$want" ] || fail "$key\\$name is '$got', expected '$want'"
done <<EOF
DisplayName|Ramsel-Q Firmware Update
DisplayVersion|$version
Publisher|Torva
DisplayIcon|"$instdir_win\\ramsel-q-update.exe",0
UninstallString|"$instdir_win\\uninstall.exe"
QuietUninstallString|"$instdir_win\\uninstall.exe" /S
InstallLocation|$instdir_win
NoModify|0x1
NoRepair|0x1
EOF
# EstimatedSize is in KiB: within a KiB per file of what was installed.
size=$(value EstimatedSize)
bytes=$(cd "$instdir" && find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
files=$(wc -l <<<"$installed")
if [[ $size == 0x* ]]; then
  kib=$((size)) want=$((bytes / 1024))
  [ $((kib - want)) -le "$files" ] && [ $((want - kib)) -le "$files" ] ||
    fail "EstimatedSize says $kib KiB, the files take $want KiB"
else
  fail "EstimatedSize is '$size', not a DWORD"
fi
hklm='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ramsel-q-update'
win reg query "$hklm" >/dev/null 2>&1 && fail "the installer wrote $hklm: it is for the user alone"

# --- the installed programs ------------------------------------------------------------
out=$(win "$instdir_win\\ramsel-q-update.com" --version | tr -d '\r') || fail "ramsel-q-update.com --version exited $?"
[ "$(head -n 1 <<<"$out")" = "ramsel-q-update $version" ] ||
  fail "ramsel-q-update.com --version printed '$out', expected 'ramsel-q-update $version' first"
# Typed without an ending in its folder, the name starts the terminal
# program (.com comes before .exe in PATHEXT); the window program would print
# nothing to the console.
out=$(cmd_lines "cd /d \"$instdir_win\"" 'ramsel-q-update --version') || fail "'ramsel-q-update --version' in cmd exited $?"
[ "$(head -n 1 <<<"$out")" = "ramsel-q-update $version" ] ||
  fail "'ramsel-q-update --version' in cmd printed '$out': not the terminal program"

# Every DLL a shipped file imports is shipped too or one of Windows' own
# (Wine's system32 holds a file for each DLL it provides).
system32=$WINEPREFIX/drive_c/windows/system32
for f in "$instdir"/*; do
  case ${f,,} in *.exe | *.com | *.dll) ;; *) continue ;; esac
  while read -r dll; do
    [ -n "$(find "$instdir" "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ] ||
      fail "$(basename "$f") needs $dll, which neither the package nor Windows has"
  done < <("$objdump" -p "$f" | sed -n 's/^\tDLL Name: //p')
done

# --- the version resources ---------------------------------------------------------------
IFS=. read -r major minor patch <<<"$version"
le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8)); }
# VS_FIXEDFILEINFO: signature, structure version (windres writes 1.0, NSIS
# 0), then the file's and the product's version as major.minor.patch.0,
# little-endian.
fixed=bd04effe[0-9a-f]{8}$(le16 "$minor")$(le16 "$major")0000$(le16 "$patch")
fixed=$fixed$(le16 "$minor")$(le16 "$major")0000$(le16 "$patch")
check_version() {  # check_version FILE ORIGINAL_FILENAME
  local file=$1 name
  name=$(basename "$file")
  # (grep -c reads to the end: with -q it would leave od a broken pipe.)
  [ "$(od -An -v -tx1 "$file" | tr -d ' \n' | grep -Ec "$fixed")" -gt 0 ] ||
    fail "$name: no fixed version $version.0 in its version resource"
  local strings_of
  strings_of=$(strings -a -el "$file")
  while IFS='|' read -r field want; do
    awk -v f="$field" -v w="$want" 'prev == f && $0 == w { found = 1 } { prev = $0 } END { exit !found }' \
      <<<"$strings_of" || fail "$name: its version resource has no $field '$want'"
  done <<EOF
FileVersion|$version
ProductVersion|$version
CompanyName|Torva
ProductName|Ramsel-Q Firmware Update
OriginalFilename|$2
EOF
}
check_version "$instdir/ramsel-q-update.exe" ramsel-q-update.exe
check_version "$instdir/ramsel-q-update.com" ramsel-q-update.com
check_version "$installer" "$(basename "$installer")"
# The manifest: no administrator rights asked for (without a level, Windows
# takes a program named "...update" for an installer and asks), themed
# controls, sharp text on every monitor. windres keeps only one of two
# manifests, with no more than a warning: wx.rc's would drop all of this.
for f in "$instdir/ramsel-q-update.exe" "$instdir/ramsel-q-update.com"; do
  manifest=$(strings -a "$f")
  for want in 'level="asInvoker"' 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
              '>PerMonitorV2, system</dpiAwareness>'; do
    grep -qF "$want" <<<"$manifest" || fail "$(basename "$f"): its manifest lacks $want"
  done
done
# Explorer, the shortcut and Apps & features show a file's first icon group;
# it must be the tool's (wx.rc's named icons would otherwise come first).
for f in "$instdir/ramsel-q-update.exe" "$instdir/ramsel-q-update.com"; do
  first=$("$objdump" -p "$f" | awk '
    /^[0-9a-f]+   Entry: ID: / { in_icons = ($4 == "0x00000e,"); next }
    in_icons && /Entry:/ && !seen++ { print }')
  [[ $first == *"ID: 0x000001,"* || $first == *": RAMSEL_Q_UPDATE,"* ]] ||
    fail "$(basename "$f"): the first icon group is not the tool's: ${first:-none}"
done

# --- an update: the installer again, over the installed copy --------------------------
win "$installer" /S || fail "the installer /S over an installed copy exited $?"
again=$(cd "$instdir" && find . -type f -printf '%P\n' | sort)
[ "$again" = "$installed" ] || fail "installed again, the folder holds: $(tr '\n' ' ' <<<"$again")"
[ "$(win reg query "$key" | tr -d '\r')" = "$reg" ] || fail "installed again, $key changed"

# --- uninstall, as Apps & features does ---------------------------------------------------
# The uninstaller copies itself away, starts the copy and returns at once:
# wineserver -w waits until every program of this Wine has ended.
uninstall() {
  cmd_lines "$(value QuietUninstallString)" >/dev/null || fail "the QuietUninstallString exited $?"
  wineserver -w
  [ -e "$shortcut" ] && fail "the uninstaller left the Start-menu entry"
  [ -e "$console_shortcut" ] && fail "the uninstaller left the command-line entry"
  win reg query "$key" >/dev/null 2>&1 && fail "the uninstaller left $key"
  cmp -s "$backup" "$work/backup.orig" || fail "the settings backup did not survive the uninstaller"
  cmp -s "$log" "$work/log.orig" || fail "the support log did not survive the uninstaller"
}
uninstall
[ -e "$instdir" ] && fail "the uninstaller left $instdir_win: $(cd "$instdir" && find . -printf '%P ')"

# What the user put into the program's folder is the user's: the uninstaller
# removes its own files around it and leaves the folder.
win "$installer" /S || fail "the installer /S exited $?"
echo "the user's own notes" >"$instdir/notes.txt"
uninstall
left=$(cd "$instdir" 2>/dev/null && find . -mindepth 1 -printf '%P\n' || true)
[ "$left" = notes.txt ] || fail "with the user's notes.txt in it, the uninstaller left '$(tr '\n' ' ' <<<"$left")'"

# --- figures ---------------------------------------------------------------------------
echo "installer: $(basename "$installer"), $(stat -c %s "$installer") bytes"
echo "installed in $instdir_win: $files files, $bytes bytes (EstimatedSize $((size)) KiB)"
echo "$listing"
echo "test took $(( ($(date +%s%N) - started) / 1000000 )) ms"
[ $status -eq 0 ] && echo "the installer installs, runs and uninstalls cleanly"
exit $status
