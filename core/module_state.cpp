/*
 * Holds two unlocked file-local pointers behind plain accessors; showInfo does nothing until a
 * record with an info callback has been stored.
 */
#include "core/module_state.h"

namespace halorim {

namespace {
HostGlobal gGlobal = nullptr;
const MessageServices *gMessages = nullptr;
} // namespace

HostGlobal moduleGlobal() { return gGlobal; }
const MessageServices *moduleMessages() { return gMessages; }
void setModuleGlobal(HostGlobal global) { gGlobal = global; }
void setModuleMessages(const MessageServices *messages) { gMessages = messages; }

void showInfo(const char *line1, const char *line2) {
    if (gMessages && gMessages->info)
        gMessages->info(line1, line2);
}

} // namespace halorim
