// The module file's one export: the descriptor the host reads when it loads Halorim.p.
#include "core/handler.h"
#include "host/module.h"
#include "host/shader.h"
#include "panel/interface.h"
#include "schema/server.h"

namespace {

void *HALORIM_ABI startup() {
    // Opaque and non-null; nothing reads it back.
    return reinterpret_cast<void *>(static_cast<uintptr_t>(4));
}

void HALORIM_ABI shutdown(void *) {}

const ServerRecord kServers[] = {
    {SHADER_HANDLER_CLASS, halorim::kServerName, halorim::handlerActivate},
    {SHADER_INTERFACE_CLASS, halorim::kServerName, halorim::interfaceActivate},
    {nullptr, nullptr, nullptr},
};

} // namespace

extern "C" HALORIM_EXPORT const ModuleDescriptor _mod_descrip = {
    MODULE_SYNC_MAGIC, MODULE_SYSTEM_VERSION, MODULE_MACHINE_FLAGS, startup, shutdown, kServers,
};
