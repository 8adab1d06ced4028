# The adapter emulator itself, through raw hidapi calls.
if(RAMSELQ_EMULATOR_STANDIN)
  # Left out on the stand-in: the hidraw backend's interface number of a
  # device of one interface (0; hidapi's Windows backend, which the stand-in
  # follows, gives -1), and the emulator process under umockdev.
  ramselq_add_test(emulator_test
    SOURCES emulator/emulator_test.cpp emulator/scenario_test.cpp
    LIBS ramselq_emulator_test_main ramselq_fwcipher
    LABELS emulator threads
    NOT_ON_STANDIN EmulatorTest.EnumeratesAsTheAdapterWithItsStrings CrossProcess.*)
  target_compile_definitions(emulator_test PRIVATE
    RAMSELQ_EMULATOR_BIN="" RAMSELQ_LAUNCHER="" RAMSELQ_CROSS_CHILD="")
  return()
endif()

ramselq_add_test(emulator_test
  SOURCES emulator/emulator_test.cpp emulator/scenario_test.cpp
  LIBS ramselq_emulator_test_main ramselq_fwcipher
  LABELS emulator threads)
target_compile_definitions(emulator_test PRIVATE
  RAMSELQ_EMULATOR_BIN="$<TARGET_FILE:ramsel-q-emulator>"
  RAMSELQ_LAUNCHER="${CMAKE_SOURCE_DIR}/emulator/run-with-emulator.sh"
  RAMSELQ_CROSS_CHILD="$<TARGET_FILE:emulator_cross_child>")
add_dependencies(emulator_test ramsel-q-emulator emulator_cross_child)

# Started by emulator_test under the launcher, as a separate program.
add_executable(emulator_cross_child emulator/cross_process_child.cpp)
target_include_directories(emulator_cross_child PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(emulator_cross_child PRIVATE PkgConfig::HIDAPI)
