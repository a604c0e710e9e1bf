/*
 * Builds the settings a picture starts from and applies assignment texts to them. startingSettings
 * leaves `input.sets` alone; assign takes one text at a time.
 */
#include "pictures/settings_input.h"

#include "pictures/stored_blocks.h"

namespace pictures {

bool assign(hostkit::SettingsNumbers &settings, const std::string &assignments, const std::string &option,
            std::string &error, std::vector<std::string> &warnings) {
    if (hostkit::applyAssignments(settings, assignments, error, &warnings))
        return true;
    // Swaps the parser's five-character "--set" prefix for the caller's option name, keeping the
    // rest of the message.
    if (error.starts_with("--set"))
        error = option + error.substr(5);
    return false;
}

std::optional<hostkit::SettingsNumbers> startingSettings(const HandlerTable &table, const SettingsInput &input,
                                                         std::string &error, std::vector<std::string> &warnings) {
    // A block file wins over `showcase`, and `sizeScale` then has no effect.
    if (!input.file.empty())
        return settingsFromBlockFile(table, input.file, error, warnings);
    hostkit::SettingsNumbers settings = hostkit::defaultSettings(table);
    if (input.showcase)
        hostkit::applyShowcase(settings, input.sizeScale);
    return settings;
}

} // namespace pictures
