#include "tool/pictures.h"

#include "tool/commands.h"
#include "tool/object_settings.h"

#if HALORIM_WITH_RENDERER
#include "renderer/scene.h"
#endif

namespace tool {

void assign(hostkit::SettingsNumbers &settings, const std::string &assignments) {
    std::string error;
    if (!hostkit::applyAssignments(settings, assignments, error))
        throw Failure{error};
}

hostkit::SettingsNumbers inputSettings(const HandlerTable &table, const SettingsInput &input) {
    hostkit::SettingsNumbers settings;
    if (!input.file.empty()) {
        settings = settingsFromBlockFile(table, input.file);
    } else {
        settings = hostkit::defaultSettings(table);
        if (input.showcase) {
#if HALORIM_WITH_RENDERER
            for (const auto &[name, value] : renderer::showcaseSettings()) {
                const std::string field = name;
                const bool size = field.starts_with("lineSize.") || field.starts_with("fallSize.");
                settings.set(name, size ? value * input.sizeScale : value);
            }
#else
            throw Failure{"--showcase: this build has no preview renderer and so no showcase settings"};
#endif
        }
    }
    for (const std::string &set : input.sets)
        assign(settings, set);
    return settings;
}

} // namespace tool
