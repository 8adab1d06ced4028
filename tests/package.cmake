# The Debian package's version follows the project's. (Building, checking and
# installing the package is a stage of scripts/test.sh: scripts/test-package.sh.)
add_test(NAME package.version
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/version_test.sh ${CMAKE_SOURCE_DIR}/debian/changelog
          ${PROJECT_VERSION})
set_tests_properties(package.version PROPERTIES LABELS package)
