// The readers behind loadMesh, one per format it reads itself, and the checks every one ends with.
#pragma once

#include <optional>
#include <string>

#include "renderer/mesh.h"

namespace renderer {

// What every reader's mesh goes through: non-finite positions refused, faces naming missing
// vertices refused, triangles of no area dropped, normals made where the mesh has none (or all
// of them on request) and vertices no triangle uses dropped. False with one line in `error` when
// nothing is left to render.
bool finishMesh(Mesh &m, const std::string &path, std::string &error, const MeshOptions &options);

} // namespace renderer
