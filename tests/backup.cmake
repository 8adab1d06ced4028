# Settings backups: the file, and the command line's restore against the
# emulated adapter.
ramselq_add_test(settings_backup_test
  SOURCES backup/settings_backup_test.cpp
  LIBS ramselq_terminal GTest::gtest_main
  LABELS backup)

# The terminal's main: a state folder and the simulated adapter's mark of the
# test's own, for the update that follows a restore.
# Left out on the stand-in HID library: the adapter's lock held by its USB
# port path, which udev gives.
ramselq_add_test(restore_test
  SOURCES backup/restore_test.cpp terminal/terminal_test_main.cpp
  LIBS ramselq_terminal ramselq_emulator
  LABELS backup
  NOT_ON_STANDIN RestoreTest.WhileAnotherToolHasTheAdapterNothingIsSent)
