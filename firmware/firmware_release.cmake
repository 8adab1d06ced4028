# Reads a firmware release folder at configure time: the manifest
# release.manifest and the three image files beside it. Nothing of the
# release is read at run time; what is read here becomes constants of the
# program (firmware/release.h) and texts of the manual page and the package.
#
#   ramselq_read_firmware_release(<folder>)
#
# sets, in the caller's scope:
#   RAMSELQ_FW_RELEASE_VER   release number, 0x hexadecimal
#   RAMSELQ_FW_APP_VER       application version, 0x hexadecimal
#   RAMSELQ_FW_BOOT_VER      bootloader version the updater installs, 0x hexadecimal
#   RAMSELQ_FW_TEST_RELEASE  true or false
#   RAMSELQ_FW_RELEASE_TEXT  the release as the window shows it ("V1.19")
#   RAMSELQ_FW_FILES         the four files read (for CMAKE_CONFIGURE_DEPENDS)
# or stops the configure step with one line naming the file and what is
# wrong with it.
#
# The manifest has one "key = value" per line; blank lines and lines
# starting with # are ignored. Every key is required, once:
#   release       32-bit release number (0x00030113 is shown as V1.19):
#                 0x0003 in bits 16-31, not 0 in bits 0-15, bits 0-7 at most 99
#   app_version   16-bit version of the application image, not 0
#   boot_version  16-bit version of the bootloader the updater image installs,
#                 at least 0x0205 (V2.5)
#   test_release  yes for made-up images that only the simulated adapter
#                 accepts, no for a release made for real adapters
# Numbers are decimal or 0x hexadecimal. firmware/README.md gives the reasons
# for the limits.

set(RAMSELQ_FW_MANIFEST_NAME release.manifest)

# Each image file is the stored image followed by its 4-byte checksum.
set(_ramselq_fw_images fw_AesImage:184320 blfw_AesImage:16384 boot_AesImage:8192)

# A leading space keeps CMake from wrapping the line.
function(_ramselq_fw_refuse file what)
  message(FATAL_ERROR " ${file}: ${what}")
endfunction()

# The window shows a release from bits 8-15 and 0-7 only ("V%d.%02d") while
# the search compares all 32 bits, so bits 16-31 must be the same in every
# release: this is what every adapter's record has carried (0x00030113).
set(_ramselq_fw_release_line 0x0003)
# The bootloader from which an adapter needs no updater image (V2.5).
set(_ramselq_fw_boot_min 0x0205)

# Parses a number of at most <bits> bits into <out> (decimal).
function(_ramselq_fw_number file line key text bits out)
  if(text MATCHES "^0[xX]0*([0-9A-Fa-f]+)$")
    string(LENGTH "${CMAKE_MATCH_1}" _digits)
    math(EXPR _max_digits "${bits} / 4")
    if(_digits GREATER _max_digits)
      _ramselq_fw_refuse("${file}" "line ${line}: ${key} ${text} does not fit in ${bits} bits")
    endif()
    math(EXPR _value "${text}")
  elseif(text MATCHES "^0*([0-9]+)$")
    string(LENGTH "${CMAKE_MATCH_1}" _digits)
    if(_digits GREATER 10)
      _ramselq_fw_refuse("${file}" "line ${line}: ${key} ${text} does not fit in ${bits} bits")
    endif()
    set(_value "${CMAKE_MATCH_1}")
  else()
    _ramselq_fw_refuse("${file}" "line ${line}: ${key} '${text}' is not a number (decimal or 0x hexadecimal)")
  endif()
  math(EXPR _limit "(1 << ${bits}) - 1")
  if(_value GREATER _limit)
    _ramselq_fw_refuse("${file}" "line ${line}: ${key} ${text} does not fit in ${bits} bits")
  endif()
  set(${out} ${_value} PARENT_SCOPE)
endfunction()

# Refuses a number the tool could parse but not act on.
function(_ramselq_fw_check_release file line text value)
  math(EXPR shown "${value} & 0xFFFF")
  math(EXPR line_bits "${value} >> 16")
  math(EXPR minor "${value} & 0xFF")
  math(EXPR major "(${value} >> 8) & 0xFF")
  math(EXPR want_line "${_ramselq_fw_release_line}")
  if(shown EQUAL 0)
    _ramselq_fw_refuse("${file}" "line ${line}: release ${text} is V0.00, older than any release: every adapter would look newer than the tool")
  endif()
  if(minor GREATER 99)
    _ramselq_fw_refuse("${file}" "line ${line}: release ${text} has minor ${minor} (bits 0-7), shown with three digits as V${major}.${minor}, which reads as older than V${major}.99: the minor must be 0 to 99")
  endif()
  if(NOT line_bits EQUAL want_line)
    if(minor LESS 10)
      set(minor "0${minor}")
    endif()
    # As 0x and four digits, the way the manifest writes it.
    math(EXPR line_hex "${line_bits} + 0x10000" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${line_hex}" 3 4 line_hex)
    string(TOUPPER "${line_hex}" line_hex)
    set(line_hex "0x${line_hex}")
    _ramselq_fw_refuse("${file}" "line ${line}: release ${text} has ${line_hex} in bits 16-31, which its text V${major}.${minor} does not show: every release keeps ${_ramselq_fw_release_line} there, so that two releases never read alike")
  endif()
endfunction()

function(ramselq_read_firmware_release dir)
  if(NOT IS_DIRECTORY "${dir}")
    _ramselq_fw_refuse("${dir}" "no such folder (RAMSELQ_FIRMWARE_DIR names the firmware release folder)")
  endif()
  set(manifest "${dir}/${RAMSELQ_FW_MANIFEST_NAME}")
  if(NOT EXISTS "${manifest}")
    _ramselq_fw_refuse("${manifest}" "missing (a firmware release folder holds its manifest and three images)")
  endif()

  file(STRINGS "${manifest}" lines)
  set(line_no 0)
  set(seen "")
  foreach(line IN LISTS lines)
    math(EXPR line_no "${line_no} + 1")
    if(line MATCHES "^[ \t]*(#.*)?$")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([A-Za-z_]+)[ \t]*=[ \t]*([^ \t]*)[ \t]*$")
      _ramselq_fw_refuse("${manifest}" "line ${line_no}: not of the form 'key = value'")
    endif()
    set(key "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    if(key IN_LIST seen)
      _ramselq_fw_refuse("${manifest}" "line ${line_no}: ${key} given twice")
    endif()
    list(APPEND seen ${key})
    if(key STREQUAL "release")
      _ramselq_fw_number("${manifest}" ${line_no} ${key} "${value}" 32 release)
      _ramselq_fw_check_release("${manifest}" ${line_no} "${value}" ${release})
    elseif(key STREQUAL "app_version")
      _ramselq_fw_number("${manifest}" ${line_no} ${key} "${value}" 16 app)
      if(app EQUAL 0)
        _ramselq_fw_refuse("${manifest}" "line ${line_no}: app_version ${value} is no version: the update would record application V0.0 in the adapter")
      endif()
    elseif(key STREQUAL "boot_version")
      _ramselq_fw_number("${manifest}" ${line_no} ${key} "${value}" 16 boot)
      math(EXPR boot_min "${_ramselq_fw_boot_min}")
      if(boot LESS boot_min)
        _ramselq_fw_refuse("${manifest}" "line ${line_no}: boot_version ${value} is older than V2.5 (${_ramselq_fw_boot_min}): an adapter left with that bootloader would need the updater image again")
      endif()
    elseif(key STREQUAL "test_release")
      if(value STREQUAL "yes")
        set(test TRUE)
      elseif(value STREQUAL "no")
        set(test FALSE)
      else()
        _ramselq_fw_refuse("${manifest}" "line ${line_no}: test_release '${value}' is neither yes nor no")
      endif()
    else()
      _ramselq_fw_refuse("${manifest}"
        "line ${line_no}: unknown key '${key}' (the keys are release, app_version, boot_version, test_release)")
    endif()
  endforeach()
  foreach(key release app_version boot_version test_release)
    if(NOT key IN_LIST seen)
      _ramselq_fw_refuse("${manifest}" "${key} missing")
    endif()
  endforeach()

  set(files "${manifest}")
  foreach(image IN LISTS _ramselq_fw_images)
    string(REPLACE ":" ";" image "${image}")
    list(GET image 0 name)
    list(GET image 1 size)
    set(file "${dir}/${name}.bin")
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      _ramselq_fw_refuse("${file}" "missing")
    endif()
    file(SIZE "${file}" actual)
    math(EXPR expected "${size} + 4")
    if(NOT actual EQUAL expected)
      _ramselq_fw_refuse("${file}"
        "${actual} bytes, expected ${expected} (the image's ${size} bytes and its 4-byte checksum)")
    endif()
    list(APPEND files "${file}")
  endforeach()

  math(EXPR release_hex "${release}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR app_hex "${app}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR boot_hex "${boot}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR major "(${release} >> 8) & 0xFF")
  math(EXPR minor "${release} & 0xFF")
  if(minor LESS 10)
    set(minor "0${minor}")
  endif()
  set(RAMSELQ_FW_RELEASE_VER ${release_hex} PARENT_SCOPE)
  set(RAMSELQ_FW_APP_VER ${app_hex} PARENT_SCOPE)
  set(RAMSELQ_FW_BOOT_VER ${boot_hex} PARENT_SCOPE)
  set(RAMSELQ_FW_TEST_RELEASE ${test} PARENT_SCOPE)
  set(RAMSELQ_FW_RELEASE_TEXT "V${major}.${minor}" PARENT_SCOPE)
  set(RAMSELQ_FW_FILES "${files}" PARENT_SCOPE)
endfunction()
