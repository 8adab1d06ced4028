ramselq_add_test(msg_log_test
  SOURCES log/msg_log_test.cpp
  LIBS ramselq_core GTest::gtest_main
  LABELS log)

# Where start-up keeps the two logs, and what happens when it cannot.
if(WIN32)
  set(_log_system_tests log/state_home_windows_test.cpp common/private_access_windows.cpp)
else()
  set(_log_system_tests log/state_home_posix_test.cpp common/private_access_posix.cpp)
endif()
ramselq_add_test(support_log_test
  SOURCES log/support_log_test.cpp ${_log_system_tests}
  LIBS ramselq_files GTest::gtest_main
  LABELS log)
if(WIN32)
  # The known folders, the access lists.
  target_link_libraries(support_log_test PRIVATE shell32 ole32 uuid advapi32)
endif()
