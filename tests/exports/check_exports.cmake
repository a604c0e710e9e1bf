# Fails unless the module's dynamic symbol table defines exactly one symbol: _mod_descrip.
# Run as: cmake -DNM=<nm> -DMODULE=<Halorim.p> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "_mod_descrip")
  message(FATAL_ERROR "Halorim.p must export only _mod_descrip; it defines: ${names}")
endif()
message(STATUS "exports: ${names}")
