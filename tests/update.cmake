# The update sequence: Search, then Update FW, through the dialog's handlers,
# against the emulated adapter with the real toolkit on a display (Xvfb).
# The search tests' main (toolkit + umockdev re-exec) serves these too.
# Linux only: every case drives the dialog, which needs a display (Wine has none here).
if(NOT WIN32)
set(_update_libs ramselq_window ramselq_emulator)

ramselq_add_test(update_test
  SOURCES search/search_test_main.cpp update/update_test.cpp update/update_faces_test.cpp
  LIBS ${_update_libs} ramselq_terminal
  LABELS "gui;update;threads")

# Faults and stop requests that strike between two steps of the worker, at
# the exchange they name (common/when_seen.h).
ramselq_add_test(update_faults_test
  SOURCES search/search_test_main.cpp update/update_faults_test.cpp
  LIBS ${_update_libs}
  LABELS "gui;update;threads")

# Update FW cut off at any exchange, then run again: the long pauses are
# shortened (update/quick_pauses.cpp) so that the sweep stays quick.
ramselq_add_test(update_interrupt_test
  SOURCES search/search_test_main.cpp update/update_interrupt_test.cpp update/quick_pauses.cpp
  LIBS ${_update_libs} ramselq_fwcipher ramselq_terminal nlohmann_json::nlohmann_json
  LABELS "gui;update;interrupt")

ramselq_add_test(update_resume_test
  SOURCES search/search_test_main.cpp update/update_resume_test.cpp
  LIBS ${_update_libs}
  LABELS "gui;update;threads")

# The support log's lines at the start and end of each job.
ramselq_add_test(support_log_jobs_test
  SOURCES search/search_test_main.cpp update/support_log_jobs_test.cpp
  LIBS ${_update_libs}
  LABELS "gui;update;threads;log")

# The settings backup that every update takes before its first write.
ramselq_add_test(update_backup_test
  SOURCES search/search_test_main.cpp update/update_backup_test.cpp
  LIBS ${_update_libs}
  LABELS "gui;update;backup")

# Another adapter on USB during an update, and an adapter swapped between
# Search and Update FW.
# On the stand-in HID library the Linux program cannot place an adapter
# (udev knows none of its devices), and its paths come from the port, where
# hidraw hands a node's name to the next adapter: these are left out there.
ramselq_add_test(update_adapters_test
  SOURCES search/search_test_main.cpp update/update_adapters_test.cpp
  LIBS ${_update_libs}
  LABELS "gui;update;threads"
  NOT_ON_STANDIN UpdateWithAnotherAdapter.*)

# Adapters whose firmware uses its freedom: the install request or fw_state
# changed at the reboot, listed twice, two interfaces, filler stored, a commit
# time during which commands are ignored.
# Left out on the stand-in HID library: the interfaces of one USB device are
# told apart by udev.
ramselq_add_test(update_personalities_test
  SOURCES search/search_test_main.cpp update/update_personalities_test.cpp
  LIBS ${_update_libs}
  LABELS "gui;update"
  NOT_ON_STANDIN UpdatePersonalities.TwoInterfacesOfOneUsbDeviceAreUpdatedOnBothPaths)

# Search and Update FW while another tool of the user holds the adapter.
# The writers' lock is named by the adapter's USB port path, which udev
# gives: the cases that hold the adapter's lock by that name are left out on
# the stand-in HID library.
ramselq_add_test(update_lock_test
  SOURCES search/search_test_main.cpp update/update_lock_test.cpp
  LIBS ${_update_libs}
  LABELS "gui;update;threads"
  NOT_ON_STANDIN
    UpdateWhileAnotherToolWrites.RefusesBeforeSendingAnythingAndGoesThroughAfterwards
    UpdateWhileAnotherToolWrites.ALockThatCannotBeTakenRefusesWithTheReasonAndNeverHangs)

# The gate in front of the test release: Update FW with and without the
# simulated adapter's marker.
ramselq_add_test(test_release_gate_test
  SOURCES search/search_test_main.cpp update/test_release_gate_test.cpp
  LIBS ${_update_libs}
  LABELS "gui;update")
endif()
