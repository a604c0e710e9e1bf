# Halorim.p: the plug-in module file. Exactly one exported symbol, _mod_descrip.
add_library(Halorim MODULE
  ${PROJECT_SOURCE_DIR}/core/module.cpp
  ${PROJECT_SOURCE_DIR}/core/handler.cpp)
target_link_libraries(Halorim PRIVATE halorim_panel halorim_persist halorim_core halorim_noise halorim_flags)
set_target_properties(Halorim PROPERTIES PREFIX "" OUTPUT_NAME "Halorim" SUFFIX ".p")
if(WIN32)
  target_link_options(Halorim PRIVATE -static -static-libgcc -static-libstdc++
    # Same sources, same file: no link time in the header.
    LINKER:--no-insert-timestamp
    # The shipped file carries no debug sections from the static runtime.
    $<$<CONFIG:Release,MinSizeRel>:-s>)
else()
  set(_exports ${PROJECT_SOURCE_DIR}/cmake/module.exports)
  target_link_options(Halorim PRIVATE "LINKER:--version-script=${_exports}")
  set_property(TARGET Halorim APPEND PROPERTY LINK_DEPENDS ${_exports})
endif()

# The module file as the host sees it: its one export and, on Windows, system imports only.
if(WIN32)
  set(_check_kind pe)
  set(_check_tool ${CMAKE_OBJDUMP})
else()
  set(_check_kind elf)
  set(_check_tool ${CMAKE_NM})
endif()
add_test(NAME module_file_check
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:Halorim> -DKIND=${_check_kind}
          -DTOOL=${_check_tool} -P ${PROJECT_SOURCE_DIR}/cmake/CheckModuleFile.cmake)
