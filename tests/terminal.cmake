# The terminal's --list, --search and --update against the emulated adapter,
# with no display; the command line's table of statuses, and one adapter
# among several.
# Stops from outside come as each system sends them (terminal/outside_stop.h);
# pseudo-terminals (openpty, from libutil), a FIFO in the lock's place and a
# signal in the question's read are Linux's alone (terminal_posix_test.cpp).
if(WIN32)
  set(_terminal_system_tests terminal/outside_stop_windows.cpp terminal/console_windows_test.cpp)
  set(_terminal_system_libs)
else()
  set(_terminal_system_tests terminal/outside_stop_posix.cpp terminal/terminal_posix_test.cpp
      terminal/console_posix_test.cpp)
  set(_terminal_system_libs util)
endif()
# Left out on the stand-in HID library: the adapter's lock held by its USB
# port path, which udev gives. On Linux also what needs the system to place
# the stand-in's adapters at all (a location to list, pick or lock by): udev
# knows none of them, where Windows places them from their paths.
set(_terminal_not_on_standin TerminalUpdate.AnotherToolHoldingTheAdapterIsWaitedForByNoOne)
if(RAMSELQ_EMULATOR_STANDIN)
  list(APPEND _terminal_system_tests common/adapter_location_standin.cpp)
  if(NOT WIN32)
    list(APPEND _terminal_not_on_standin CommandTable.WhileAnotherToolHasTheAdapterEachCommandEndsBusy
         CommandTable.TwoAdaptersWithTheDefaultsSerialArePickedByTheirPortAlone SeveralAdapters.*)
  endif()
else()
  list(APPEND _terminal_system_tests common/adapter_location_umockdev.cpp)
endif()
ramselq_add_test(terminal_test
  SOURCES terminal/terminal_test_main.cpp terminal/terminal_test.cpp terminal/command_table_test.cpp
          terminal/console_test.cpp ${_terminal_system_tests}
  LIBS ramselq_terminal ramselq_emulator nlohmann_json::nlohmann_json ${_terminal_system_libs}
  LABELS "terminal;threads"
  NOT_ON_STANDIN ${_terminal_not_on_standin})
if(WIN32)
  # The console's code page after a program ends, read from the console the
  # test shares with it: the shipped console program, and a program that
  # readies the console as main does and ends each way a program can.
  add_executable(ramselq-code-page-child terminal/code_page_child.cpp)
  target_include_directories(ramselq-code-page-child PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(ramselq-code-page-child PRIVATE ramselq_terminal)
  add_dependencies(terminal_test ramselq-code-page-child)
  target_compile_definitions(terminal_test PRIVATE
    RAMSELQ_CODE_PAGE_CHILD="$<TARGET_FILE:ramselq-code-page-child>"
    RAMSELQ_CONSOLE_PROGRAM="${CMAKE_BINARY_DIR}/dist/ramsel-q-update.com")

  # The writers' lock's folders below %ProgramData%, as others may have left
  # them. The cases change %ProgramData% itself: a Wine prefix of the test's
  # own (made on the first run), never the one the other suites share.
  ramselq_add_test(writer_lock_windows_test
    SOURCES terminal/terminal_test_main.cpp terminal/writer_lock_windows_test.cpp common/folder_access_windows.cpp
    LIBS ramselq_terminal ramselq_emulator
    LABELS terminal
    ENVIRONMENT WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wine-writer-lock)
  target_link_libraries(writer_lock_windows_test PRIVATE advapi32)
endif()

# The exit statuses have one home, app/terminal/exit_status.h: --help prints
# its table and the build writes it into the manual page; the user's guide
# shows a copy, which must not drift from it.
if(NOT WIN32)
  add_test(NAME terminal.exit_statuses_in_the_guide
    COMMAND ramselq_exit_status_doc check ${CMAKE_SOURCE_DIR}/docs/user-guide.md)
  set_tests_properties(terminal.exit_statuses_in_the_guide PROPERTIES LABELS "terminal;package" TIMEOUT 30)
endif()
