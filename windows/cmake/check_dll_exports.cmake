# Checks a DLL's export and import tables with the mingw objdump.
#   cmake -DOBJDUMP=... -DLIBRARY=... -DEXPORTS="a;b" -DIMPORTS="KERNEL32.dll;..." -P check_dll_exports.cmake
# EXPORTS: the names it must export, and no others.
# IMPORTS: the DLLs it may import from (compared without regard to case).
cmake_minimum_required(VERSION 3.25)
foreach(var OBJDUMP LIBRARY EXPORTS IMPORTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_dll_exports.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}: ${errors}")
endif()

# The name table lists one export a line: "\t[   0] typ_hash80".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]*\n)*" table "${dump}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "\t\\[ *[0-9]+\\] " "" name "${entry}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
set(expected ${EXPORTS})
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${exported}], not exactly [${expected}].")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
string(TOLOWER "${IMPORTS}" allowed)
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST allowed)
    message(FATAL_ERROR "${LIBRARY} imports ${dll}, which is not one of the system DLLs it may use ([${IMPORTS}]).")
  endif()
endforeach()
message(STATUS "${LIBRARY}: exports [${exported}]; imports only system DLLs.")
