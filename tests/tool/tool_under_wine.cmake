# The halorim tool as a Windows user runs it, under Wine: writes a block, shows it back through
# the loaded Halorim.p, and refuses a file that is not a module, a truncated copy of MODULE and
# a Linux module file with one line and status 1.
#   cmake -DRUN=<emulator;args> -DTOOL=halorim.exe -DMODULE=Halorim.p -DDIR=<work folder> -P tool_under_wine.cmake
# Paths are relative: the tool takes "/..." for a Windows-style option.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${DIR})
file(REMOVE ${DIR}/wine_tool.blk)

function(tool want_status want_text)
  execute_process(COMMAND ${RUN} ${TOOL} ${ARGN} WORKING_DIRECTORY ${DIR}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(all "${out}${err}")
  if(NOT rc EQUAL want_status)
    message(FATAL_ERROR "halorim ${ARGN}: status ${rc}, want ${want_status}\n${all}")
  endif()
  string(FIND "${all}" "${want_text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "halorim ${ARGN}: output lacks \"${want_text}\"\n${all}")
  endif()
  set(last_output "${all}" PARENT_SCOPE)
endfunction()

tool(0 "wrote wine_tool.blk (text form, default settings)" block new --text wine_tool.blk)
if(NOT EXISTS ${DIR}/wine_tool.blk)
  message(FATAL_ERROR "no block file written")
endif()
tool(0 "wine_tool.blk: text form, 28 numbers, current layout (220)" block show wine_tool.blk)
tool(0 "edgeColor.r" block show wine_tool.blk)
tool(1 "not a module file" --module wine_tool.blk block show wine_tool.blk)
string(REGEX MATCHALL "\n" newlines "${last_output}")
list(LENGTH newlines n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "a refusal is one line, got:\n${last_output}")
endif()
# A truncated copy of the module and a Linux module file: one line each, status 1.
execute_process(COMMAND head -c 20000 ${MODULE} OUTPUT_FILE ${DIR}/cut.p RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot cut a copy of ${MODULE}")
endif()
tool(1 "not a module file (truncated or damaged" --module cut.p block new --text wine_tool.blk)
string(ASCII 127 del)
file(WRITE ${DIR}/linux.p "${del}ELF-and-the-rest-of-a-Linux-build")
tool(1 "is a Linux module file (ELF) and this is the Windows build of the tool" --module linux.p block new --text wine_tool.blk)
message(STATUS "the tool works under Wine")
