// The module-wide values kept by the "ShaderHandler" activation for the module's life: the
// host's service lookup and its "Info Messages" record. Written by every activation, never
// cleared; read by the copy callback and the options panel on the host's main thread.
#pragma once

#include "host/module.h"
#include "host/services.h"

namespace halorim {

HostGlobal moduleGlobal();
const MessageServices *moduleMessages();
void setModuleGlobal(HostGlobal global);
void setModuleMessages(const MessageServices *messages);

// Shows an informational two-line message through the kept "Info Messages", if any.
void showInfo(const char *line1, const char *line2);

} // namespace halorim
