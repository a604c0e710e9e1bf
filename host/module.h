/* Halorim host interface: the module file, its descriptor and its servers.
 *
 * A module file exports one symbol, `_mod_descrip`, a ModuleDescriptor. The host checks the
 * sync magic and system version, calls startup() once, activates servers from the server table
 * by class and name, and calls shutdown() before unloading the file.
 *
 * Threads: everything here runs on the host's main thread, never while any evaluate() runs
 * (shader.h gives the whole contract).
 */
#ifndef HALORIM_HOST_MODULE_H
#define HALORIM_HOST_MODULE_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HALORIM_DESCRIPTOR_SYMBOL "_mod_descrip"

enum {
    MODULE_SYNC_MAGIC = 0x04121994, /* first field of every descriptor */
    MODULE_SYSTEM_VERSION = 2, /* the module system this interface describes */
    MODULE_MACHINE_FLAGS = 0x300 /* what this module declares about the machine it runs on */
};

/* Result of an activation function, stored as a fixed-width integer. */
typedef int32_t ActivationResult;
enum {
    ACTIVATION_OK = 0, /* the server is ready (or ran, for a panel server) */
    ACTIVATION_BAD_VERSION = 1, /* the host asked for a version the server does not speak */
    ACTIVATION_MISSING_SERVICE = 2 /* a host service the server needs was not found */
};

/* Service lookup handed to every activation.
 * [main-thread] name: borrowed, NUL-terminated; useMode: always 0 from this module.
 * Returns the service's record, owned by the host and valid until the module is unloaded,
 * or null when the host has no such service. */
typedef void *(HALORIM_ABI *HostGlobal)(const char *name, int32_t useMode);

/* Activation of one server.
 * [main-thread] version: the interface version the host speaks for this server class.
 * global: the host's service lookup. local: the class's record (for a "ShaderHandler" the
 * HandlerTable to fill, for a "ShaderInterface" the instance to edit), owned by the host.
 * serverData: never read by this module. */
typedef ActivationResult(HALORIM_ABI *ActivateFunc)(int32_t version, HostGlobal global, void *local, void *serverData);

/* One row of the server table; the table ends with a row of three nulls. */
typedef struct ServerRecord {
    const char *className; /* e.g. "ShaderHandler"; static, owned by the module */
    const char *serverName; /* e.g. "Halorim"; static, owned by the module */
    ActivateFunc activate; /* see ActivateFunc */
} ServerRecord;

/* The exported descriptor. The first three fields are 32-bit integers, the rest pointers. */
typedef struct ModuleDescriptor {
    uint32_t syncMagic; /* MODULE_SYNC_MAGIC */
    uint32_t sysVersion; /* MODULE_SYSTEM_VERSION */
    uint32_t machineFlags; /* MODULE_MACHINE_FLAGS */
    /* [main-thread] once after loading; returns an opaque non-null value that the host
     * passes back to shutdown(). Null means the module refused to start. */
    void *(HALORIM_ABI *startup)(void);
    /* [main-thread] once before unloading, with startup()'s value; must not fail. */
    void(HALORIM_ABI *shutdown)(void *startupValue);
    const ServerRecord *servers; /* static, null-row terminated */
} ModuleDescriptor;

#if HALORIM_ABI_32BIT
HALORIM_STATIC_ASSERT(offsetof(ModuleDescriptor, sysVersion) == 4, "descriptor: sysVersion at 4");
HALORIM_STATIC_ASSERT(offsetof(ModuleDescriptor, machineFlags) == 8, "descriptor: machineFlags at 8");
HALORIM_STATIC_ASSERT(offsetof(ModuleDescriptor, startup) == 12, "descriptor: startup at 12");
HALORIM_STATIC_ASSERT(offsetof(ModuleDescriptor, shutdown) == 16, "descriptor: shutdown at 16");
HALORIM_STATIC_ASSERT(offsetof(ModuleDescriptor, servers) == 20, "descriptor: servers at 20");
HALORIM_STATIC_ASSERT(sizeof(ModuleDescriptor) == 24, "descriptor is 24 bytes");
HALORIM_STATIC_ASSERT(sizeof(ServerRecord) == 12, "server record is 12 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif
