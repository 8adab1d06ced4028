# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compilers.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DRAMSELQ_WINDOWS_PREFIX="$(bash scripts/build-windows-deps.sh)" ...
#
# The posix-thread flavour of the compilers: std::thread, std::mutex and
# std::condition_variable need it (the win32 flavour has no <thread>).
# Programs built here run under Wine (scripts/wine-run.sh), so try_run and
# gtest_discover_tests work in a cross build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RAMSELQ_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RAMSELQ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAMSELQ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RAMSELQ_MINGW_TRIPLE}-windres)

# Where scripts/build-windows-deps.sh installed the libraries. try_compile
# projects read this file again without the cache: hand the prefix on.
if(NOT RAMSELQ_WINDOWS_PREFIX AND DEFINED ENV{RAMSELQ_WINDOWS_PREFIX})
  set(RAMSELQ_WINDOWS_PREFIX "$ENV{RAMSELQ_WINDOWS_PREFIX}")
endif()
set(RAMSELQ_WINDOWS_PREFIX "${RAMSELQ_WINDOWS_PREFIX}" CACHE PATH
    "Prefix of the cross-built Windows dependencies (scripts/build-windows-deps.sh prints it)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RAMSELQ_WINDOWS_PREFIX)

# Libraries, headers and package files come from the prefix and the MinGW
# sysroot only, never from the Linux host; programs (wx-config aside, which
# FindwxWidgets looks up in the root path on purpose) from the host.
set(CMAKE_FIND_ROOT_PATH ${RAMSELQ_WINDOWS_PREFIX} /usr/${RAMSELQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config likewise sees the prefix alone.
if(RAMSELQ_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${RAMSELQ_WINDOWS_PREFIX}/lib/pkgconfig:${RAMSELQ_WINDOWS_PREFIX}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

get_filename_component(_ramselq_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_ramselq_wine_run}")
unset(_ramselq_wine_run)
