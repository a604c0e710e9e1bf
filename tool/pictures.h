// What halorim plot and halorim sweep share: the settings a picture starts from.
#pragma once

#include <string>
#include <vector>

#include "client/settings.h"
#include "host/shader.h"

namespace tool {

struct SettingsInput {
    std::string file;              // --settings: a block file, read by the module as from a scene
    bool showcase = false;         // start from the showcase settings instead of the defaults
    std::vector<std::string> sets; // --set, applied in order
};

// The settings of `input`: a block file's (as the module loaded it), else the module's
// defaults or the showcase settings, then each --set. Throws Failure with one line.
client::SettingsNumbers inputSettings(const HandlerTable &table, const SettingsInput &input);

// Applies one --set text to `settings`; throws Failure with its one-line message.
void assign(client::SettingsNumbers &settings, const std::string &assignments);

} // namespace tool
