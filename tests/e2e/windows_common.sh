# shellcheck shell=bash
# Sourced by the Windows journeys (tests/e2e/windows_*.sh) and
# bench/windows_update_bench.sh: the shipped Windows program under Wine
# against the emulator's stand-in hidapi.dll, and the checks of what the
# stand-in's adapter keeps.
#
# The program folder is a copy of the build's dist/ with the stand-in in
# place of the real hidapi.dll; the stand-in plays the adapter of the
# scenario file that RAMSELQ_STANDIN_SCENARIO names (Wine hands the Unix
# environment on). The Wine prefix is the caller's own, made by wine_begin
# and removed by wine_end after a pass (scripts/wine-prefix.sh). One
# wineserver serves the whole script (wine_begin .. wine_end), so that each
# program starts in a fraction of a second.
#
# Needs: win_src (the source tree), win_out (the caller's output folder).

win_wine_run=$win_src/scripts/wine-run.sh
# shellcheck source=../../scripts/wine-prefix.sh
source "$win_src/scripts/wine-prefix.sh"

win_fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A Unix path as the Windows programs see it: drive Z: is the root.
win_path() {
  local p=$1
  printf 'Z:%s' "${p//\//\\}"
}

# wine_begin PREFIX: the caller's Wine prefix, made on first use, and its
# server kept up. Sets win_appdata, the Unix path of the user's
# %LOCALAPPDATA%, and removes the tool's folder in it.
wine_begin() {
  wine_prefix_use "$1"
  # No Mono or Gecko to offer.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine's menu entries and file types go to folders beside the prefix, not
  # into the desktop of whoever runs the test. (Switching winemenubuilder
  # off instead costs every program's start a second under Wine 8.)
  export XDG_DATA_HOME=$1-xdg/data XDG_CONFIG_HOME=$1-xdg/config
  export WINEDEBUG=-all
  local log=$win_out/wine.log appdata
  # A server an earlier run left behind (the prefix is the caller's own)
  # would keep the session of another display.
  [ ! -d "$WINEPREFIX" ] || wineserver -k 2>/dev/null || true
  # The first program also makes the prefix and records the session's display.
  "$win_wine_run" cmd /c exit 0 </dev/null >>"$log" 2>&1 || win_fail "Wine does not start (see $log)"
  # Its server lingers a few seconds; one that stays takes its place.
  wineserver -k 2>/dev/null || true
  wineserver -p 2>>"$log" || win_fail "wineserver -p failed (see $log)"
  # The session's first program starts its services, which hold on to that
  # program's output as long as the server lives: a file, never a pipe that
  # a caller reads to its end.
  "$win_wine_run" cmd /c echo %LOCALAPPDATA% </dev/null >"$win_out/localappdata.txt" 2>>"$log" ||
    win_fail "cmd.exe does not start (see $log)"
  appdata=$(tr -d '\r' <"$win_out/localappdata.txt")
  [[ $appdata == [A-Za-z]:\\* ]] || win_fail "Wine gave no %LOCALAPPDATA% (see $log)"
  appdata=${appdata#?:\\}
  win_appdata=$WINEPREFIX/drive_c/${appdata//\\//}
  [ -d "$win_appdata" ] || win_fail "no folder $win_appdata"
  rm -rf "$win_appdata/ramsel-q-update"
}

# wine_end STATUS: ends every Wine program of the prefix, and its server;
# the prefix goes when STATUS is 0.
wine_end() {
  wine_prefix_end "$1"
}

# win_program DIST STANDIN_DLL DIR: the shipped files in DIR, the stand-in in
# the place of the hidapi.dll the programs import.
win_program() {
  local dist=$1 standin=$2 dir=$3 name imports program
  [ -f "$dist/ramsel-q-update.exe" ] && [ -f "$dist/ramsel-q-update.com" ] ||
    win_fail "no programs in $dist (target windows-dist)"
  [ -f "$standin" ] || win_fail "no stand-in $standin (target ramselq_hidapi_standin)"
  name=$(basename "$standin")
  [ -f "$dist/$name" ] || win_fail "dist/ ships no $name to put the stand-in in place of"
  if [ -n "${RAMSELQ_OBJDUMP:-}" ]; then
    for program in "$dist/ramsel-q-update.exe" "$dist/ramsel-q-update.com"; do
      imports=$("$RAMSELQ_OBJDUMP" -p "$program" | awk '/DLL Name:/ { print tolower($3) }')
      grep -qxF "${name,,}" <<<"$imports" || win_fail "$(basename "$program") does not import $name"
    done
  fi
  rm -rf "$dir"
  cp -r "$dist" "$dir"
  cp "$standin" "$dir/$name"
}

# win_scenario BASE FILE STATE TRANSCRIPT [LINE...]: the scenario BASE with
# the stand-in's state and transcript files (names beside FILE) and any
# further lines.
win_scenario() {
  local base=$1 file=$2 state=$3 transcript=$4
  shift 4
  { cat "$base"; echo; echo "state_file = $state"; echo "transcript_file = $transcript"
    local line; for line in "$@"; do echo "$line"; done; } >"$file"
}

# --- what the adapter keeps ------------------------------------------------------------
# The stand-in's state file (emulator/README.md): "RQEMUST1", the 20-byte
# configuration reply, the 4096-byte EEPROM, the flash size n (32-bit
# little-endian), n bytes of received flash, n bytes of programmed flash,
# one byte "bootloader installed".
readonly win_state_config=8 win_state_eeprom=28 win_state_flash=4128
readonly win_eeprom_size=4096
# The system configuration record: address and size in the EEPROM.
readonly win_sys_addr=3968 win_sys_size=64

# COUNT bytes of FILE from OFFSET (read to the end: no broken pipe).
win_slice() { head -c $(($2 + $3)) "$1" | tail -c "$3"; }

win_u8() { od -An -v -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }
win_u16() {  # little-endian, whatever the host
  local b
  read -r -a b < <(od -An -v -tu1 -j "$2" -N 2 "$1")
  echo $((b[0] | b[1] << 8))
}
win_u32() {
  local b
  read -r -a b < <(od -An -v -tu1 -j "$2" -N 4 "$1")
  echo $((b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24))
}

# The flash size n, or nothing when FILE is no state file.
win_state_flash_size() {
  local file=$1 n size
  [ "$(head -c 8 "$file" 2>/dev/null)" = RQEMUST1 ] || return 0
  n=$(win_u32 "$file" $((win_state_flash - 4)))
  size=$(stat -c %s "$file")
  [ "$size" = $((win_state_flash + 2 * n + 1)) ] && echo "$n"
}

# The EEPROM addresses (outside [FROM, TO)) where STATE differs from the
# EEPROM the scenario SCENARIO describes (eeprom_fill, then eeprom@ADDR
# lines, in file order), at most five of them; false when there are any.
win_eeprom_differences() {  # SCENARIO STATE FROM TO
  od -An -v -tu1 -w1 -j "$win_state_eeprom" -N "$win_eeprom_size" "$2" |
    awk -v from="$3" -v to="$4" -v size="$win_eeprom_size" '
      function num(s,    v, i) {
        if (s !~ /^0[xX]/) return s + 0
        v = 0
        for (i = 3; i <= length(s); ++i) v = v * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1
        return v
      }
      FNR == NR {
        sub(/#.*/, "")
        if (!match($0, /=/)) next
        key = substr($0, 1, RSTART - 1); value = substr($0, RSTART + 1)
        gsub(/[ \t]/, "", key)
        if (key == "eeprom_fill") { v = num(value); for (a = 0; a < size; ++a) want[a] = v }
        else if (key ~ /^eeprom@/) {
          a = num(substr(key, 8)); n = split(value, b, " ")
          for (i = 1; i <= n; ++i) want[a + i - 1] = num("0x" b[i])
        } else if (key == "eeprom_file" || key == "config") {
          print "the scenario sets the EEPROM by " key ", which this check does not read"; bad = 1
        }
        next
      }
      {
        a = FNR - 1
        if (a >= from && a < to) next
        if ($1 + 0 != (a in want ? want[a] : 255) && ++bad <= 5)
          printf "EEPROM %d holds %d, the scenario %d\n", a, $1, (a in want ? want[a] : 255)
      }
      END { if (FNR != size) { print "the state file is short"; bad = 1 } exit bad ? 1 : 0 }' "$1" -
}

# CRC-32 (zlib's) of the bytes of standard input: the gzip trailer holds it.
win_crc32() {
  local b
  read -r -a b < <(gzip -c | tail -c 8 | od -An -v -tu1 -N 4)
  echo $((b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24))
}

# The checksum stored after the image in a release folder's image file.
win_image_checksum() { win_u32 "$1" $(($(stat -c %s "$1") - 4)); }

# A key of a release folder's release.manifest, as a number.
win_manifest() { echo $(($(sed -n "s/^$2 *= *\([0-9a-fA-Fx]*\).*/\1/p" "$1/release.manifest"))); }

# win_state_as_scenario SCENARIO STATE: the adapter is exactly as the
# scenario made it: its EEPROM, its bootloader, its flash erased.
win_state_as_scenario() {
  local scenario=$1 state=$2 n boot want_boot
  n=$(win_state_flash_size "$state")
  [ -n "$n" ] || win_fail "$state is no state file of the stand-in"
  win_eeprom_differences "$scenario" "$state" 0 0 || win_fail "the adapter's EEPROM is no longer the scenario's ($state)"
  boot=$(win_u16 "$state" "$win_state_config")
  want_boot=$(($(sed -n 's/^boot_ver *= *\([0-9a-fA-Fx]*\).*/\1/p' "$scenario")))
  [ "$boot" = "$want_boot" ] || win_fail "bootloader $(printf 0x%04x "$boot"), the scenario's $(printf 0x%04x "$want_boot")"
  [ "$(win_slice "$state" $((win_state_flash + n)) "$n" | tr -d '\377' | wc -c)" = 0 ] ||
    win_fail "the application flash was written ($state)"
}

# win_state_updated SCENARIO STATE RELEASE_DIR SERIAL: the release of
# RELEASE_DIR is installed and recorded, and nothing of the user's changed:
#   - the bootloader is the one the release's updater installs;
#   - the system record names the release, the application version and the
#     serial, holds both images' checksums, has no install request left and
#     the application marked present, and its sum holds;
#   - the programmed flash holds the application image (its CRC-32 is the
#     checksum the release stores);
#   - every other EEPROM byte (lens table, expert settings, speed table) is
#     the scenario's.
# With a fifth argument, "application": an update of the application alone,
# which leaves the bootloader (and the record's bootloader checksum) as the
# adapter had them.
win_state_updated() {
  local scenario=$1 state=$2 release_dir=$3 serial=$4 only=${5:-} n r sum i got want app_size app_sum
  n=$(win_state_flash_size "$state")
  [ -n "$n" ] || win_fail "$state is no state file of the stand-in"
  r=$((win_state_eeprom + win_sys_addr))
  check() {  # WHAT GOT WANT
    [ "$2" = "$3" ] || win_fail "$1 is $(printf 0x%x "$2"), expected $(printf 0x%x "$3") ($state)"
  }
  [ -n "$only" ] ||
    check "the bootloader" "$(win_u16 "$state" "$win_state_config")" "$(win_manifest "$release_dir" boot_version)"
  check "the record's sign" "$(win_u16 "$state" "$r")" $((0xF423))
  check "the record's length" "$(win_u8 "$state" $((r + 4)))" 59
  sum=0
  for i in $(od -An -v -tu1 -j $((r + 5)) -N 59 "$state"); do sum=$((sum + i)); done
  check "the record's sum" "$(win_u16 "$state" $((r + 2)))" $((sum & 0xFFFF))
  check "app_ver" "$(win_u16 "$state" $((r + 6)))" "$(win_manifest "$release_dir" app_version)"
  check "release_ver" "$(win_u32 "$state" $((r + 8)))" "$(win_manifest "$release_dir" release)"
  got=$(od -An -v -c -j $((r + 12)) -N 16 "$state" | tr -d ' \n' | sed 's/\\0//g')
  [ "$got" = "$serial" ] || win_fail "the record's serial is \"$got\", expected \"$serial\""
  app_sum=$(win_image_checksum "$release_dir/fw_AesImage.bin")
  check "app_chksum" "$(win_u32 "$state" $((r + 28)))" "$app_sum"
  check "flags bits 0 and 1" $(($(win_u8 "$state" $((r + 32))) & 3)) 0
  check "fw_state" "$(win_u8 "$state" $((r + 33)))" 4
  [ -n "$only" ] ||
    check "boot_chksum" "$(win_u32 "$state" $((r + 36)))" "$(win_image_checksum "$release_dir/boot_AesImage.bin")"
  app_size=$(($(stat -c %s "$release_dir/fw_AesImage.bin") - 4))
  got=$(win_slice "$state" $((win_state_flash + n)) "$app_size" | win_crc32)
  check "the CRC-32 of the programmed application" "$got" "$app_sum"
  want=$(od -An -v -tx1 -j $((win_state_flash + n)) -N 5 "$state" | tr -d ' \n')
  [ "$want" = 5253514601 ] || win_fail "no application image at the start of the flash ($want)"
  win_eeprom_differences "$scenario" "$state" "$win_sys_addr" $((win_sys_addr + win_sys_size)) ||
    win_fail "the update changed the user's records ($state)"
}

# --- what went over the wire -----------------------------------------------------------
# The writes and restarts in a stand-in transcript, in order: "F<sectors>" a
# flash write, "E<address>" an EEPROM write, "R" a restart. A transcript
# line's fields: time, kind, length, then the report's bytes (report id
# first), so a report's byte at offset k is field k + 4.
win_writes() {
  awk '
    function hex(s,    v, i) { v = 0; for (i = 1; i <= length(s); ++i) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
    function u32(f) { return hex($(f + 3) $(f + 2) $(f + 1) $f) }
    function add(e) { seq = seq (seq == "" ? "" : " ") e }
    { sub(/\r$/, "") }  # written on Windows, with its line ends
    $2 == "REBOOT" { add("R") }
    # A memory command (code 0x02) that writes (mode not 0): target 1 flash, 2 EEPROM.
    # (A command padded to a longer feature report counts more than 21.)
    $2 == "SET" && $3 >= 21 && $5 == "02" && $11 != "00" {
      if ($10 == "01") add("F" u32(18))
      else if ($10 == "02") add("E" u32(14))
    }
    END { print seq }' "$1"
}

# The number of output reports (data blocks) the adapter was sent.
win_output_reports() { awk '$2 == "WRITE" { ++n } END { print n + 0 }' "$1"; }

# Fails when the adapter refused any report of the transcript.
win_no_refusals() {
  [ -s "$1" ] || win_fail "the stand-in left no transcript $1"
  ! grep -q '# refused' "$1" || win_fail "the adapter refused reports: $(grep -m 3 '# refused' "$1")"
}
