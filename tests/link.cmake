set(_emu_libs ramselq_core ramselq_emulator ramselq_emulator_test_main)
ramselq_add_test(transport_test SOURCES link/transport_test.cpp LIBS ${_emu_libs} LABELS link)
ramselq_add_test(commands_test SOURCES link/commands_test.cpp LIBS ${_emu_libs} LABELS link)
# The flash write's stop checks run over a transport without its own (see the test).
target_link_options(commands_test PRIVATE -Wl,--wrap=_Z12my_hid_writeP11hid_device_PKhj)
ramselq_add_test(link_test SOURCES link/link_test.cpp LIBS ${_emu_libs} LABELS "link;threads")
# The fixed pauses against signals that land in them.
ramselq_add_test(pause_test SOURCES link/pause_test.cpp LIBS ramselq_core GTest::gtest_main LABELS "link;threads")
