set(_emu_libs ramselq_core ramselq_emulator ramselq_emulator_test_main)
ramselq_add_test(transport_test SOURCES link/transport_test.cpp LIBS ${_emu_libs} LABELS link)
ramselq_add_test(commands_test SOURCES link/commands_test.cpp LIBS ${_emu_libs} LABELS link)
# Left out on the stand-in HID library: what the Linux program learns from
# udev (the USB device and port path behind each hidraw node, so interfaces
# of one device and the port an adapter was at), and hidapi's hidraw texts
# for a failed open with a testbed node renamed away.
ramselq_add_test(link_test SOURCES link/link_test.cpp LIBS ${_emu_libs} LABELS "link;threads"
  NOT_ON_STANDIN
    Link.AdaptersAreCountedByTheirUsbDeviceNotByListing
    Link.AfterARebootOnlyTheAdapterAtItsPortIsACandidate
    Link.AnAdapterThatIsListedButNeverAnswersIsGivenUpInBoundedTime
    Link.AFailedOpenKeepsItsReason)
# The fixed pauses: their length, and signals that land in them (Linux only:
# Windows has no signals that land in a thread's wait).
set(_pause_tests link/pause_test.cpp)
if(NOT WIN32)
  list(APPEND _pause_tests link/pause_signals_test.cpp)
endif()
ramselq_add_test(pause_test SOURCES ${_pause_tests} LIBS ramselq_core GTest::gtest_main LABELS "link;threads")
