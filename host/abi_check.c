/* Compiled as C with strict warnings: the headers must stay plain C, and their layout
 * assertions must hold on every target we build for. */
#include "host.h"

int halorim_abi_check_c(void) { return (int)sizeof(ControlValue); }
