# Settings backups: the file, the state folder it lives in (each system's
# own refusals), and the command line's restore against the emulated adapter.
if(WIN32)
  set(_backup_system_tests backup/state_folder_windows_test.cpp common/private_access_windows.cpp
      common/folder_access_windows.cpp)
else()
  set(_backup_system_tests backup/state_folder_posix_test.cpp common/private_access_posix.cpp)
endif()
ramselq_add_test(settings_backup_test
  SOURCES backup/settings_backup_test.cpp ${_backup_system_tests}
  LIBS ramselq_terminal GTest::gtest_main
  LABELS backup)
if(WIN32)
  # The access lists the test arranges and reads.
  target_link_libraries(settings_backup_test PRIVATE advapi32)
endif()

# The terminal's main: a state folder and the simulated adapter's mark of the
# test's own, for the update that follows a restore.
# Left out on the stand-in HID library: the adapter's lock held by its USB
# port path, which udev gives.
if(WIN32)
  set(_restore_stop terminal/outside_stop_windows.cpp)
else()
  set(_restore_stop terminal/outside_stop_posix.cpp)
endif()
ramselq_add_test(restore_test
  SOURCES backup/restore_test.cpp terminal/terminal_test_main.cpp ${_restore_stop}
  LIBS ramselq_terminal ramselq_emulator
  LABELS backup
  NOT_ON_STANDIN RestoreTest.WhileAnotherToolHasTheAdapterNothingIsSent)
