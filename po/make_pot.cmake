# Makes the catalogs' template from the code, the desktop entry and the
# AppStream entry: cmake -DSOURCE_DIR=... -DOUTPUT=... -P make_pot.cmake.
# No source locations and no header date, so that the template changes
# only when a text does.
file(STRINGS ${SOURCE_DIR}/po/POTFILES _sources)
set(_dir ${OUTPUT}.parts)
file(MAKE_DIRECTORY ${_dir})
execute_process(
  COMMAND xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ --keyword=wxTRANSLATE
          --add-comments=TRANSLATORS: --no-location --omit-header --sort-output -o ${_dir}/code.pot ${_sources}
  WORKING_DIRECTORY ${SOURCE_DIR} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND xgettext --language=Desktop --no-location --omit-header --sort-output -o ${_dir}/desktop.pot
          packaging/ramsel-q-update.desktop
  WORKING_DIRECTORY ${SOURCE_DIR} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND xgettext --its=/usr/share/gettext/its/metainfo.its --no-location --omit-header --sort-output
          -o ${_dir}/metainfo.pot packaging/ramsel-q-update.metainfo.xml.in
  WORKING_DIRECTORY ${SOURCE_DIR} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND msgcat --no-location --sort-output -o ${OUTPUT} ${_dir}/code.pot ${_dir}/desktop.pot ${_dir}/metainfo.pot
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${_dir})
