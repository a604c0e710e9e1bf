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

// Each reader returns the file's mesh before finishMesh: normals empty where it has none (or
// when `useNormals` is false), or one nullopt with one line in `error` naming `path`.

// Wavefront OBJ from its bytes, on oneTBB's threads; material libraries are looked for in `folder`
// ("" reads none).
std::optional<Mesh> readObj(const char *data, size_t size, const std::string &path, const std::string &folder,
                            bool useNormals, std::string &error);

// PLY from its bytes: binary in either byte order, or ASCII.
std::optional<Mesh> readPly(const char *data, size_t size, const std::string &path, bool useNormals,
                            std::string &error);

// Where the readers' progress goes: nowhere unless a sink is set (the import child sets one that
// writes to its parent). reportProgress may be called from any thread; it passes on at most ten
// reports a second, and every first report of a phase.
void setProgressSink(std::function<void(const std::string &phase, double fraction)> sink);
void reportProgress(const std::string &phase, double fraction);

// What a reader puts in `error` for a file that is a form of its format it leaves to assimp.
inline const char *const kLeaveToAssimp = "(for assimp)";

// glTF 2, JSON or binary, from its bytes; external buffers are read from `folder` ("" reads none).
std::optional<Mesh> readGltf(const char *data, size_t size, const std::string &path, const std::string &folder,
                             bool useNormals, std::string &error);

// Any format assimp reads, through assimp (the readers above are the faster way for theirs).
std::optional<Mesh> readWithAssimp(const std::string &path, std::string &error, bool useNormals);

// Up and front by the file name's format convention (glTF's fixed axes, z up for STL ...).
void conventionAxes(const std::string &path, Mesh &m);

// The reader loadMesh takes for a file name: "obj", "ply", "gltf" or "assimp".
std::string readerFor(const std::string &path);

} // namespace renderer
