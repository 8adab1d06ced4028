# The terminal's --list, --search and --update against the emulated adapter,
# with no display; the command line's table of statuses, and one adapter
# among several.
ramselq_add_test(terminal_test
  SOURCES terminal/terminal_test_main.cpp terminal/terminal_test.cpp terminal/command_table_test.cpp
          terminal/console_test.cpp
  LIBS ramselq_terminal ramselq_emulator nlohmann_json::nlohmann_json util
  LABELS "terminal;threads")
