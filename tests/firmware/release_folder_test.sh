#!/usr/bin/env bash
# A broken firmware release folder stops the configure step with one line
# that names the file and what is wrong with it.
#   release_folder_test.sh SOURCE_DIR WORK_DIR
# Each case copies the committed release (firmware/bundle), breaks it one way
# and configures the project with -DRAMSELQ_FIRMWARE_DIR pointing at it. The
# release is read before the compilers are looked for, so a refusal costs
# under a second.
set -euo pipefail
src=$1 work=$2
bundle=$src/firmware/bundle
rm -rf "$work"
mkdir -p "$work"

status=0
n=0
# check NAME FILE WHAT BREAK...: BREAK runs in the copied folder; the configure
# step must fail with "FILE: WHAT" (FILE relative to the folder) on one line.
check() {
  local name=$1 file=$2 what=$3
  shift 3
  n=$((n + 1))
  local dir=$work/$n-release build=$work/$n-build out
  cp -r "$bundle" "$dir"
  (cd "$dir" && eval "$*")
  if out=$(cmake -S "$src" -B "$build" -DRAMSELQ_FIRMWARE_DIR="$dir" 2>&1); then
    echo "FAILED ($name): the configure step went through" >&2
    status=1
    return
  fi
  local want="$dir${file:+/$file}: $what"
  if ! grep -q -x -F -- "   $want" <<<"$out"; then
    echo "FAILED ($name): no line '$want' in:" >&2
    echo "$out" >&2
    status=1
  fi
}
manifest=release.manifest
set_key() { sed -i "s/^$1 = .*/$1 = $2/" "$manifest"; }

check "no manifest" "$manifest" "missing (a firmware release folder holds its manifest and three images)" \
  rm "$manifest"
check "an unknown key" "$manifest" \
  "line 7: unknown key 'colour' (the keys are release, app_version, boot_version, test_release)" \
  'echo "colour = blue" >>' "$manifest"
check "a release that is not a number" "$manifest" \
  "line 3: release 'V1.20' is not a number (decimal or 0x hexadecimal)" set_key release V1.20
check "a version wider than 16 bits" "$manifest" "line 4: app_version 0x10307 does not fit in 16 bits" \
  set_key app_version 0x10307
check "a release wider than 32 bits" "$manifest" "line 3: release 4294967296 does not fit in 32 bits" \
  set_key release 4294967296
check "a key missing" "$manifest" "boot_version missing" sed -i /^boot_version/d "$manifest"
check "a key twice" "$manifest" "line 7: release given twice" 'echo "release = 0x00030114" >>' "$manifest"
check "a line that is no key = value" "$manifest" "line 7: not of the form 'key = value'" \
  'echo "release: 0x00030114" >>' "$manifest"
check "test_release neither yes nor no" "$manifest" "line 6: test_release 'true' is neither yes nor no" \
  set_key test_release true
# Numbers that parse but that the tool cannot act on, one "KEY|VALUE|WHY" a
# line: the refusal reads "line N: KEY VALUE WHY".
line_of() { case $1 in release) echo 3 ;; app_version) echo 4 ;; boot_version) echo 5 ;; esac; }
while IFS='|' read -r key value why; do
  check "$key $value" "$manifest" "line $(line_of "$key"): $key $value $why" set_key "$key" "$value"
done <<'BAD'
release|0|is V0.00, older than any release: every adapter would look newer than the tool
release|0x00030000|is V0.00, older than any release: every adapter would look newer than the tool
release|0x00030164|has minor 100 (bits 0-7), shown with three digits as V1.100, which reads as older than V1.99: the minor must be 0 to 99
release|0x000301FF|has minor 255 (bits 0-7), shown with three digits as V1.255, which reads as older than V1.99: the minor must be 0 to 99
release|0x00000113|has 0x0000 in bits 16-31, which its text V1.19 does not show: every release keeps 0x0003 there, so that two releases never read alike
release|0x00040113|has 0x0004 in bits 16-31, which its text V1.19 does not show: every release keeps 0x0003 there, so that two releases never read alike
release|0xFFFF0105|has 0xFFFF in bits 16-31, which its text V1.05 does not show: every release keeps 0x0003 there, so that two releases never read alike
app_version|0|is no version: the update would record application V0.0 in the adapter
app_version|0x0000|is no version: the update would record application V0.0 in the adapter
boot_version|0x0204|is older than V2.5 (0x0205): an adapter left with that bootloader would need the updater image again
boot_version|0x0105|is older than V2.5 (0x0205): an adapter left with that bootloader would need the updater image again
boot_version|0|is older than V2.5 (0x0205): an adapter left with that bootloader would need the updater image again
BAD

# The edges of those limits are releases the tool takes. Only the release is
# read here (cmake -P), and the text the window would show for it compared.
accepted=0
accept() {
  local name=$1 text=$2
  shift 2
  n=$((n + 1))
  local dir=$work/$n-release out
  cp -r "$bundle" "$dir"
  (cd "$dir" && eval "$*")
  cat >"$work/$n-read.cmake" <<READ
cmake_minimum_required(VERSION 3.25)
include("$src/firmware/firmware_release.cmake")
ramselq_read_firmware_release("$dir")
message(STATUS "shown as \${RAMSELQ_FW_RELEASE_TEXT}")
READ
  if ! out=$(cmake -P "$work/$n-read.cmake" 2>&1) || ! grep -q -x -F -- "-- shown as $text" <<<"$out"; then
    echo "FAILED ($name): not taken as $text:" >&2
    echo "$out" >&2
    status=1
  fi
  accepted=$((accepted + 1))
}
accept "the highest minor" V1.99 set_key release 0x00030163
accept "the lowest release" V0.01 set_key release 0x00030001
accept "the lowest application version" V1.19 set_key app_version 1
accept "the highest numbers" V255.99 'set_key release 0x0003FF63; set_key app_version 0xFFFF; set_key boot_version 0xFFFF'
accept "the lowest bootloader, in decimal" V1.19 set_key boot_version 517

check "an image of the wrong size" fw_AesImage.bin \
  "184320 bytes, expected 184324 (the image's 184320 bytes and its 4-byte checksum)" \
  truncate -s 184320 fw_AesImage.bin
check "a missing image" boot_AesImage.bin missing rm boot_AesImage.bin
check "no folder" "" "no such folder (RAMSELQ_FIRMWARE_DIR names the firmware release folder)" \
  'rm -r "$PWD"'

[ $status -eq 0 ] && echo "all $((n - accepted)) broken release folders refused, $accepted good ones taken"
exit $status
