# Firmware images, the cipher and packer behind them, sector arithmetic and
# the image write.
ramselq_add_test(flash_geometry_test
  SOURCES firmware/flash_geometry_test.cpp
  LIBS ramselq_core GTest::gtest_main
  LABELS firmware)

ramselq_add_test(fw_cipher_test
  SOURCES firmware/fw_cipher_test.cpp
  LIBS ramselq_fwcipher GTest::gtest_main
  LABELS firmware)

ramselq_add_test(release_text_test
  SOURCES firmware/release_text_test.cpp
  LIBS ramselq_core GTest::gtest_main
  LABELS firmware)

ramselq_add_test(fw_bundle_test
  SOURCES firmware/bundle_test.cpp
  LIBS ramselq_core ramselq_fwcipher GTest::gtest_main
  LABELS firmware)
target_compile_definitions(fw_bundle_test PRIVATE
  RAMSELQ_FWPACK="$<TARGET_FILE:ramsel-q-fwpack>"
  RAMSELQ_FW_BUNDLE_DIR="${CMAKE_SOURCE_DIR}/firmware/bundle"
  RAMSELQ_FIRMWARE_DIR="${RAMSELQ_FIRMWARE_DIR}")
add_dependencies(fw_bundle_test ramsel-q-fwpack)

# The image write against the emulated adapter.
ramselq_add_test(fw_write_test
  SOURCES firmware/fw_write_test.cpp
  LIBS ramselq_core ramselq_fwcipher ramselq_emulator ramselq_emulator_test_main
  LABELS firmware)

ramselq_add_test(fw_write_stop_test
  SOURCES firmware/fw_write_stop_test.cpp
  LIBS ramselq_core ramselq_emulator ramselq_emulator_test_main
  LABELS threads)

# A broken firmware release folder stops the configure step, with one line
# naming the file and what is wrong.
# Linux only: a shell script running the configure step, the same on every system.
if(NOT WIN32)
add_test(NAME firmware.release_folder_refusals
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/firmware/release_folder_test.sh ${CMAKE_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/release-folder-refusals)
set_tests_properties(firmware.release_folder_refusals PROPERTIES LABELS firmware TIMEOUT 120)
endif()
