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

  # The stand-in HID library itself: in-process, and as the shared library
  # that takes hidapi's place (the probe links that alone).
  add_executable(standin_dll_probe emulator/standin_dll_probe.cpp)
  target_include_directories(standin_dll_probe PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}
                             $<TARGET_PROPERTY:ramselq_hid_system,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(standin_dll_probe PRIVATE ramselq_hidapi_standin)
  if(WIN32)
    # Windows finds a program's DLLs beside it: the probe gets a folder of
    # its own with the stand-in's hidapi.dll (the tests' own folder has none).
    set_target_properties(standin_dll_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standin-dll)
    add_custom_command(TARGET standin_dll_probe POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ramselq_hidapi_standin> $<TARGET_FILE_DIR:standin_dll_probe>)
  endif()
  ramselq_add_test(standin_test
    SOURCES emulator/standin_test.cpp emulator/standin_dll_test.cpp
    LIBS ramselq_emulator_test_main
    LABELS emulator threads)
  target_compile_definitions(standin_test PRIVATE RAMSELQ_STANDIN_PROBE="$<TARGET_FILE:standin_dll_probe>")
  add_dependencies(standin_test standin_dll_probe)

  # The shipped program, unchanged, in front of the stand-in's shared library.
  # Linux only: the script preloads the Linux library (the Windows packages'
  # tests run the program in front of hidapi.dll).
  if(NOT WIN32)
    add_test(NAME emulator.standin_program
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/emulator/standin_program_test.sh $<TARGET_FILE:ramsel-q-update>
              $<TARGET_FILE:ramselq_hidapi_standin> ${CMAKE_SOURCE_DIR}/emulator/scenarios
              ${CMAKE_CURRENT_BINARY_DIR}/standin-program)
    set_tests_properties(emulator.standin_program PROPERTIES LABELS "emulator;terminal" TIMEOUT 300)
  endif()
  return()
endif()

# With the hidraw nodes' own races (opens that meet an unplug).
ramselq_add_test(emulator_test
  SOURCES emulator/emulator_test.cpp emulator/scenario_test.cpp emulator/emulator_unplug_test.cpp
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
