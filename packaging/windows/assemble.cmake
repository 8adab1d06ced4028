# Lays out what a Windows user gets, from the files the build made:
#   cmake -DFILES_LIST=<file> -DREADME=<file> -DDIST_DIR=<dir> -DZIP_DIR=<dir>
#         -DNSIS_FILES=<file> [-DCATALOGS=<files>] -P assemble.cmake
# FILES_LIST names the programs and DLLs, one full path a line. They and the
# README are copied into DIST_DIR and into ZIP_DIR (the zip's one folder,
# laid out anew each time, so a file dropped from the build drops out of the
# zip), and NSIS_FILES gets the installer's two macros: the File lines that
# install them and the Delete lines that remove exactly those again.
# CATALOGS ('|'-separated) are the catalogs, each .../<language>/LC_MESSAGES/
# ramsel-q-update.mo, laid out under locale\ beside the programs, where the
# program looks for them.
cmake_minimum_required(VERSION 3.25)
foreach(var FILES_LIST README DIST_DIR ZIP_DIR NSIS_FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "assemble.cmake: -D${var}= is missing")
  endif()
endforeach()

file(STRINGS "${FILES_LIST}" files)
list(APPEND files "${README}")
list(REMOVE_DUPLICATES files)

file(REMOVE_RECURSE "${ZIP_DIR}")
file(MAKE_DIRECTORY "${DIST_DIR}" "${ZIP_DIR}")
set(names)
set(install_lines)
set(remove_lines)
foreach(path IN LISTS files)
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "assemble.cmake: '${path}' is not a file the build made")
  endif()
  get_filename_component(name "${path}" NAME)
  string(TOLOWER "${name}" lower)
  # Windows' names ignore case: two files that differ only in it would land
  # on one another.
  if(lower IN_LIST names)
    message(FATAL_ERROR "assemble.cmake: two files named '${name}' (${files})")
  endif()
  if(name MATCHES "[\"$]" OR DIST_DIR MATCHES "[\"$]")
    message(FATAL_ERROR "assemble.cmake: a path NSIS cannot quote: '${DIST_DIR}/${name}'")
  endif()
  list(APPEND names "${lower}")
  file(COPY_FILE "${path}" "${DIST_DIR}/${name}" ONLY_IF_DIFFERENT)
  file(COPY_FILE "${path}" "${ZIP_DIR}/${name}")
  string(APPEND install_lines "  File \"${DIST_DIR}/${name}\"\n")
  string(APPEND remove_lines "  Delete \"$INSTDIR\\${name}\"\n")
endforeach()

string(REPLACE "|" ";" CATALOGS "${CATALOGS}")
foreach(path IN LISTS CATALOGS)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "assemble.cmake: '${path}' is not a catalog the build made")
  endif()
  get_filename_component(messages "${path}" DIRECTORY)
  get_filename_component(lang_dir "${messages}" DIRECTORY)
  get_filename_component(lang "${lang_dir}" NAME)
  get_filename_component(name "${path}" NAME)
  set(rel "locale/${lang}/LC_MESSAGES")
  string(REPLACE "/" "\\" rel_win "${rel}")
  file(MAKE_DIRECTORY "${DIST_DIR}/${rel}" "${ZIP_DIR}/${rel}")
  file(COPY_FILE "${path}" "${DIST_DIR}/${rel}/${name}" ONLY_IF_DIFFERENT)
  file(COPY_FILE "${path}" "${ZIP_DIR}/${rel}/${name}")
  string(APPEND install_lines "  SetOutPath \"$INSTDIR\\${rel_win}\"\n  File \"${DIST_DIR}/${rel}/${name}\"\n")
  string(APPEND remove_lines "  Delete \"$INSTDIR\\${rel_win}\\${name}\"\n  RMDir \"$INSTDIR\\${rel_win}\"\n"
                             "  RMDir \"$INSTDIR\\locale\\${lang}\"\n")
endforeach()
if(CATALOGS)
  string(APPEND install_lines "  SetOutPath \"$INSTDIR\"\n")
  string(APPEND remove_lines "  RMDir \"$INSTDIR\\locale\"\n")
endif()

# Written only when it changes, so the installer is not made again for nothing.
set(nsh "; Written by packaging/windows/assemble.cmake: the files the installer
; puts into $INSTDIR, and the uninstaller removes.
!macro RAMSELQ_INSTALL_FILES
${install_lines}!macroend
!macro RAMSELQ_REMOVE_FILES
${remove_lines}!macroend
")
file(CONFIGURE OUTPUT "${NSIS_FILES}" CONTENT "${nsh}" @ONLY)
