# The terminal's --list, --search and --update against the emulated adapter,
# with no display; the command line's table of statuses, and one adapter
# among several.
# Left out on the stand-in HID library: the adapter's lock held by its USB
# port path, which udev gives.
ramselq_add_test(terminal_test
  SOURCES terminal/terminal_test_main.cpp terminal/terminal_test.cpp terminal/command_table_test.cpp
          terminal/console_test.cpp
  LIBS ramselq_terminal ramselq_emulator nlohmann_json::nlohmann_json util
  LABELS "terminal;threads"
  NOT_ON_STANDIN TerminalUpdate.AnotherToolHoldingTheAdapterIsWaitedForByNoOne)
