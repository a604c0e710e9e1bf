// What the picture commands (render, plot, sweep) share: the settings a picture starts from,
// and the mesh file it may show.
#pragma once

#include <string>
#include <vector>

#include "hostkit/settings.h"
#if HALORIM_WITH_RENDERER
#include "renderer/mesh.h"
#endif
#include "host/shader.h"

namespace tool {

struct SettingsInput {
    std::string file; // --settings: a block file, read by the module as from a scene
    bool showcase = false; // start from the showcase settings instead of the defaults
    std::vector<std::string> sets; // --set, applied in order
    double sizeScale = 1.0; // the showcase's roughness sizes suit objects about 1 across
};

// The settings of `input`: a block file's (as the module loaded it), else the module's
// defaults or the showcase settings, then each --set. Throws Failure with one line. `quiet`
// leaves out the --set warnings (for settings made again once a mesh has given their scale).
hostkit::SettingsNumbers inputSettings(const HandlerTable &table, const SettingsInput &input, bool quiet = false);

#if HALORIM_WITH_RENDERER
// A mesh file imported in a child process held to a time limit (`seconds`, or 0 for one by the
// file's size) and `megabytes` of memory; throws Failure with one line.
renderer::Mesh importMeshFile(const std::string &path, double seconds = 0, int megabytes = 4096,
                              bool smoothNormals = false);
#endif

// Applies one --set text to `settings`; throws Failure with its one-line message and the usage
// status, naming `option` (the --set parser's messages name --set). Warns on standard error
// about a value probably meant in the other units, unless `quiet`.
void assign(hostkit::SettingsNumbers &settings, const std::string &assignments, const std::string &option = "--set",
            bool quiet = false);

} // namespace tool
