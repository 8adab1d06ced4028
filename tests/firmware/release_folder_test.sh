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
check "an image of the wrong size" fw_AesImage.bin \
  "184320 bytes, expected 184324 (the image's 184320 bytes and its 4-byte checksum)" \
  truncate -s 184320 fw_AesImage.bin
check "a missing image" boot_AesImage.bin missing rm boot_AesImage.bin
check "no folder" "" "no such folder (RAMSELQ_FIRMWARE_DIR names the firmware release folder)" \
  'rm -r "$PWD"'

[ $status -eq 0 ] && echo "all $n broken release folders refused"
exit $status
