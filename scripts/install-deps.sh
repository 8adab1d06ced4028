#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the tool.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libhidapi-dev libudev-dev libssl-dev zlib1g-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest
  umockdev libumockdev-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils imagemagick
  desktop-file-utils appstream man-db groff-base
  dpkg-dev debhelper fakeroot lintian
  gettext locales wx3.2-i18n
)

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
