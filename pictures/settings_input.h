// The settings a picture starts from (render, plot, sweep, the studio): a block file's, the
// module's defaults or the showcase settings, then each --set.
//
// Errors: a function that can fail takes `std::string &error` and returns nullopt or false with
// one line in it; the warnings a user should see are added to `warnings`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/shader.h"
#include "hostkit/settings_names.h"

namespace pictures {

struct SettingsInput {
    std::string file; // --settings: a block file, read by the module as from a scene
    bool showcase = false; // start from the showcase settings instead of the defaults
    std::vector<std::string> sets; // --set, applied in order
    double sizeScale = 1.0; // the showcase's roughness sizes suit objects about 1 across
};

// The settings `input` starts from, before its --set texts: a block file's (as the module loaded
// it), else the module's defaults or the showcase settings.
std::optional<hostkit::SettingsNumbers> startingSettings(const HandlerTable &table, const SettingsInput &input,
                                                         std::string &error, std::vector<std::string> &warnings);

// Applies one --set text to `settings`; false with its one-line message naming `option` (the
// --set parser's messages name --set). A value probably meant in the other units adds a warning.
bool assign(hostkit::SettingsNumbers &settings, const std::string &assignments, const std::string &option,
            std::string &error, std::vector<std::string> &warnings);

} // namespace pictures
