# Halorim.p: the plug-in module file. Exactly one exported symbol, _mod_descrip.
add_library(Halorim MODULE
  ${PROJECT_SOURCE_DIR}/core/module.cpp
  ${PROJECT_SOURCE_DIR}/core/handler.cpp)
target_link_libraries(Halorim PRIVATE halorim_panel halorim_persist halorim_core halorim_schema halorim_noise halorim_flags)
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

# The DLL as the host's loader sees it: PE32, one export, system imports only. (The ELF module's
# single export is checked by tests/exports.)
if(WIN32)
  add_test(NAME module_file_check
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:Halorim> -DKIND=pe -DTOOL=${CMAKE_OBJDUMP}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckModuleFile.cmake)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
