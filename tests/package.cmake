# The Debian package's version follows the project's. (Building, checking and
# installing the package is a stage of scripts/test.sh: scripts/test-package.sh.)
add_test(NAME package.version
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/version_test.sh ${CMAKE_SOURCE_DIR}/debian/changelog
          ${PROJECT_VERSION})
set_tests_properties(package.version PROPERTIES LABELS package)

# The Windows build's packages (packaging/windows/), under Wine: made first,
# then the installer installs, runs and uninstalls, and the portable zip
# unpacks and runs.
if(WIN32)
  add_test(NAME package.windows_packages
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target windows-installer windows-zip)
  set_tests_properties(package.windows_packages PROPERTIES LABELS "package;windows" TIMEOUT 900
                       FIXTURES_SETUP windows_packages)
  add_test(NAME package.windows_install
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/windows_install_test.sh ${RAMSELQ_WINDOWS_INSTALLER}
            ${PROJECT_VERSION} ${CMAKE_CURRENT_BINARY_DIR}/windows-install ${CMAKE_OBJDUMP}
            ${RAMSELQ_WINDOWS_FILES_LIST} ${RAMSELQ_WINDOWS_README} ${RAMSELQ_WINDOWS_CATALOGS_LIST})
  add_test(NAME package.windows_zip
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/windows_zip_test.sh ${RAMSELQ_WINDOWS_ZIP}
            ${PROJECT_VERSION} ${CMAKE_CURRENT_BINARY_DIR}/windows-zip ${CMAKE_COMMAND}
            ${RAMSELQ_WINDOWS_FILES_LIST} ${RAMSELQ_WINDOWS_README} ${RAMSELQ_WINDOWS_CATALOGS_LIST})
  set_tests_properties(package.windows_install package.windows_zip PROPERTIES LABELS "package;windows"
                       TIMEOUT 300 FIXTURES_REQUIRED windows_packages)
endif()
