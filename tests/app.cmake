# The application shell: the dialog as built, its logo, its stop protocol and
# the worker's way to the interface thread. All need a display (Xvfb).
# Linux only: the dialog tests need a display, the others are shell scripts around the Linux program.
if(NOT WIN32)
set(_app_wrap -Wl,--wrap=hid_init -Wl,--wrap=hid_exit -Wl,--wrap=hid_close)

ramselq_add_test(app_dialog_test
  SOURCES app/wx_test_main.cpp app/hid_wrap.cpp app/main_dialog_test.cpp
  LIBS ramselq_window
  LABELS gui)
target_link_options(app_dialog_test PRIVATE ${_app_wrap})

# The window in the tests' pseudo-language: every text from the catalogs.
ramselq_add_test(app_language_test
  SOURCES app/wx_test_main.cpp app/hid_wrap.cpp app/dialog_language_test.cpp
  LIBS ramselq_window ramselq_language
  LABELS "gui;language")
target_link_options(app_language_test PRIVATE ${_app_wrap})
target_compile_definitions(app_language_test PRIVATE RAMSELQ_TEST_LOCALE_DIR="${RAMSELQ_LOCALE_BUILD_DIR}")
add_dependencies(app_language_test ramselq_catalogs)

ramselq_add_test(app_threads_test
  SOURCES app/wx_test_main.cpp app/hid_wrap.cpp app/stop_protocol_test.cpp app/ui_thread_test.cpp
  LIBS ramselq_window
  LABELS "gui;threads")
target_link_options(app_threads_test PRIVATE ${_app_wrap})

ramselq_add_test(app_start_test
  SOURCES app/hid_wrap.cpp app/app_start_test.cpp
  LIBS ramselq_window GTest::gtest_main
  LABELS gui)
target_link_options(app_start_test PRIVATE ${_app_wrap})

# The shipped program's --help, --version and refusals, without a display.
add_test(NAME app.command_line
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/command_line_test.sh $<TARGET_FILE:ramsel-q-update>
          ${PROJECT_VERSION})
set_tests_properties(app.command_line PROPERTIES LABELS app TIMEOUT 120)

# A second start while the program runs on the same display: the shipped
# program twice, under the test's display (Xvfb).
add_test(NAME app.second_instance
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/second_instance_test.sh $<TARGET_FILE:ramsel-q-update>
          $<TARGET_FILE:ramselq-e2e-close>)
set_tests_properties(app.second_instance PROPERTIES LABELS "app;gui" TIMEOUT 300)

# The folders of the program include one way only (no cycle).
add_test(NAME app.layout COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/layout_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(app.layout PROPERTIES LABELS app TIMEOUT 60)
endif()
