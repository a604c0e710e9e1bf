/* A module file whose descriptor belongs to another module system: the loader must refuse it. */
#include "host/module.h"

static void *HALORIM_ABI fakeStartup(void) { return (void *)1; }
static void HALORIM_ABI fakeShutdown(void *v) { (void)v; }
static const ServerRecord fakeServers[] = {{0, 0, 0}};

HALORIM_EXPORT const ModuleDescriptor _mod_descrip = {0x12345678u, MODULE_SYSTEM_VERSION, MODULE_MACHINE_FLAGS,
                                                      fakeStartup, fakeShutdown,          fakeServers};
