set(_emu_libs ramselq_core ramselq_emulator ramselq_emulator_test_main)
ramselq_add_test(transport_test SOURCES link/transport_test.cpp LIBS ${_emu_libs} LABELS link)
ramselq_add_test(commands_test SOURCES link/commands_test.cpp LIBS ${_emu_libs} LABELS link)
ramselq_add_test(link_test SOURCES link/link_test.cpp LIBS ${_emu_libs} LABELS "link;threads")
