ramselq_add_test(records_test
  SOURCES records/sys_cfg_record_test.cpp records/lens_table_test.cpp records/expert_record_test.cpp
  LIBS ramselq_core GTest::gtest_main
  LABELS records)
ramselq_add_test(records_emulator_test
  SOURCES records/records_emulator_test.cpp
  LIBS ramselq_core ramselq_emulator ramselq_emulator_test_main
  LABELS records)
