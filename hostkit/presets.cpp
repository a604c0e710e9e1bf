/*
 * Finds and loads preset blocks by plain name. presetNames is the gate: readPreset opens a file
 * only when its name is in the listing of the folder, and the error line for an unknown name is
 * built from the same listing. A block that reads well is still refused unless its first number
 * selects a layout the module knows.
 */
#include "hostkit/presets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "hostkit/block_numbers.h"
#include "standin/block_file.h"
#include "sysio/program_path.h"

namespace hostkit {

namespace {

constexpr size_t kMaxNameLength = 32;

std::string known(const std::string &folder) {
    const std::vector<std::string> names = presetNames(folder);
    if (names.empty())
        return "there are none in " + (folder.empty() ? std::string("(no folder)") : folder);
    std::string list;
    for (const std::string &n : names)
        list += (list.empty() ? "" : ", ") + n;
    return "the presets: " + list;
}

} // namespace

std::string presetFolder() {
    const std::string program = sysio::programPath();
    if (program.empty())
        return "";
    return (std::filesystem::path(program).parent_path() / "presets").string();
}

bool isPresetName(const std::string &name) {
    // No '.', '/' or '\' passes the character test, so a name cannot carry a path or an extension;
    // "soft-2" passes, "-soft" and "Soft" do not.
    return !name.empty() && name.size() <= kMaxNameLength && name.front() != '-' &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::vector<std::string> presetNames(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    if (folder.empty())
        return names;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends
    // and the names found so far are returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path &p = it->path();
        if (p.extension() == ".blk" && isPresetName(p.stem().string()) && it->is_regular_file(ec))
            names.push_back(p.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<standin::MemoryStream> readPreset(const std::string &name, std::string &error,
                                                const std::string &folder) {
    const std::vector<std::string> names = presetNames(folder);
    if (!isPresetName(name) || std::find(names.begin(), names.end(), name) == names.end()) {
        error = "no preset called \"" + name + "\" (" + known(folder) + ")";
        return std::nullopt;
    }
    const std::string path = (std::filesystem::path(folder) / (name + ".blk")).string();
    std::optional<standin::MemoryStream> block = standin::readBlockFile(path, error);
    if (!block)
        return std::nullopt;
    // Only the first number is judged for its layout, so a block with numbers missing at its end
    // is still returned.
    if (!hasNumber(*block) || layoutOf(decodeNumbers(*block).front()) == Layout::Unrecognised) {
        error = path + ": the preset \"" + name + "\" holds no settings block the module accepts";
        return std::nullopt;
    }
    return block;
}

} // namespace hostkit
