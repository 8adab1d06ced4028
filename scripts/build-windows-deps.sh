#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links, from Debian's source
# packages, with Debian's MinGW-w64 compilers, into one prefix:
#
#   prefix=$(bash scripts/build-windows-deps.sh [--smoke])
#
# zlib, libpng, expat, libjpeg-turbo, OpenSSL's libcrypto, wxWidgets and
# googletest as static libraries, hidapi as hidapi.dll (the one DLL that sits
# beside the program). The prefix is kept outside the checkout, under
#   ${RAMSELQ_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/ramsel-q-update/windows-deps}/<key>/prefix
# where <key> names the exact Debian source packages, the compilers and this
# script with the toolchain file: a change of any of them builds anew, an
# unchanged set is reused at once. The stamp that marks a prefix complete is
# written last, so an interrupted build is taken up again (each library that
# had finished is kept). The prefix is the last line on stdout; everything
# else goes to stderr and to the build log beside the prefix.
#
# --smoke  then builds scripts/windows-smoke against the prefix and runs it
#          under Wine (scripts/windows-smoke.sh).
#
# Installs its Debian packages with apt-get (through sudo when not root) and
# adds deb-src entries if the machine has none. RAMSELQ_JOBS sets the build's
# parallelism (default: all cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${RAMSELQ_JOBS:-$(nproc)}
smoke=0
for arg in "$@"; do
  case $arg in
    --smoke) smoke=1 ;;
    *) echo "usage: $0 [--smoke]" >&2; exit 2 ;;
  esac
done

log() { echo "windows-deps: $*" >&2; }
die() { log "$*"; exit 1; }
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# Debian source packages, in build order of what needs what.
sources=(zlib libpng1.6 expat libjpeg-turbo openssl hidapi googletest wxwidgets3.2)
triple=x86_64-w64-mingw32
packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  dpkg-dev cmake ninja-build make pkg-config perl
  wine wine64 nlohmann-json3-dev
)

# --- Packages and deb-src entries -------------------------------------------

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
apt_updated=0
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >&2
  apt_updated=1
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# apt-get source needs deb-src entries; a stock Debian 12 image has only deb
# ones. Mirror the machine's deb entries (debian.sources), or Debian's own.
has_deb_src() {
  grep -Eqs '^[[:space:]]*Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
    grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}
if ! has_deb_src; then
  src_list=/etc/apt/sources.list.d/debian-src.sources
  log "adding $src_list"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # Each stanza whose Types names deb, as deb-src; comments dropped.
    awk 'BEGIN { RS = "" }
         { n = split($0, l, "\n"); deb = 0
           for (i = 1; i <= n; i++) if (l[i] ~ /^Types:/ && (" " l[i] " ") ~ /[ \t]deb[ \t]/) deb = 1
           if (!deb) next
           for (i = 1; i <= n; i++) {
             if (l[i] ~ /^#/) continue
             if (l[i] ~ /^Types:/) l[i] = "Types: deb-src"
             print l[i]
           }
           print "" }' /etc/apt/sources.list.d/debian.sources | $sudo tee "$src_list" >/dev/null
  fi
  if [ ! -s "$src_list" ]; then
    printf '%s\n' \
      'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' '' \
      'Types: deb-src' 'URIs: http://deb.debian.org/debian-security' 'Suites: bookworm-security' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      $sudo tee "$src_list" >/dev/null
  fi
  $sudo apt-get update -qq >&2
  apt_updated=1
fi

# The .dsc of every source package apt would fetch: name, size and hash.
dsc_lines() { apt-get source --print-uris -qq "${sources[@]}" 2>/dev/null | grep "\.dsc' " || true; }
dscs=$(dsc_lines)
if [ "$(printf '%s\n' "$dscs" | grep -c .)" -ne ${#sources[@]} ] && [ $apt_updated -eq 0 ]; then
  $sudo apt-get update -qq >&2
  dscs=$(dsc_lines)
fi
[ "$(printf '%s\n' "$dscs" | grep -c .)" -eq ${#sources[@]} ] ||
  die "apt-get source finds not all of: ${sources[*]}"

# --- The key ----------------------------------------------------------------

compilers=$(dpkg-query -W -f='${Package} ${Version}\n' \
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
  nlohmann-json3-dev)
manifest=$(
  printf '%s\n' "$dscs" | awk '{ print $2, $4 }' | sort
  printf '%s\n' "$compilers"
  sha256sum "$0" "$toolchain" | awk '{ print $1 }'
)
key=$(printf '%s\n' "$manifest" | sha256sum | cut -c1-16)
base=${RAMSELQ_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/ramsel-q-update/windows-deps}
top=$base/$key
prefix=$top/prefix
stamp=$top/complete

finish() {
  if [ $smoke -eq 1 ]; then
    bash "$root/scripts/windows-smoke.sh" "$prefix" >&2
  fi
  echo "$prefix"
  exit 0
}
[ -f "$stamp" ] && finish

mkdir -p "$top"
# One build per key at a time; a second caller waits and then reuses it.
exec 8>"$top.lock"
if ! flock -n 8; then
  log "waiting for another build of $top"
  flock 8
fi
[ -f "$stamp" ] && finish

printf '%s\n' "$manifest" >"$top/manifest"
buildlog=$top/build.log
work=$top/build
srcdir=$base/src
mkdir -p "$prefix" "$work" "$srcdir"
log "building into $prefix with -j $jobs (log: $buildlog)"

# --- Sources ----------------------------------------------------------------

# apt-get source verifies what is there already and fetches the rest. Run as
# root it cannot drop to the _apt user for a directory of ours; say so rather
# than warn.
apt_src_opts=()
[ "$(id -u)" -eq 0 ] && apt_src_opts=(-o APT::Sandbox::User=root)
if ! (cd "$srcdir" && apt-get "${apt_src_opts[@]}" source --download-only -qq "${sources[@]}") >>"$buildlog" 2>&1; then
  # Package lists older than the archive name files it no longer has: read
  # them anew and start over, as the versions (so the key) may have moved.
  if [ -z "${RAMSELQ_DEPS_LISTS_UPDATED:-}" ]; then
    log "apt-get source failed; updating the package lists"
    $sudo apt-get update -qq >&2
    exec 8>&-
    RAMSELQ_DEPS_LISTS_UPDATED=1 exec bash "$0" "$@"
  fi
  tail -n 20 "$buildlog" >&2
  die "apt-get source failed"
fi

# unpack <source package>: its tree, Debian's patches applied, in $work.
unpack() {
  local dsc
  dsc=$(printf '%s\n' "$dscs" | awk -v p="$1" '$2 ~ "^" p "_" { print $2 }')
  rm -rf "$work/$1"
  dpkg-source --no-check -x "$srcdir/$dsc" "$work/$1" >/dev/null
}

# --- One step per library ---------------------------------------------------

export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$prefix/share/pkgconfig
export PKG_CONFIG_PATH=
cc=$triple-gcc-posix
cxx=$triple-g++-posix
# -O1: a tenth less compile time than -O2 for wxWidgets and OpenSSL, and a
# dialog, a 128-pixel logo and test-image ciphering need no more.
opt="-O1"

cmake_dep() {  # cmake_dep <source dir> <cmake args...>: configure, build, install
  local src=$1; shift
  cd "$src"
  cmake -S "$src" -B "$src/_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DRAMSELQ_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$opt -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="$opt -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$src/_build" -j "$jobs"
  cmake --install "$src/_build"
}

build_zlib() {
  unpack zlib && cd "$work/zlib"
  CHOST=$triple CC=$cc AR=$triple-ar RANLIB=$triple-ranlib CFLAGS="$opt" \
    ./configure --static --prefix="$prefix"
  make -j "$jobs" libz.a
  make install
}

build_libpng1.6() {
  unpack libpng1.6
  cmake_dep "$work/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

build_expat() {
  unpack expat
  # Debian's fixes test "#if XML_DTD == 1", as its autotools build defines
  # it; expat's CMake template defines it empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/; s/^#cmakedefine XML_NS$/#cmakedefine XML_NS 1/' \
    "$work/expat/expat/expat_config.h.cmake"
  cmake_dep "$work/expat/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
}

build_libjpeg-turbo() {
  unpack libjpeg-turbo
  # Without nasm: the plain C codec is fast enough for a 128-pixel logo.
  cmake_dep "$work/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
}

# Only the test tools use OpenSSL, for AES-128 (ECB and CBC) through EVP:
# everything else is left out, and only libcrypto is built (so neither the
# programs nor the manuals: OpenSSL 3.0 has no no-apps, no-docs).
openssl_off=(
  no-shared no-asm no-tests no-module no-engine no-dso no-dynamic-engine
  no-bulk no-legacy no-deprecated no-ssl no-tls no-dtls no-sock no-ui-console no-autoload-config
  no-ec no-ec2m no-sm2 no-gost no-scrypt no-rfc3779 no-mdc2 no-ocsp no-ts no-cms no-cmp no-ct
  no-srp no-srtp no-psk no-siphash no-siv no-whirlpool no-seed no-idea no-rc2 no-rc4 no-rc5 no-md4
  no-bf no-cast no-camellia no-aria no-sm3 no-sm4 no-chacha no-poly1305 no-blake2 no-des no-dh no-dsa
  no-ocb no-cmac no-comp no-zlib no-async no-uplink no-capieng no-padlockeng no-loadereng
)
build_openssl() {
  unpack openssl && cd "$work/openssl"
  ./Configure mingw64 "${openssl_off[@]}" --prefix="$prefix" --libdir=lib --release \
    CC=$cc AR=$triple-ar RANLIB=$triple-ranlib RC=$triple-windres CFLAGS="$opt"
  make -j "$jobs" build_generated
  make -j "$jobs" libcrypto.a libcrypto.pc
  install -d "$prefix/include/openssl" "$prefix/lib/pkgconfig"
  install -m 644 include/openssl/*.h "$prefix/include/openssl/"
  install -m 644 libcrypto.a "$prefix/lib/"
  install -m 644 libcrypto.pc "$prefix/lib/pkgconfig/"
}

# hidapi 0.13.1's hid_write waits 1 s for a write to complete, then returns
# -1 and leaves the write pending: the adapter may still take the block, and
# the next write reuses the pending write's OVERLAPPED. The tool allows a
# write 10 s, and a write given up must be gone before the next try: so the
# wait is 10 s, and a write that outlasts it is cancelled, and its end waited
# for, before hid_write returns. (hidapi 0.14 lets a caller set the wait,
# hid_winapi_set_write_timeout, but Debian 12 has 0.13.1 alone.) The wait is
# also written into the prefix, share/hidapi/write-wait-ms, for the stand-in
# HID library of the tests to wait as long.
hidapi_write_wait_ms=10000
build_hidapi() {
  unpack hidapi
  local hid_c=$work/hidapi/windows/hid.c
  WAIT=$hidapi_write_wait_ms perl -0pi -e 's{(res = WaitForSingleObject\(dev->write_ol\.hEvent, )1000(\);\n\t\tif \(res != WAIT_OBJECT_0\) \{\n\t\t\t/\* There was a Timeout\. \*/\n\t\t\tregister_winapi_error\(dev, L"hid_write/WaitForSingleObject"\);\n)}{${1}$ENV{WAIT}${2}\t\t\tCancelIo(dev->device_handle);\n\t\t\tGetOverlappedResult(dev->device_handle, &dev->write_ol, &bytes_written, TRUE);\n} or die "hid.c: no write wait\n"' "$hid_c"
  grep -q "hEvent, $hidapi_write_wait_ms);" "$hid_c"
  grep -q 'GetOverlappedResult(dev->device_handle, &dev->write_ol, &bytes_written, TRUE);' "$hid_c"
  # hidapi.dll, as hidapi's own Windows builds name it (MinGW would say
  # libhidapi.dll), needing no MinGW runtime DLL beside it.
  printf 'set(CMAKE_SHARED_LIBRARY_PREFIX "")\n' >"$work/hidapi/dll-name.cmake"
  cmake_dep "$work/hidapi" -DBUILD_SHARED_LIBS=ON -DHIDAPI_BUILD_HIDTEST=OFF \
    -DCMAKE_PROJECT_INCLUDE="$work/hidapi/dll-name.cmake" \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -static"
  mkdir -p "$prefix/share/hidapi"
  echo "$hidapi_write_wait_ms" >"$prefix/share/hidapi/write-wait-ms"
}

build_googletest() {
  unpack googletest
  # Windows' own threads in gtest, as its Windows builds use them.
  cmake_dep "$work/googletest" -Dgtest_disable_pthreads=ON -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
}

# The tool links xrc, core and base: one dialog of static texts, buttons,
# check boxes, choices, a notebook, panels and a gauge, message boxes, box
# sizers, threads, the single instance checker, PNG and JPEG images, the
# memory file system, XRC with its bitmap handler. Everything else is off,
# wxHTML too (XRC needs it only for its HTML controls): each feature left out
# is compile time saved on every CI run. The msw port needs menus, the menu
# bar and the image list whether a program uses them or not.
wx_features=(
  --disable-all-features
  --enable-intl --enable-threads --enable-log --enable-file --enable-ffile --enable-textfile --enable-textbuf
  --enable-streams --enable-filesystem --enable-datetime --enable-stopwatch --enable-timer --enable-stdpaths
  --enable-snglinst --enable-cmdline --enable-dynlib --enable-dynamicloader --enable-longlong --enable-variant
  --enable-any --enable-exceptions --enable-printfposparam --enable-sysoptions --enable-fontmap --enable-geometry
  --enable-regkey --enable-base64
  --enable-xrc --disable-html
  --enable-image --enable-wxdib --enable-uxtheme --enable-display --enable-accel --enable-validators
  --enable-loggui --enable-tooltips --enable-mousewheel --enable-ico_cur --enable-palette
  --enable-msgdlg --enable-button --enable-checkbox --enable-choice --enable-notebook --enable-gauge
  --enable-stattext --enable-statbmp --enable-statline --enable-statbox --disable-accessibility
  --enable-imaglist --enable-menus --enable-menubar --enable-fontenum --enable-ole --enable-dataobj
)
build_wxwidgets3.2() {
  unpack wxwidgets3.2
  local wx=$work/wxwidgets3.2
  # Precompiled headers halve the build. With them, event.cpp misses the
  # header it includes only without them when there is no wxTextCtrl.
  sed -i 's|^#include "wx/evtloop.h"$|&\n#if wxUSE_GUI\n    #include "wx/textentry.h"\n#endif|' "$wx/src/common/event.cpp"
  grep -q '^    #include "wx/textentry.h"$' "$wx/src/common/event.cpp"
  mkdir -p "$wx/_build" && cd "$wx/_build"
  ../configure --host=$triple --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" --prefix="$prefix" \
    --with-msw --disable-shared --enable-unicode --disable-debug_info --disable-tests --without-subdirs --enable-pch \
    --with-zlib=sys --with-libpng=sys --with-libjpeg=sys --with-expat=sys --without-libtiff \
    --without-regex --without-liblzma --without-libcurl --without-opengl --without-nanosvg \
    "${wx_features[@]}" \
    CC=$cc CXX=$cxx AR=$triple-ar RANLIB=$triple-ranlib WINDRES=$triple-windres NM=$triple-nm STRIP=$triple-strip \
    CFLAGS="$opt" CXXFLAGS="$opt" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
  make -j "$jobs"
  make install
  # A static link needs every library named, and wx-config names only those
  # asked for: "--libs xrc core base" would leave out the xml library xrc
  # is built on. Add it, as a shared build gets it through xrc's own DLL.
  local config
  config=$(readlink -f "$prefix/bin/wx-config")
  perl -0pi -e 's/^(wx_libs=`echo "\$libs_parameters" \| tr .,. . .`\n)/$1\n# xrc is built on xml: a static link must name it too.\nif match_field xrc \$wx_libs \&\& not match_field xml \$wx_libs; then\n    wx_libs="\$wx_libs xml"\nfi\n/m or die "wx-config: no libs line\n"' "$config"
  "$prefix/bin/wx-config" --static --libs xrc core base | grep -q '_xml-'
}

# nlohmann_json is header-only and the same on every system: Debian's
# package for the build machine serves, copied here so that a cross build
# finds it in the prefix and never looks into /usr/include.
build_nlohmann-json3() {
  cp -a /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

step() {  # step <source package>: build it unless done already
  local done_file=$work/.done-$1 t0=$EPOCHREALTIME
  [ -f "$done_file" ] && return 0
  log "$1 ..."
  # Not as a condition: bash ignores set -e inside one.
  set +e
  (set -e; "build_$1") >>"$buildlog" 2>&1
  local rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 40 "$buildlog" >&2
    die "building $1 failed (log: $buildlog)"
  fi
  touch "$done_file"
  log "$1 built in $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }') s"
}

t_all=$EPOCHREALTIME
for s in "${sources[@]}" nlohmann-json3; do step "$s"; done
rm -rf "$work"
touch "$stamp"
log "all built in $(awk -v a="$t_all" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }') s: $prefix ($(du -sh "$prefix" | cut -f1))"
finish
