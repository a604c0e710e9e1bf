# Halorim.p: the plug-in module file. Exactly one exported symbol, _mod_descrip.
add_library(Halorim MODULE
  ${PROJECT_SOURCE_DIR}/core/module.cpp
  ${PROJECT_SOURCE_DIR}/core/handler.cpp)
target_link_libraries(Halorim PRIVATE halorim_panel halorim_persist halorim_core halorim_noise halorim_flags)
set_target_properties(Halorim PROPERTIES PREFIX "" OUTPUT_NAME "Halorim" SUFFIX ".p")
if(WIN32)
  target_link_options(Halorim PRIVATE -static -static-libgcc -static-libstdc++)
else()
  set(_exports ${PROJECT_SOURCE_DIR}/cmake/module.exports)
  target_link_options(Halorim PRIVATE "LINKER:--version-script=${_exports}")
  set_property(TARGET Halorim APPEND PROPERTY LINK_DEPENDS ${_exports})
endif()
