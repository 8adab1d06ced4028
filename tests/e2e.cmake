# End to end: the installed files, and the shipped program driven through its
# window (under Xvfb) against the emulator process.
if(NOT WIN32)
find_package(X11 REQUIRED)

# Scenario generator and checker of the emulator's state and transcript.
add_executable(ramselq-e2e-adapter e2e/e2e_adapter.cpp)
target_include_directories(ramselq-e2e-adapter PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(ramselq-e2e-adapter PRIVATE ramselq_core ZLIB::ZLIB)

# Closes a window the way a window manager's close button does.
add_executable(ramselq-e2e-close e2e/close_window.c)
target_link_libraries(ramselq-e2e-close PRIVATE X11::X11)

set(_e2e_env
  "RAMSELQ_APP=$<TARGET_FILE:ramsel-q-update>"
  "RAMSELQ_E2E_ADAPTER=$<TARGET_FILE:ramselq-e2e-adapter>"
  "RAMSELQ_E2E_CLOSE=$<TARGET_FILE:ramselq-e2e-close>"
  "RAMSELQ_SCENARIOS=${CMAKE_SOURCE_DIR}/emulator/scenarios")
# The journeys below drive the program against the emulator process, which
# runs under umockdev: a build on the emulator's stand-in HID library has
# neither, and leaves them out.
if(NOT RAMSELQ_EMULATOR_STANDIN)
  list(APPEND _e2e_env
    "RAMSELQ_EMULATOR=$<TARGET_FILE:ramsel-q-emulator>"
    "RAMSELQ_LAUNCHER=${CMAKE_BINARY_DIR}/run-with-emulator.sh")
endif()

# The committed scenario files are the generator's output.
add_test(NAME e2e.scenarios_are_generated
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_scenarios.sh)
set_tests_properties(e2e.scenarios_are_generated PROPERTIES LABELS e2e ENVIRONMENT "${_e2e_env}")

# cmake --install puts the program, the udev rule, the menu entry and the icon in place.
add_test(NAME e2e.install
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_test.sh ${CMAKE_BINARY_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-install)
set_tests_properties(e2e.install PROPERTIES LABELS e2e TIMEOUT 120)

if(NOT RAMSELQ_EMULATOR_STANDIN)
# A user's journeys through the window: JOURNEY ADAPTER; screenshots and
# transcripts stay in tests/e2e-<journey>/ of the build directory.
function(ramselq_add_e2e_journey journey adapter)
  add_test(NAME e2e.${journey}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/journey.sh ${journey} ${adapter}
            ${CMAKE_CURRENT_BINARY_DIR}/e2e-${journey})
  # One X display and one emulated adapter per journey; RUN_SERIAL keeps a
  # loaded machine from starving the timings of the USB model.
  set_tests_properties(e2e.${journey} PROPERTIES LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE
                       ENVIRONMENT "${_e2e_env}")
endfunction()
ramselq_add_e2e_journey(search needs-full-update)
ramselq_add_e2e_journey(downgrade-no newer-release)
ramselq_add_e2e_journey(update-6 needs-full-update)
ramselq_add_e2e_journey(update-2 needs-app-update)
ramselq_add_e2e_journey(downgrade-yes newer-release)
ramselq_add_e2e_journey(damaged-record damaged-record)
ramselq_add_e2e_journey(update-fail needs-full-update)
ramselq_add_e2e_journey(update-refused needs-full-update)
ramselq_add_e2e_journey(search-without-log needs-full-update)
ramselq_add_e2e_journey(two-tools needs-full-update)
endif()


# Another release, made by the packer into the build tree (V1.21, application
# V3.9, bootloader V2.6, marked for real adapters), and the shipped program
# built with it in a build tree of its own: it names, compares and writes
# that release's numbers, carries nothing of the bundled release, and has no
# test release's gate (the program runs without the simulated marker).
set(RAMSELQ_SECOND_RELEASE ${CMAKE_CURRENT_BINARY_DIR}/second-release)
add_custom_command(OUTPUT ${RAMSELQ_SECOND_RELEASE}/release.manifest
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RAMSELQ_SECOND_RELEASE}
  COMMAND ramsel-q-fwpack --release 0x00030115 --app-version 0x0309 --boot-version 0x0206 --mark-real
          ${RAMSELQ_SECOND_RELEASE}
  DEPENDS ramsel-q-fwpack
  COMMENT "Packing the second firmware release of the tests"
  VERBATIM)
add_custom_target(ramselq_second_release ALL DEPENDS ${RAMSELQ_SECOND_RELEASE}/release.manifest)

set(_second_release_test bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/second_release_test.sh)
set(_second_release_build ${CMAKE_CURRENT_BINARY_DIR}/second-release-build)
# The program once more, with the same compiler settings as this build.
add_test(NAME e2e.second_release_build
  COMMAND ${_second_release_test} build ${CMAKE_SOURCE_DIR} ${RAMSELQ_SECOND_RELEASE} ${_second_release_build}
          -G "${CMAKE_GENERATOR}" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} "-DRAMSELQ_SANITIZE=${RAMSELQ_SANITIZE}")
set_tests_properties(e2e.second_release_build PROPERTIES LABELS "firmware;e2e" TIMEOUT 1800
                     FIXTURES_SETUP second_release)
if(NOT RAMSELQ_EMULATOR_STANDIN)
add_test(NAME e2e.second_release
  COMMAND ${_second_release_test} check ${CMAKE_SOURCE_DIR} ${RAMSELQ_SECOND_RELEASE} ${_second_release_build}
          ${CMAKE_CURRENT_BINARY_DIR}/e2e-second-release)
set_tests_properties(e2e.second_release PROPERTIES LABELS "firmware;e2e" TIMEOUT 300 RUN_SERIAL TRUE
                     FIXTURES_REQUIRED second_release ENVIRONMENT "${_e2e_env}")

# The program from a terminal, with no display: --search, an --update on a
# pseudo-terminal stopped by SIGINT in the application image, --search, the
# --update that completes it into a pipe, --search.
add_test(NAME e2e.terminal
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_journey.sh ${CMAKE_CURRENT_BINARY_DIR}/e2e-terminal)
set_tests_properties(e2e.terminal PROPERTIES LABELS "e2e;terminal" TIMEOUT 300 RUN_SERIAL TRUE
                     ENVIRONMENT "${_e2e_env}")

# --update when its output goes away: into a pipe that closes (| head -3),
# and SIGHUP on a pseudo-terminal in the application image.
add_test(NAME e2e.terminal_signals
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_signals.sh ${CMAKE_CURRENT_BINARY_DIR}/e2e-terminal-signals)
set_tests_properties(e2e.terminal_signals PROPERTIES LABELS "e2e;terminal" TIMEOUT 300 RUN_SERIAL TRUE
                     ENVIRONMENT "${_e2e_env}")

# Three adapters on USB: --list, and --update --serial of one of them on a
# dumb terminal (no escape sequences), the others left as they were.
add_test(NAME e2e.terminal_several
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_several.sh ${CMAKE_CURRENT_BINARY_DIR}/e2e-terminal-several)
set_tests_properties(e2e.terminal_several PROPERTIES LABELS "e2e;terminal" TIMEOUT 300 RUN_SERIAL TRUE
                     ENVIRONMENT "${_e2e_env};RAMSELQ_E2E_TWO_ADAPTERS=$<TARGET_FILE:ramselq-e2e-two-adapters>")

# The window's lines at start and after each long hint, and screenshots of
# every state a user meets: the shipped program (with the test hooks' layout
# report) under Xvfb, against the emulator process and against two adapters.
add_executable(ramselq-e2e-layout e2e/layout_check.cpp)
target_link_libraries(ramselq-e2e-layout PRIVATE nlohmann_json::nlohmann_json)
add_executable(ramselq-e2e-two-adapters e2e/two_adapters.cpp)
target_link_libraries(ramselq-e2e-two-adapters PRIVATE ramselq_emulator)
add_test(NAME e2e.window_texts
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_texts.sh ${CMAKE_CURRENT_BINARY_DIR}/e2e-window-texts)
set_tests_properties(e2e.window_texts PROPERTIES LABELS "e2e;gui" TIMEOUT 300 RUN_SERIAL TRUE
                     ENVIRONMENT "${_e2e_env};RAMSELQ_E2E_LAYOUT=$<TARGET_FILE:ramselq-e2e-layout>;RAMSELQ_E2E_TWO_ADAPTERS=$<TARGET_FILE:ramselq-e2e-two-adapters>")

# The window under each desktop's window manager, driven by keys alone, and
# a screen reader's view of it (AT-SPI): tests/desktop/.
add_test(NAME desktop.window_managers
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/desktop/window_managers.sh ${CMAKE_CURRENT_BINARY_DIR}/desktop-window-managers)
add_test(NAME desktop.screen_reader
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/desktop/screen_reader.sh ${CMAKE_CURRENT_BINARY_DIR}/desktop-screen-reader)
set_tests_properties(desktop.window_managers desktop.screen_reader PROPERTIES LABELS "desktop;gui" TIMEOUT 600
                     RUN_SERIAL TRUE ENVIRONMENT "${_e2e_env};RAMSELQ_E2E_LAYOUT=$<TARGET_FILE:ramselq-e2e-layout>")
endif()
endif()

if(WIN32)
# The shipped Windows programs end to end under Wine (scripts/wine-run.sh):
# dist/ with the emulator's stand-in hidapi.dll in place of the real one,
# the stand-in playing a scenario's adapter. Each test keeps a Wine prefix of
# its own in the build tree (made on the first run); screenshots, sessions,
# transcripts and states stay in tests/e2e-windows-*/.

# Reads the texts of a window's controls from another Windows program, as
# an accessibility tool does.
add_executable(ramselq-e2e-window-texts e2e/windows_window_texts.c)
target_link_options(ramselq-e2e-window-texts PRIVATE -municode)

set(_windows_e2e_env
  "RAMSELQ_WINDOWS_DIST=${CMAKE_BINARY_DIR}/dist"
  "RAMSELQ_STANDIN_DLL=$<TARGET_FILE:ramselq_hidapi_standin>"
  "RAMSELQ_SCENARIOS=${CMAKE_SOURCE_DIR}/emulator/scenarios"
  "RAMSELQ_FIRMWARE_DIR=${RAMSELQ_FIRMWARE_DIR}"
  "RAMSELQ_OBJDUMP=${CMAKE_OBJDUMP}"
  "RAMSELQ_E2E_WINDOW_TEXTS=$<TARGET_FILE:ramselq-e2e-window-texts>")

# The window in an X server of its own (Xvfb): Search, Update FW (6 steps)
# to "Update Done", Alt+F4; a second run finds the firmware newest.
add_test(NAME e2e.windows_journey
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_journey.sh ${CMAKE_CURRENT_BINARY_DIR}/e2e-windows-journey
          ${CMAKE_CURRENT_BINARY_DIR}/wine-e2e-windows-journey)
# The terminal program in cmd.exe, without a display: --search --json,
# --update --yes, --search, and the test release's gate.
add_test(NAME e2e.windows_console
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_console.sh ${CMAKE_CURRENT_BINARY_DIR}/e2e-windows-console
          ${CMAKE_CURRENT_BINARY_DIR}/wine-e2e-windows-console)
# The window at 96, 120, 144 and 192 DPI (100 to 200 %) driven by keys
# alone: start, search, update, the question, a second search, the long
# hint; every line whole, in view. Two DPIs a test, side by side.
foreach(_dpis IN ITEMS "96;144" "120;192")
  string(REPLACE ";" "_" _name "${_dpis}")
  add_test(NAME e2e.windows_desktop_${_name}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_desktop.sh ${CMAKE_CURRENT_BINARY_DIR}/e2e-windows-desktop-${_name}
            ${CMAKE_CURRENT_BINARY_DIR}/wine-e2e-windows-desktop ${_dpis})
  set_tests_properties(e2e.windows_desktop_${_name} PROPERTIES LABELS "windows;e2e;desktop" TIMEOUT 600
                       ENVIRONMENT "${_windows_e2e_env}")
endforeach()
set_tests_properties(e2e.windows_journey e2e.windows_console PROPERTIES LABELS "windows;e2e" TIMEOUT 300
                     ENVIRONMENT "${_windows_e2e_env}")

# The terminal program with the real hidapi.dll through Wine's own HID stack
# to the Linux emulator's hidraw node (umockdev): search and both updates
# with the adapter's report descriptor and a longer one, and a cut update
# completed. Wine 8's cfgmgr32 lacks what hidapi's hid_init needs: the test
# puts one of its own beside the program (never shipped).
add_library(ramselq_test_cfgmgr32 SHARED e2e/wine_cfgmgr32.c e2e/wine_cfgmgr32.def)
target_link_libraries(ramselq_test_cfgmgr32 PRIVATE setupapi)
set_target_properties(ramselq_test_cfgmgr32 PROPERTIES PREFIX "" OUTPUT_NAME cfgmgr32
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/hid-chain)
# The emulator built for Linux, where scripts/test-windows.sh builds it.
set(RAMSELQ_LINUX_EMULATOR ${CMAKE_SOURCE_DIR}/build-windows-chain/emulator/ramsel-q-emulator
    CACHE FILEPATH "ramsel-q-emulator built for Linux, for the chain through Wine's HID stack")
add_test(NAME e2e.windows_hid_chain
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_hid_chain.sh ${CMAKE_CURRENT_BINARY_DIR}/e2e-windows-hid-chain)
set_tests_properties(e2e.windows_hid_chain PROPERTIES LABELS "windows;e2e" TIMEOUT 600
  ENVIRONMENT "RAMSELQ_WINDOWS_DIST=${CMAKE_BINARY_DIR}/dist;RAMSELQ_TEST_CFGMGR32=$<TARGET_FILE:ramselq_test_cfgmgr32>;\
RAMSELQ_LINUX_EMULATOR=${RAMSELQ_LINUX_EMULATOR};RAMSELQ_SCENARIOS=${CMAKE_SOURCE_DIR}/emulator/scenarios;\
RAMSELQ_FIRMWARE_DIR=${RAMSELQ_FIRMWARE_DIR}")
# The window's journey (Search, Update FW to "Update Done") through the same chain.
add_test(NAME e2e.windows_hid_chain_window
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_journey.sh ${CMAKE_CURRENT_BINARY_DIR}/e2e-windows-hid-chain-window
          ${CMAKE_CURRENT_BINARY_DIR}/wine-e2e-windows-hid-chain-window)
set_tests_properties(e2e.windows_hid_chain_window PROPERTIES LABELS "windows;e2e" TIMEOUT 300
  ENVIRONMENT "${_windows_e2e_env};RAMSELQ_TEST_CFGMGR32=$<TARGET_FILE:ramselq_test_cfgmgr32>;\
RAMSELQ_LINUX_EMULATOR=${RAMSELQ_LINUX_EMULATOR}")
endif()
