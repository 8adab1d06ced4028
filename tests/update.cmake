# The update sequence: Search, then Update FW, through the dialog's handlers,
# against the emulated adapter with the real toolkit on a display (Xvfb).
# The search tests' main (toolkit + umockdev re-exec) serves these too.
set(_update_libs ramselq_gui ramselq_emulator)

ramselq_add_test(update_test
  SOURCES search/search_test_main.cpp update/update_test.cpp
  LIBS ${_update_libs}
  LABELS "gui;update;threads")

# Faults and stop requests that strike between two steps of the worker, from
# inside its HID calls (update/worker_strike.h).
ramselq_add_test(update_faults_test
  SOURCES search/search_test_main.cpp update/update_faults_test.cpp update/worker_strike.cpp
  LIBS ${_update_libs}
  LABELS "gui;update;threads")
target_link_options(update_faults_test PRIVATE
  -Wl,--wrap=hid_send_feature_report -Wl,--wrap=hid_get_feature_report -Wl,--wrap=hid_write)
