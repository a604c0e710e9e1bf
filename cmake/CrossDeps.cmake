# Header-only dependencies of the tools for a cross build. Debian installs CLI11 for the native
# compiler only, in /usr/include (find_package does not look there when cross-compiling), which a cross build must not put on its include path (that
# would mix glibc headers into a Windows build): give it a folder of its own holding just CLI/.
set(_cli11 /usr/include/CLI/CLI.hpp)
if(NOT TARGET CLI11::CLI11 AND EXISTS ${_cli11})
  set(_dir ${CMAKE_BINARY_DIR}/cross-include)
  file(MAKE_DIRECTORY ${_dir})
  file(CREATE_LINK /usr/include/CLI ${_dir}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_dir})
endif()
