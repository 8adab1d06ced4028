# The catalogs and the user's language: the template as the code makes it,
# every language complete and valid, and the shipped program speaking each
# (the pseudo-language marks every text that comes from the catalogs).
add_test(NAME language.template_current
  COMMAND ${CMAKE_COMMAND} -DCOMMITTED=${PROJECT_SOURCE_DIR}/po/ramsel-q-update.pot -DMADE=${RAMSELQ_POT}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/language/same_template.cmake)
set_tests_properties(language.template_current PROPERTIES LABELS language TIMEOUT 60)
foreach(_lang ${RAMSELQ_LANGUAGES})
  add_test(NAME language.catalog_${_lang}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/language/check_catalog.sh ${PROJECT_SOURCE_DIR}/po/${_lang}.po
            ${PROJECT_SOURCE_DIR}/po/ramsel-q-update.pot)
  set_tests_properties(language.catalog_${_lang} PROPERTIES LABELS language TIMEOUT 60)
endforeach()

if(NOT WIN32 AND NOT RAMSELQ_EMULATOR_STANDIN)
  add_test(NAME language.terminal
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/language/terminal_languages.sh ${CMAKE_CURRENT_BINARY_DIR}/language-terminal)
  set_tests_properties(language.terminal PROPERTIES LABELS "language;terminal;e2e" TIMEOUT 300 RUN_SERIAL TRUE
    ENVIRONMENT "RAMSELQ_APP=$<TARGET_FILE:ramsel-q-update>;RAMSELQ_LAUNCHER=${CMAKE_BINARY_DIR}/run-with-emulator.sh;RAMSELQ_SCENARIOS=${CMAKE_SOURCE_DIR}/emulator/scenarios")
endif()

# The Windows program under Wine: its languages from the catalogs in
# locale\ beside it.
if(WIN32)
  add_test(NAME language.windows_terminal
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/language/windows_languages.sh ${CMAKE_BINARY_DIR}/dist
            ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_CURRENT_BINARY_DIR}/language-windows)
  set_tests_properties(language.windows_terminal PROPERTIES LABELS "language;windows" TIMEOUT 300)
endif()
