# The adapter emulator itself, through raw hidapi calls.
ramselq_add_test(emulator_test
  SOURCES emulator/emulator_test.cpp emulator/scenario_test.cpp
  LIBS ramselq_emulator_test_main ramselq_fwcipher
  LABELS emulator threads)
target_compile_definitions(emulator_test PRIVATE
  RAMSELQ_EMULATOR_BIN="$<TARGET_FILE:ramsel-q-emulator>"
  RAMSELQ_LAUNCHER="${CMAKE_SOURCE_DIR}/emulator/run-with-emulator.sh")
add_dependencies(emulator_test ramsel-q-emulator)
