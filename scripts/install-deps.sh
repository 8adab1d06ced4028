#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the tool.
# Idempotent: packages already present are left alone.
#
#   install-deps.sh         everything the test command needs
#   install-deps.sh --run   only what building the tool and running it with
#                           the simulated adapter need (scripts/run.sh)
set -euo pipefail

# To build the program and the emulator, and to run them.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libgtk-3-dev libhidapi-dev libudev-dev libssl-dev zlib1g-dev nlohmann-json3-dev
  umockdev libumockdev-dev
)
# To test it: the suites, the sanitizers and fuzzers, the desktop tests, the
# package checks.
test_packages=(
  libgtest-dev libgmock-dev googletest
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils imagemagick
  # The window under the desktops' window managers and a screen reader's
  # view of it (tests/desktop).
  openbox metacity xfwm4 mutter dbus-daemon at-spi2-core python3-pyatspi
  desktop-file-utils appstream man-db groff-base
  dpkg-dev debhelper fakeroot lintian
  gettext locales wx3.2-i18n
)
case ${1-} in
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# The tool locks each adapter in the system's lock directory, which every
# Debian system has; a bare container may not.
if [ ! -d /run/lock ]; then
  $sudo mkdir -p /run/lock
  $sudo chmod 1777 /run/lock
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
