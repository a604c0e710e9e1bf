# Runs halorim validate on each broken module with the checks that must catch its fault, and on
# the sound twin with all of those: the status and a text of the report are compared.
#   cmake -DRUN=<emulator;args> -DTOOL=halorim -DDIR=<fixtures> -DWINDOWS=ON|OFF -P broken_modules.cmake
# Paths are relative to DIR: the Windows tool takes "/..." for an option.
cmake_minimum_required(VERSION 3.25)

set(failures "")
# Arguments after want_text go to validate as they are.
function(validate fixture checks want_status want_text)
  file(REMOVE ${DIR}/report.json)
  execute_process(COMMAND ${RUN} ${TOOL} validate --level 3 --seed 7 --only ${checks} --json report.json ${ARGN}
                          validate_${fixture}.p
                  WORKING_DIRECTORY ${DIR} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(all "${out}${err}")
  # A line shows a check's first fault; the JSON report lists them all.
  if(EXISTS ${DIR}/report.json)
    file(READ ${DIR}/report.json json)
    string(APPEND all "${json}")
  endif()
  if(NOT rc EQUAL want_status)
    string(APPEND failures "validate_${fixture}.p --only ${checks}: status ${rc}, want ${want_status}\n${all}\n")
  endif()
  # want_text may list alternatives (a;b): any one of them will do.
  set(found OFF)
  foreach(text IN LISTS want_text)
    string(FIND "${all}" "${text}" at)
    if(at GREATER -1)
      set(found ON)
    endif()
  endforeach()
  if(NOT found)
    string(APPEND failures "validate_${fixture}.p --only ${checks}: output lacks \"${want_text}\"\n${all}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

validate(overrun output 1 "FAIL output: ")
validate(overrun output 1 "which is the host's")
validate(flags output 1 "does not report it")
# Under ThreadSanitizer the fill's race is reported before results can differ: that is the catch.
validate(race concurrency 1 "differs from one thread's result;SUMMARY: ThreadSanitizer: data race")
validate(table activation 1 "version 3 gave 0, not 1")
validate(table activation 1 "version 1 wrote byte")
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

# The same seed replays the same faults: the two reports agree but for their timings.
foreach(run 1 2)
  execute_process(COMMAND ${RUN} ${TOOL} validate --level 2 --seed 11 --only output,concurrency validate_overrun.p
                  WORKING_DIRECTORY ${DIR} OUTPUT_VARIABLE out${run} RESULT_VARIABLE rc)
  string(REGEX REPLACE "\\[[0-9.]+ s;" "[" out${run} "${out${run}}")
endforeach()
if(NOT out1 STREQUAL out2)
  string(APPEND failures "the same seed gave two reports:\n${out1}\n${out2}\n")
endif()
# A name that is no check is a usage error; a cut module is one verdict, not a failure per check.
validate(sound nonsense 2 "no check named \"nonsense\"")
execute_process(COMMAND head -c 2000 validate_sound.p OUTPUT_FILE cut.p WORKING_DIRECTORY ${DIR})
execute_process(COMMAND ${RUN} ${TOOL} validate --level 1 --seed 1 --only file,lifecycle,state cut.p
                WORKING_DIRECTORY ${DIR} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out MATCHES "\nFAIL file: cut.p: not a module file \\(truncated or damaged"
   OR out MATCHES "FAIL (lifecycle|state)" OR NOT out MATCHES "\nnot run: the other 2 check" OR NOT out MATCHES "\n0 passed, 1 failed\n")
  string(APPEND failures "a cut module: status ${rc}\n${out}\n")
endif()

# A module that dies while it is loaded is that one verdict too; one that dies in a check fails
# that check with how it died, the other checks still run and the JSON report is whole.
validate(start "file,lifecycle" 1 "FAIL file: validate_start.p: the module crashed while loading: ")
validate(start "lifecycle" 1 "not run: 1 check")
validate(copy "activation,output,lifecycle" 1 "FAIL activation: 1 fault(s), first: the module crashed in this check: ")
validate(copy "activation,output,lifecycle" 1 "\nPASS output: ")
validate(copy "activation,output,lifecycle" 1 "\"passed\": 1,\n  \"failed\": 2")
if(NOT WINDOWS)
  # A module that loads for the first checks and then no more (the fixture counts its loads, and
  # the Windows tool loads in other places): the check it stopped says so, beside the file's own.
  set(ENV{HALORIM_FIXTURE_LOADS} later_loads.txt)
  foreach(text "FAIL activation: validate_later.p: the module crashed while loading: "
               "not run: the other 1 check(s)" "\"passed\": 0,\n  \"failed\": 3")
    file(REMOVE ${DIR}/later_loads.txt)
    validate(later "file,lifecycle,activation,output" 1 "${text}")
  endforeach()
  unset(ENV{HALORIM_FIXTURE_LOADS})
endif()
if(NOT WINDOWS)
  validate(copy "lifecycle" 1 "crashed in this check: signal 11 (SIGSEGV);runtime error: store to null pointer;ThreadSanitizer: SEGV;ThreadSanitizer:DEADLYSIGNAL")
endif()

# A module that hangs in a check fails that check once its time is up, and the others still run;
# one whose child process hangs is stopped by the check first; one that hangs while it is loaded
# is the one verdict. The limit leaves the sound checks ample time under sanitizers and Wine.
execute_process(COMMAND ${RUN} ${TOOL} validate --level 3 --seed 7 --check-seconds 10
                        --only activation,output,lifecycle,concurrency validate_hang.p
                WORKING_DIRECTORY ${DIR} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out MATCHES "\nFAIL output: 1 fault\\(s\\), first: the check did not finish within 10 s \\(it was stopped"
   OR NOT out MATCHES "\nPASS lifecycle: " OR NOT out MATCHES "\nPASS activation: "
   OR NOT out MATCHES "\nFAIL concurrency: 1 fault\\(s\\), first: process 1 did not finish within 5 s \\(it was stopped\\)"
   OR NOT out MATCHES "\n2 passed, 2 failed\n")
  string(APPEND failures "a module that hangs in evaluate: status ${rc}\n${out}${err}\n")
endif()
validate(stall "file,lifecycle" 1 "FAIL file: validate_stall.p: the module did not finish loading within 10 s" --check-seconds 10)

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every broken module failed the check that should catch it")
