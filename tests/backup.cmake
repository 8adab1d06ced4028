# Settings backups: the file, and the command line's restore against the
# emulated adapter.
ramselq_add_test(settings_backup_test
  SOURCES backup/settings_backup_test.cpp
  LIBS ramselq_terminal GTest::gtest_main
  LABELS backup)

ramselq_add_test(restore_test
  SOURCES backup/restore_test.cpp
  LIBS ramselq_terminal ramselq_emulator ramselq_emulator_test_main
  LABELS backup)
