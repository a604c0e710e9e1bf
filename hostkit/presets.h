// Named looks: settings blocks shipped beside the tool as presets/NAME.blk (the build copies the
// tree's presets/ there). A host lists them and loads one as the block a surface starts from.
//
// A name is lower-case letters, digits and '-' (at most 32): it is never a path, so a name from
// a page or a script cannot reach a file outside the folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin/streams.h"

namespace hostkit {

// presets/ beside the running program; empty when the system does not say where that is.
std::string presetFolder();

bool isPresetName(const std::string &name);

// The names of the presets in `folder` (its NAME.blk files), sorted; none when it is missing.
std::vector<std::string> presetNames(const std::string &folder = presetFolder());

// The block of preset `name`, as the file holds it (binary or text form). nullopt with one line
// in `error` for a name that is none, or a file that cannot be read or holds no block; the
// line lists the presets there are.
std::optional<standin::MemoryStream> readPreset(const std::string &name, std::string &error,
                                                const std::string &folder = presetFolder());

} // namespace hostkit
