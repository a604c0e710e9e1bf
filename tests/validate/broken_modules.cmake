# Runs halorim validate on each broken module with the checks that must catch its fault, and on
# the sound twin with all of those: status and the check's line are compared.
#   cmake -DRUN=<emulator;args> -DTOOL=halorim -DDIR=<fixtures> -DWINDOWS=ON|OFF -P broken_modules.cmake
# Paths are relative to DIR: the Windows tool takes "/..." for an option.
cmake_minimum_required(VERSION 3.25)

set(failures "")
function(validate fixture checks want_status want_text)
  execute_process(COMMAND ${RUN} ${TOOL} validate --level 3 --seed 7 --only ${checks} validate_${fixture}.p
                  WORKING_DIRECTORY ${DIR} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(all "${out}${err}")
  if(NOT rc EQUAL want_status)
    string(APPEND failures "validate_${fixture}.p --only ${checks}: status ${rc}, want ${want_status}\n${all}\n")
  endif()
  string(FIND "${all}" "${want_text}" at)
  if(at LESS 0)
    string(APPEND failures "validate_${fixture}.p --only ${checks}: output lacks \"${want_text}\"\n${all}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

validate(overrun output 1 "FAIL output: ")
validate(overrun output 1 "which is the host's")
validate(flags output 1 "does not report it")
validate(race concurrency 1 "differs from one thread's result")
if(WINDOWS)
  # A DLL's own heap cannot be counted from the tool: said, and not passed.
  validate(alloc render-path 0 "SKIP render-path: a Windows module keeps its own C runtime heap")
  validate(leak leaks 0 "SKIP leaks: a Windows module keeps its own C runtime heap")
else()
  validate(alloc render-path 1 "allocations in")
  validate(leak leaks 1 "allocations live")
endif()
# The sound twin passes every check the others fail, so each failure is its fault's.
validate(sound "output,concurrency,render-path,leaks,lifecycle,activation" 0 "passed, 0 failed")
# And a broken one passes what its fault does not touch.
validate(overrun "lifecycle,activation,concurrency" 0 "3 passed, 0 failed")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every broken module failed the check that should catch it")
