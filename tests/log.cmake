ramselq_add_test(msg_log_test
  SOURCES log/msg_log_test.cpp
  LIBS ramselq_core GTest::gtest_main
  LABELS log)

# Where start-up keeps the two logs, and what happens when it cannot.
ramselq_add_test(support_log_test
  SOURCES log/support_log_test.cpp
  LIBS ramselq_files GTest::gtest_main
  LABELS log)
