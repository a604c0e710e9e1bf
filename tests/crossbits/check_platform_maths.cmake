# Fails when module code calls a platform maths function whose result differs between C runtimes
# (glibc, mingw-w64's x87-based ones): those must go through noise/portable_math.h. Exact
# functions (sqrt, floor, fmod, fabs, ldexp ...) are fine everywhere.
#   cmake -DROOT=<source dir> -P check_platform_maths.cmake
file(GLOB_RECURSE sources ${ROOT}/core/*.cpp ${ROOT}/core/*.h ${ROOT}/noise/*.cpp ${ROOT}/noise/*.h
     ${ROOT}/persist/*.cpp ${ROOT}/persist/*.h ${ROOT}/panel/*.cpp ${ROOT}/panel/*.h)
set(found "")
foreach(f IN LISTS sources)
  if(f MATCHES "portable_math\\.(h|cpp)$")
    continue()
  endif()
  file(STRINGS ${f} lines REGEX "(std::|[^a-zA-Z_.>:])(pow|powf|exp|exp2|expm1|log|log2|log10|log1p|sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|cbrt|hypot|erf|tgamma|lgamma)[ ]*\\(")
  foreach(l IN LISTS lines)
    # Comments may name them.
    string(REGEX REPLACE "//.*$" "" code "${l}")
    if(code MATCHES "(std::|[^a-zA-Z_.>:])(pow|powf|exp|exp2|expm1|log|log2|log10|log1p|sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|cbrt|hypot|erf|tgamma|lgamma)[ ]*\\(")
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(STRIP "${l}" l)
      string(APPEND found "\n  ${rel}: ${l}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "platform maths functions in module code (use noise/portable_math.h):${found}")
endif()
message(STATUS "module code calls no platform maths function with platform-dependent results")
