// Compiled as C++ with strict warnings: the same headers, the same layout assertions.
#include "host.h"

int halorim_abi_check_cpp() { return static_cast<int>(sizeof(HandlerTable)); }
