# Flags every target of the project gets through halorim_flags.
# Numeric results must be identical on every build: no contraction into fused multiply-adds,
# no fast-math, and on 32-bit x86 SSE2 arithmetic instead of the x87 unit.
add_library(halorim_flags INTERFACE)
target_compile_options(halorim_flags INTERFACE
  -ffp-contract=off -fno-fast-math
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  target_compile_options(halorim_flags INTERFACE -msse2 -mfpmath=sse)
endif()
if(HALORIM_WERROR)
  target_compile_options(halorim_flags INTERFACE -Werror)
  # GCC 12 at -O3 warns of an overlapping memcpy inside std::string's operator+ ("x" + s) that
  # cannot happen (its bug 105329); kept as a warning, not an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(halorim_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict>)
  endif()
endif()
