# Checks that a file is one JSON object with the members given:
#   cmake -DJSON=FILE "-DEXPECT=found=ON;update.steps=6;..." -P windows_json_check.cmake
# A member is named by its path (dots between the levels, an array's
# elements by their index); true and false read ON and OFF, null reads
# empty. Every mismatch is printed, and any makes the exit status non-zero.
file(READ "${JSON}" _text)
string(JSON _type ERROR_VARIABLE _error TYPE "${_text}")
if(_error)
  message(FATAL_ERROR "${JSON} is no JSON document: ${_error}")
endif()
if(NOT _type STREQUAL "OBJECT")
  message(FATAL_ERROR "${JSON} holds a JSON ${_type}, not an object")
endif()
set(_failed 0)
foreach(_pair IN LISTS EXPECT)
  string(FIND "${_pair}" "=" _eq)
  string(SUBSTRING "${_pair}" 0 ${_eq} _path)
  math(EXPR _from "${_eq} + 1")
  string(SUBSTRING "${_pair}" ${_from} -1 _want)
  string(REPLACE "." ";" _members "${_path}")
  string(JSON _got ERROR_VARIABLE _error GET "${_text}" ${_members})
  if(_error)
    message(SEND_ERROR "${JSON}: no member ${_path}")
    set(_failed 1)
  elseif(NOT _got STREQUAL _want)
    message(SEND_ERROR "${JSON}: ${_path} is \"${_got}\", expected \"${_want}\"")
    set(_failed 1)
  endif()
endforeach()
