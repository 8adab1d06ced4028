#!/usr/bin/env bash
# The shipped program built with another firmware release carries that
# release, and nothing of the bundled one:
#   second_release_test.sh build SOURCE_DIR RELEASE_DIR BUILD_DIR [CMAKE_ARGS...]
#   second_release_test.sh check SOURCE_DIR RELEASE_DIR BUILD_DIR OUT_DIR
# RELEASE_DIR is the packer's second release (V1.21, application V3.9,
# bootloader V2.6, marked for real adapters; tests/e2e.cmake). "build"
# configures the program with -DRAMSELQ_FIRMWARE_DIR=RELEASE_DIR in BUILD_DIR
# and builds it and its manual page. "check" checks its --version, its manual page and package
# description, its bytes, and a journey through its window
# (tests/e2e/journey.sh) against an adapter at the bundled release V1.19
# with bootloader V2.5: the search must offer
# the update (V1.19 is older than V1.21), the update must renew the
# bootloader (V2.5 is older than V2.6) and record V1.21 and V3.9, and all of
# that without the simulated adapter's marker, since a real release has no
# gate.
set -euo pipefail
mode=$1 src=$2 release=$3 build=$4
shift 4
if [ "$mode" = build ]; then
  echo "-- configuring and building the program with $release"
  cmake -S "$src" -B "$build" -DRAMSELQ_BUILD_TESTS=OFF -DRAMSELQ_FIRMWARE_DIR="$release" "$@" >/dev/null
  exec cmake --build "$build" --target ramsel-q-update ramselq_manpage
fi
out=$1
app=$build/app/ramsel-q-update

status=0
bad() { echo "FAILED (second release): $*" >&2; status=1; }

# --- what it says of itself ---------------------------------------------------
want=$'ramsel-q-update 3.1.19\nAdapter firmware release: V1.21'
got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" --version)
[ "$got" = "$want" ] || bad "--version says '$got', wanted '$want'"
man=$build/packaging/ramsel-q-update.1
grep -q -F 'V1.21' "$man" || bad "the manual page does not name V1.21"
grep -q -F 'than V2.6, restarts' "$man" || bad "the manual page does not name the bootloader V2.6"
grep -q -F 'This build carries a \fBtest release' "$man" && bad "the manual page calls V1.21 a test release"
note=$(cat "$build/packaging/debian.substvars")
[ "$note" = 'ramselq:ReleaseNote=This build carries firmware release V1.21 of the adapter.' ] ||
  bad "the package description's note is '$note'"

# --- its bytes: the second release's images, none of the bundled ones ----------
hex() { od -A n -v -t x1 "$@" | tr -d ' \n'; }
program=$(hex "$app")
for image in fw_AesImage blfw_AesImage boot_AesImage; do
  # 64 bytes past the header's 4 KiB chain, where two releases' images differ.
  ours=$(hex -j 4096 -N 64 "$release/$image.bin")
  bundled=$(hex -j 4096 -N 64 "$src/firmware/bundle/$image.bin")
  [[ $program == *"$ours"* ]] || bad "$image of the second release is not in the program"
  [[ $program == *"$bundled"* ]] && bad "$image of the bundled release is in the program"
done
unset program

# --- a journey: Search, Update FW, Search again ---------------------------------
export RAMSELQ_APP=$app
export RAMSELQ_SIMULATED_ADAPTER=0
# shellcheck source=journey.sh
source "$(dirname "$0")/journey.sh" second-release up-to-date "$out"
trap stop_display EXIT
start_display
start_program
screenshot start
search_journey
check_log 1 ':Search -- started \(tool 3\.1\.19, firmware release V1\.21\)'
check_log 1 ':Search -- ended: Update FW offered; adapter serial RQ2405000123, release V1\.19, bootloader V2\.5'
before=$(jobs_done)
press_update
wait_jobs $((before + 1)) 240
screenshot updated
close_program
check_transcript update-6
"$RAMSELQ_E2E_ADAPTER" check-state up-to-date updated "$state" "$release" || fail "adapter state after the update"
check_log 1 ':Update FW -- started: writing bootloader-updater and application of release V1\.21; adapter serial RQ2405000123, release V1\.19, bootloader V2\.5'
check_log 1 ':Update FW -- ended: done; adapter serial RQ2405000123, release V1\.21'
# The adapter now carries V1.21: the next search finds it up to date and
# offers the update again, as for any adapter at the tool's own release.
start_program
search_journey
close_program
check_log 1 ':Search -- ended: Update FW offered; adapter serial RQ2405000123, release V1\.21, bootloader V2\.6'
check_log 0 'test release'
[ $status -eq 0 ] || exit 1
echo "second release V1.21: passed (screenshots in $out)"
