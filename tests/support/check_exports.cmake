# SPDX-License-Identifier: Apache-2.0
# Fails unless the shared library LIB exports exactly the symbols EXPECTED
# (a ;-list of demangled names). Run as: cmake -DNM=... -DLIB=...
# -DEXPECTED=... -P check_exports.cmake
execute_process(COMMAND "${NM}" -D -C --defined-only "${LIB}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIB}: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
    # "<address> <type> <name>"
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
        list(APPEND found "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT found)
set(want ${EXPECTED})
list(SORT want)
if(NOT found STREQUAL want)
    string(REPLACE ";" "\n  " f "${found}")
    string(REPLACE ";" "\n  " w "${want}")
    message(FATAL_ERROR "${LIB} exports\n  ${f}\nbut should export exactly\n  ${w}")
endif()
