# The search: the worker thread's connect job against the emulated adapter,
# with the real toolkit on a display (Xvfb). Every case runs a worker that
# reports to the dialog, so all of them also run in the ThreadSanitizer set.
# Linux only: every case drives the dialog, which needs a display (Wine has none here).
if(NOT WIN32)
set(_search_libs ramselq_window ramselq_emulator)

# Left out on the stand-in HID library: hidapi's hidraw texts for a failed
# open (none at the descriptor question; a testbed node renamed away). The
# stand-in words them as the Windows backend does.
ramselq_add_test(search_test
  SOURCES search/search_test_main.cpp search/search_test.cpp
  LIBS ${_search_libs}
  LABELS "gui;search;threads"
  NOT_ON_STANDIN
    SearchScenarios.AnOpenRefusedWithoutHidapisTextShowsTheSystemsReason
    SearchScenarios.AnAdapterThatWillNotOpenShowsHidapisReason)

ramselq_add_test(search_threads_test
  SOURCES search/search_test_main.cpp search/search_threads_test.cpp
  LIBS ${_search_libs}
  LABELS "gui;search;threads")

# Not a test: a picture of the dialog after a search (docs/ takes its pictures
# from e2e.window_texts, the shipped program).
add_executable(search_screenshot search/search_screenshot.cpp)
target_include_directories(search_screenshot PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(search_screenshot PRIVATE ${_search_libs})
set_target_properties(search_screenshot PROPERTIES RAMSELQ_HID_STANDIN ON)
endif()
