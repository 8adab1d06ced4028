#!/usr/bin/env bash
# A stage of scripts/test.sh: builds the Debian package as a user would
# (dpkg-buildpackage -b), checks it with lintian and with the desktop's own
# checkers, installs it with apt on this machine, checks what got installed
# and that the program finds its libraries and answers --version, removes it
# again and checks that none of its files are left.
#
#   scripts/test-package.sh
#
# The package is built from a copy of the working tree in a temporary folder,
# so that nothing lands beside the source tree (dpkg-buildpackage writes to
# the parent folder) and no build folder of the tree is touched. The .deb is
# kept in build-deb/. Installing needs root (or sudo); an installed
# ramsel-q-update is not replaced.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keep=$root/build-deb
started=$SECONDS

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

fail() { echo "FAILED: $*" >&2; exit 1; }

name=ramsel-q-update
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
upstream=${version%-*}
deb_name=${name}_${version}_$(dpkg --print-architecture).deb

if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed'; then
  fail "$name is installed on this machine; this stage would replace and remove it (apt-get purge $name first)"
fi

work=$(mktemp -d)
installed_here=0
cleanup() {
  # A failed check must not leave the package behind (the next run would refuse).
  if [ $installed_here = 1 ] && dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed'; then
    $sudo apt-get purge -y -qq "$name" >/dev/null 2>&1 || echo "could not remove $name again" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"  # apt's download user reads the .deb from here
src=$work/$name-$upstream
mkdir "$src"

# --- build -------------------------------------------------------------------------
# The working tree as git sees it (tracked and new files, nothing ignored);
# without git, everything but the build folders.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$root/$f" ] && printf '%s\0' "$f"; done |
    tar -C "$root" --null -T - -cf - | tar -C "$src" -xf -
else
  tar -C "$root" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$src" -xf -
fi

echo "-- dpkg-buildpackage -b -us -uc ($name $version)"
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  fail "dpkg-buildpackage"
fi
deb=$work/$deb_name
[ -f "$deb" ] || fail "dpkg-buildpackage made no $deb_name: $(cd "$work" && ls)"
built=$SECONDS

# --- the package as built ----------------------------------------------------------------
echo "-- lintian"
# Overridden hints are shown too (O:, with the reason above them), so the log
# tells what was let through; lintian would count them as failures itself.
lintian_out=$(lintian --display-info --show-overrides --fail-on none "$work/${deb_name%.deb}.changes" 2>&1 |
  grep -v '^running with root privileges') || true
echo "${lintian_out:-(no output)}"
grep -q '^[EW]: ' <<<"$lintian_out" && fail "lintian reports errors or warnings"

echo "-- appstreamcli, desktop-file-validate, man"
dpkg-deb -x "$deb" "$work/unpacked"
bash "$root/tests/package/check_desktop_integration.sh" "$work/unpacked"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libhidapi-hidraw0 libwxgtk3.2-1; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q -- '-dev\b' <<<"$depends" && fail "Depends names a development package: $depends"

# --- installed with apt ----------------------------------------------------------------
echo "-- apt-get install ./$deb_name"
installed_here=1
$sudo apt-get install -y -qq "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }
installed=$(dpkg-query -W -f='${Version}' "$name")
[ "$installed" = "$version" ] || fail "installed $name is $installed, built $version"

# Exactly these files, nothing else (no test program, emulator or packer).
mapfile -t files < <(dpkg -L "$name" | while read -r p; do [ -f "$p" ] && echo "$p"; done | sort)
expected=(
  "/usr/bin/$name"
  /usr/lib/udev/rules.d/60-ramsel-q.rules
  "/usr/share/applications/$name.desktop"
  "/usr/share/doc/$name/changelog.Debian.gz"
  "/usr/share/doc/$name/copyright"
  "/usr/share/icons/hicolor/128x128/apps/$name.png"
  "/usr/share/lintian/overrides/$name"
  "/usr/share/man/man1/$name.1.gz"
  "/usr/share/metainfo/$(basename "$work"/unpacked/usr/share/metainfo/*.metainfo.xml)"
)
# The catalog of every language the tool speaks.
while read -r lang; do
  [ -n "$lang" ] && expected+=("/usr/share/locale/$lang/LC_MESSAGES/$name.mo")
done <"$root/po/LINGUAS"
mapfile -t expected < <(printf '%s\n' "${expected[@]}" | sort)
if [ "${files[*]}" != "${expected[*]}" ]; then
  diff <(printf '%s\n' "${expected[@]}") <(printf '%s\n' "${files[@]}") >&2 || true
  fail "the installed files differ from the expected ones (< expected, > installed)"
fi
[ -x "/usr/bin/$name" ] || fail "/usr/bin/$name is not executable"

missing=$(ldd "/usr/bin/$name" | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries not found: $missing"

# The program users get carries none of the test suite's hooks: no lock
# directory or layout report from the environment, no widget check that
# aborts (it would abort in the middle of a real update).
for hook in RAMSELQ_TEST_LOCK_DIR RAMSELQ_TEST_LAYOUT_REPORT 'off the interface thread'; do
  if grep -qaF "$hook" "/usr/bin/$name"; then fail "/usr/bin/$name carries the test hook '$hook'"; fi
done

# No display, no window, no USB: --version answers before the toolkit starts.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C HOME="$work/home" "/usr/bin/$name" --version) ||
  fail "/usr/bin/$name --version ended with status $?"
[ "$(head -n 1 <<<"$out")" = "$name $upstream" ] || fail "--version says '$(head -n 1 <<<"$out")', the package is $upstream"

# A test release says so in --version and in the package's description; a
# real one (RAMSELQ_FIRMWARE_DIR, passed on by debian/rules) says neither.
manifest=${RAMSELQ_FIRMWARE_DIR:-$root/firmware/bundle}/release.manifest
description=$(dpkg-deb -f "$deb" Description)
if grep -E -q '^[[:space:]]*test_release[[:space:]]*=[[:space:]]*yes[[:space:]]*$' "$manifest"; then
  grep -q -x 'Adapter firmware release: V[0-9]*\.[0-9]* (test release: for the simulated adapter only)' <<<"$out" ||
    fail "--version does not name the test release: $out"
  grep -q 'This build carries firmware release V[0-9.]*, a test release' <<<"$description" ||
    fail "the package's description does not name the test release: $description"
else
  grep -q 'test release' <<<"$out$description" && fail "a real release is called a test release: $out $description"
fi

# Installed, it speaks the user's language from /usr/share/locale, and the
# menu entry and the software centre's entry carry the translated fields.
de=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 HOME="$work/home" \
  "/usr/bin/$name" --version | tail -n 1)
grep -q '^Firmware-Version für den Adapter: ' <<<"$de" || fail "--version under LANG=de_DE.UTF-8 says '$de'"
grep -q '^Name\[de\]=' "/usr/share/applications/$name.desktop" || fail "the menu entry has no German name"
grep -q '<summary xml:lang="ja">' /usr/share/metainfo/*.metainfo.xml || fail "the AppStream entry has no Japanese summary"

# --- removed again -----------------------------------------------------------------------
echo "-- apt-get purge $name"
$sudo apt-get purge -y -qq "$name" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "apt-get purge"; }
dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed' && fail "$name is still installed"
left=()
for f in "${files[@]}" "/usr/share/doc/$name"; do [ -e "$f" ] && left+=("$f"); done
[ ${#left[@]} -eq 0 ] || fail "left behind after purge: ${left[*]}"

mkdir -p "$keep"
cp "$deb" "$keep/"
echo "package: $deb_name, $(stat -c %s "$deb") bytes (installed $(dpkg-deb -f "$deb" Installed-Size) KiB)"
echo "Depends: $depends"
echo "package stage: passed in $((SECONDS - started)) s (dpkg-buildpackage $((built - started)) s); kept in ${keep#"$root"/}/"
