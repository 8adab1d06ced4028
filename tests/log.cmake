ramselq_add_test(msg_log_test
  SOURCES log/msg_log_test.cpp
  LIBS ramselq_core GTest::gtest_main
  LABELS log)
