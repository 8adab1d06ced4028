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
