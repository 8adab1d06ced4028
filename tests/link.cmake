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
# What the adapter sees of the link's and the transport's tries (every report
# and every pause, in order), held against the transcripts recorded in
# tests/data/transcripts: a search, a full update, a restart the adapter
# comes back from late, and each retry path of the link and the transport.
ramselq_add_test(transcript_test SOURCES link/transcript_test.cpp
  LIBS ramselq_jobs ramselq_emulator ramselq_emulator_test_main LABELS link)
target_compile_definitions(transcript_test PRIVATE
  RAMSELQ_TRANSCRIPTS_DIR="${CMAKE_SOURCE_DIR}/tests/data/transcripts"
  RAMSELQ_SCENARIOS_DIR="${CMAKE_SOURCE_DIR}/emulator/scenarios")
