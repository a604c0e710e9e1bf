# The package a user installs: a zip with Halorim.p and the install note (cpack -G ZIP, run in
# CI for the win32 build). Only the module goes in: the tools and tests stay in the build tree.
install(TARGETS Halorim LIBRARY DESTINATION . COMPONENT plugin)
# The install note names the version: filled in from the project version.
set(HALORIM_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt.in ${PROJECT_BINARY_DIR}/packaging/INSTALL.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/INSTALL.txt DESTINATION . COMPONENT plugin)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Halorim)
set(CPACK_PACKAGE_VERSION ${HALORIM_VERSION})
if(WIN32)
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL plugin)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
