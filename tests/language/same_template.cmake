# The committed template is the one the build makes from the code: a text
# added, changed or gone in the code without the catalogs brought up to date
# fails here (po/README.md: make the template, then msgmerge each catalog).
#   cmake -DCOMMITTED=po/ramsel-q-update.pot -DMADE=<build>/po/ramsel-q-update.pot -P same_template.cmake
file(READ ${COMMITTED} _committed)
file(READ ${MADE} _made)
if(NOT _committed STREQUAL _made)
  execute_process(COMMAND diff -u ${COMMITTED} ${MADE})
  message(FATAL_ERROR "po/ramsel-q-update.pot is stale: copy ${MADE} over it and msgmerge every catalog")
endif()
message(STATUS "po/ramsel-q-update.pot is the template the code makes")
