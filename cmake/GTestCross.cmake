# GoogleTest for a cross build: no mingw package of it exists, so build Debian's source package
# (googletest, in /usr/src/googletest) with the cross compiler. Provides GTest::gtest,
# GTest::gtest_main, GTest::gmock and GTest::gmock_main, as find_package(GTest) does natively.
set(HALORIM_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${HALORIM_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${HALORIM_GTEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${HALORIM_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
