#include "pictures/settings_input.h"

#include "pictures/stored_blocks.h"

#if HALORIM_WITH_RENDERER
#include "renderer/scene.h"
#endif

namespace pictures {

bool assign(hostkit::SettingsNumbers &settings, const std::string &assignments, const std::string &option,
            std::string &error, std::vector<std::string> &warnings) {
    if (hostkit::applyAssignments(settings, assignments, error, &warnings))
        return true;
    if (error.starts_with("--set"))
        error = option + error.substr(5);
    return false;
}

std::optional<hostkit::SettingsNumbers> startingSettings(const HandlerTable &table, const SettingsInput &input,
                                                         std::string &error, std::vector<std::string> &warnings) {
    if (!input.file.empty())
        return settingsFromBlockFile(table, input.file, error, warnings);
    hostkit::SettingsNumbers settings = hostkit::defaultSettings(table);
    if (input.showcase) {
#if HALORIM_WITH_RENDERER
        for (const auto &[row, value] : renderer::showcaseSettings()) {
            const bool size = hostkit::blockRow(row).kind == halorim::SettingKind::Vector;
            settings.setRow(row, size ? value * input.sizeScale : value);
        }
#else
        error = "--showcase: this build has no preview renderer and so no showcase settings";
        return std::nullopt;
#endif
    }
    return settings;
}

} // namespace pictures
