#include "tool/pictures.h"

#include <optional>

#include "client/block.h"
#include "standin/block_file.h"
#include "tool/commands.h"

#if HALORIM_WITH_RENDERER
#include "preview/scene.h"
#endif

namespace tool {

void assign(client::SettingsNumbers &settings, const std::string &assignments) {
    std::string error;
    if (!client::applyAssignments(settings, assignments, error))
        throw Failure{error};
}

client::SettingsNumbers inputSettings(const HandlerTable &table, const SettingsInput &input) {
    client::SettingsNumbers settings;
    if (!input.file.empty()) {
        std::string error;
        std::optional<standin::MemoryStream> stored = standin::readBlockFile(input.file, error);
        if (!stored)
            throw Failure{error};
        if (client::layoutOf(client::decodeNumbers(*stored).front()) == client::Layout::Unrecognised)
            throw Failure{input.file + ": not a settings block the module accepts (unrecognised layout number)"};
        standin::Instance reader(table);
        reader.load(*stored);
        settings = {client::decodeNumbers(reader.save(stored->mode())), stored->mode()};
    } else {
        settings = client::defaultSettings(table);
        if (input.showcase) {
#if HALORIM_WITH_RENDERER
            for (const auto &[name, value] : preview::showcaseSettings())
                settings.set(name, value);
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
