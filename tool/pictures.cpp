/*
 * Builds the settings a picture starts from: a base from a block file, the showcase or the
 * module's defaults, with the --set texts applied on top in order. Both steps report a bad input
 * by throwing Failure.
 */
#include "tool/pictures.h"

#include <cstdio>

#include "tool/commands.h"
#include "tool/object_settings.h"

#if HALORIM_WITH_RENDERER
#include "renderer/scene.h"
#endif

namespace tool {

void assign(hostkit::SettingsNumbers &settings, const std::string &assignments, const std::string &option, bool quiet) {
    std::string error;
    std::vector<std::string> warnings;
    // "--set" is 5 characters, so substr(5) keeps the rest of the message: with option
    // "--compare", "--set: ..." becomes "--compare: ...".
    if (!hostkit::applyAssignments(settings, assignments, error, &warnings))
        throw Failure{error.starts_with("--set") ? option + error.substr(5) : error, kUsageError};
    if (!quiet)
        for (const std::string &warning : warnings)
            sayLine("warning: ", warning);
}

hostkit::SettingsNumbers inputSettings(const HandlerTable &table, const SettingsInput &input, bool quiet) {
    hostkit::SettingsNumbers settings;
    if (!input.file.empty()) {
        settings = settingsFromBlockFile(table, input.file);
    } else {
        settings = hostkit::defaultSettings(table);
        if (input.showcase) {
#if HALORIM_WITH_RENDERER
            for (const auto &[row, value] : renderer::showcaseSettings()) {
                const bool size = hostkit::blockRow(row).kind == halorim::SettingKind::Vector;
                // Only rows of the Vector kind are lengths to fit to the model; the other showcase
                // values go in unscaled.
                settings.setRow(row, size ? value * input.sizeScale : value);
            }
#else
            throw Failure{"--showcase: this build has no preview renderer and so no showcase settings"};
#endif
        }
    }
    // Applied last, so a --set overrides the base, and a later one overrides an earlier one.
    for (const std::string &set : input.sets)
        assign(settings, set, "--set", quiet);
    return settings;
}

} // namespace tool
