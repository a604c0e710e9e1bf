# Fails when a file includes a folder its own folder may not include. The rules, one folder a
# line, are those the README's folder table states:
#   host/ noise/ objectfile/ sysio/   nothing of the project's
#   schema/     host/ (the settings' rows and one block number's encoding: both sides read it)
#   core/       host/ schema/ noise/; and the binding (handler.cpp, module.cpp), which ties the
#               module's libraries together, persist/ and panel/ too
#   persist/    host/ schema/ core/    panel/      host/ schema/ core/ noise/
#   standin/    host/ sysio/           hostkit/    host/ schema/ sysio/ standin/
#   renderer/   host/ schema/ sysio/ standin/
#   pictures/   host/ schema/ sysio/ standin/ hostkit/ renderer/ objectfile/
#   validate/   host/ schema/ sysio/ standin/ hostkit/
#   studio/     host/ schema/ sysio/ standin/ hostkit/ renderer/ objectfile/ pictures/
#   tool/       host/ schema/ sysio/ standin/ hostkit/ renderer/ objectfile/ pictures/ validate/ studio/
# tests/, bench/ and fuzz/ may include any of them.
#   cmake -DROOT=<source dir> -P check_includes.cmake
cmake_policy(SET CMP0057 NEW)
set(allowed_host "")
set(allowed_noise "")
set(allowed_objectfile "")
set(allowed_sysio "")
set(allowed_schema host)
set(allowed_core host schema noise)
set(allowed_persist host schema core)
set(allowed_panel host schema core noise)
set(allowed_standin host sysio)
set(allowed_hostkit host schema sysio standin)
set(allowed_renderer host schema sysio standin)
set(allowed_pictures host schema sysio standin hostkit renderer objectfile)
set(allowed_validate host schema sysio standin hostkit)
set(allowed_studio host schema sysio standin hostkit renderer objectfile pictures)
set(allowed_tool host schema sysio standin hostkit renderer objectfile pictures validate studio)
set(binding_files core/handler.cpp core/module.cpp)
set(binding_allowed host schema noise persist panel)

set(found "")
foreach(folder host schema noise objectfile sysio core persist panel standin hostkit renderer pictures validate studio tool)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.in)
  foreach(f IN LISTS sources)
    file(RELATIVE_PATH rel ${ROOT} ${f})
    set(allowed ${allowed_${folder}} ${folder})
    if(rel IN_LIST binding_files)
      list(APPEND allowed ${binding_allowed})
    endif()
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(l IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${l}")
      if(NOT target IN_LIST allowed)
        string(STRIP "${l}" l)
        string(APPEND found "\n  ${rel}: ${l}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes across the folders' rules (README, Layout):${found}")
endif()
message(STATUS "every folder includes only what its rules allow")
