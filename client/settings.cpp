/*
 * Prepares shader settings as block numbers and turns them into a live instance. Defaults are read
 * from a fresh instance, assignments then overwrite single rows by name, and loadedInstance
 * streams the result into a new instance through the module's own load.
 */
#include "client/settings.h"

#include <charconv>
#include <sstream>

namespace client {

bool SettingsNumbers::set(const std::string &name, double value) {
    const int i = fieldIndex(name);
    if (i < 0)
        return false;
    // Pads a short block with zeros so that the row index is in range; a longer block keeps its
    // extra numbers.
    if (numbers.size() < static_cast<size_t>(kBlockNumbers))
        numbers.resize(kBlockNumbers, 0.0);
    numbers[static_cast<size_t>(i)] = value;
    return true;
}

SettingsNumbers defaultSettings(const HandlerTable &table, StreamMode mode) {
    // Saving an untouched instance makes the module the only source of the defaults.
    standin::Instance fresh(table);
    return SettingsNumbers{decodeNumbers(fresh.save(mode)), mode};
}

namespace {

std::string trim(const std::string &s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

} // namespace

// Assignments apply from left to right, so the last of a repeated name wins. A failure stops the
// loop but leaves the earlier ones in place: "width=0,3" sets width to 0, then fails on "3".
bool applyAssignments(SettingsNumbers &settings, const std::string &assignments, std::string &error) {
    std::istringstream items(assignments);
    std::string item;
    while (std::getline(items, item, ',')) {
        item = trim(item);
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "--set: \"" + item + "\" is not name=value";
            return false;
        }
        const std::string name = trim(item.substr(0, eq));
        const std::string text = trim(item.substr(eq + 1));
        double value = 0.0;
        // from_chars follows C rules whatever the locale.
        const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
        // The number must use up the whole text, so "0.3x" is refused instead of being read as
        // 0.3.
        if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
            error = "--set: \"" + text + "\" is not a number (for " + name + ")";
            return false;
        }
        if (!settings.set(name, value)) {
            error = "--set: no setting called \"" + name + "\"";
            return false;
        }
    }
    return true;
}

std::unique_ptr<standin::Instance> loadedInstance(const HandlerTable &table, const SettingsNumbers &settings) {
    auto instance = std::make_unique<standin::Instance>(table);
    // Callers must check for null, which is returned when the new instance tests false.
    if (!*instance)
        return nullptr;
    standin::MemoryStream block = settings.stream();
    instance->load(block);
    return instance;
}

} // namespace client
