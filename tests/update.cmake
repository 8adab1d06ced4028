# The update job: Search, then Update FW, run as the faces' workers run them
# (a thread of its own, the writers' lock held) against the emulated adapter,
# reporting to a recording Reporter (common/recording_reporter.h): no window
# and no display, so these are built for Windows too and run there under
# Wine against the stand-in adapter. What the window shows of it is tested on
# the dialog, at the end of this file.
set(_update_main terminal/terminal_test_main.cpp)
set(_update_libs ramselq_jobs ramselq_emulator)

ramselq_add_test(update_test
  SOURCES ${_update_main} update/update_test.cpp
  LIBS ${_update_libs}
  LABELS "update;threads")

# Faults and stop requests that strike between two steps of the worker, at
# the exchange they name (common/when_seen.h).
ramselq_add_test(update_faults_test
  SOURCES ${_update_main} update/update_faults_test.cpp
  LIBS ${_update_libs}
  LABELS "update;threads")

# Update FW cut off at any exchange, then run again: the long pauses are
# shortened (update/quick_pauses.cpp) so that the sweep stays quick.
# The Windows stage sweeps the two paths at every phase from a fresh adapter,
# cuts twice and through the terminal (some 250 s under Wine); the other
# start states (the same phases on other records) and the free adapter's
# sweeps (its quirks are updated on both paths by update_personalities_test
# there) are left to Linux, where they take another 300 s or so.
ramselq_add_test(update_interrupt_test
  SOURCES ${_update_main} update/update_interrupt_test.cpp update/quick_pauses.cpp
  LIBS ${_update_libs} ramselq_fwcipher ramselq_terminal nlohmann_json::nlohmann_json
  LABELS "update;interrupt"
  NOT_ON_WINDOWS
    StartStates/InterruptSweep.RecoversFromACutAnywhere/Older_CompleteApp*
    StartStates/InterruptSweep.RecoversFromACutAnywhere/Same_*
    StartStates/InterruptSweep.RecoversFromACutAnywhere/NewerYes_*
    FreeAdapter/*)

ramselq_add_test(update_resume_test
  SOURCES ${_update_main} update/update_resume_test.cpp
  LIBS ${_update_libs}
  LABELS "update;threads")

# The support log's lines at the start and end of each job.
ramselq_add_test(support_log_jobs_test
  SOURCES ${_update_main} update/support_log_jobs_test.cpp
  LIBS ${_update_libs}
  LABELS "update;threads;log")

# The settings backup that every update takes before its first write.
ramselq_add_test(update_backup_test
  SOURCES ${_update_main} update/update_backup_test.cpp
  LIBS ${_update_libs}
  LABELS "update;backup")

# Another adapter on USB during an update, and an adapter swapped between
# Search and Update FW.
# On the stand-in HID library the Linux program cannot place an adapter
# (udev knows none of its devices), and its paths come from the port, where
# hidraw hands a node's name to the next adapter: these are left out there.
# Of the rows whose adapter never comes back (25 s each, 11 attempts to find
# it), the Windows stage runs the plain one and the one nothing places; the
# three that differ only in what the records hold are left to Linux.
ramselq_add_test(update_adapters_test
  SOURCES ${_update_main} update/update_adapters_test.cpp
  LIBS ${_update_libs}
  LABELS "update;threads"
  NOT_ON_STANDIN UpdateWithAnotherAdapter.*
  NOT_ON_WINDOWS
    */OnlyTheSearchedAdapterIsWritten.WhateverElseIsListed/both_records_the_defaults__never_back
    */OnlyTheSearchedAdapterIsWritten.WhateverElseIsListed/both_records_the_defaults__never_back__the_other_plugged_into_the_same_port
    */OnlyTheSearchedAdapterIsWritten.WhateverElseIsListed/records_and_settings_alike__another_USB_serial__same_port__never_back)

# Adapters whose firmware uses its freedom: the install request or fw_state
# changed at the reboot, listed twice, two interfaces, filler stored, a commit
# time during which commands are ignored.
# Left out on the stand-in HID library: the interfaces of one USB device are
# told apart by udev.
ramselq_add_test(update_personalities_test
  SOURCES ${_update_main} update/update_personalities_test.cpp
  LIBS ${_update_libs}
  LABELS "update"
  NOT_ON_STANDIN UpdatePersonalities.TwoInterfacesOfOneUsbDeviceAreUpdatedOnBothPaths)

# The gate in front of the test release: Update FW with and without the
# simulated adapter's marker.
ramselq_add_test(test_release_gate_test
  SOURCES ${_update_main} update/test_release_gate_test.cpp
  LIBS ${_update_libs}
  LABELS "update")

if(NOT WIN32)
  # Search and Update FW while another tool of the user holds the adapter.
  # The writers' lock is named by the adapter's USB port path, which udev
  # gives: the cases that hold the adapter's lock by that name are left out
  # on the stand-in HID library. Linux only: the lock's file as others may
  # leave it (a FIFO, a link) and other users (fork, setuid); Windows' lock
  # has a suite of its own (writer_lock_windows_test).
  ramselq_add_test(update_lock_test
    SOURCES ${_update_main} update/update_lock_test.cpp
    LIBS ${_update_libs}
    LABELS "update;threads"
    NOT_ON_STANDIN
      UpdateWhileAnotherToolWrites.RefusesBeforeSendingAnythingAndGoesThroughAfterwards
      UpdateWhileAnotherToolWrites.ALockThatCannotBeTakenRefusesWithTheReasonAndNeverHangs)

  # What the window shows of an update, and the terminal's update against
  # the window's, through the dialog with the real toolkit on a display
  # (Xvfb); the search tests' main (toolkit + umockdev re-exec) serves.
  # Linux only: Wine has no display here.
  ramselq_add_test(update_window_test
    SOURCES search/search_test_main.cpp update/update_window_test.cpp update/update_faces_test.cpp
    LIBS ramselq_window ramselq_emulator ramselq_terminal
    LABELS "gui;update;threads")
endif()
