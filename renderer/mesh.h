// Triangle meshes in their object's own coordinates, with per-vertex normals.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "renderer/vec.h"

namespace renderer {

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals; // unit, one per position
    std::vector<std::array<uint32_t, 3>> triangles;
    // The file's material (surface) names, and the index into them of each triangle's; both
    // empty for a mesh made here.
    std::vector<std::string> materials;
    std::vector<uint32_t> triangleMaterials;
    // The file's material colour of each triangle (linear, 0..1); empty when it gives none.
    std::vector<Vec3> triangleColors;
    // The file's colour of each vertex (linear, 0..1, one per position); empty when it has none.
    // Where a file has both, the vertex colours are what it shows.
    std::vector<Vec3> vertexColors;
    // How the file's axes stand where it says so or its format has a fixed convention, as signed
    // axis numbers (1, 2, 3 for +x, +y, +z; negative for the opposite way): its up and the way
    // its front faces. 0: not known (a y-up file seen from -z is then assumed).
    int up = 0, front = 0;
    std::string axesFrom; // in words, where up and front came from ("" when not known)

    // Centre and radius of the bounding box's enclosing sphere.
    Vec3 centre() const;
    double radius() const;
};

// Smooth shapes centred on the origin.
Mesh sphere(double radius, int segments, int rings);
Mesh torus(double major, double minor, int segments, int sides);
// A box of half extents `half` whose edges and corners are rounded with radius `round`.
Mesh roundedBox(Vec3 half, double round, int steps);

struct MeshOptions {
    // Rebuild smooth normals even where the file has its own (a file without any always gets them).
    bool smoothNormals = false;
};

// Reads a mesh file through assimp (OBJ, PLY, glTF, LWO ...) in this process: every triangle of
// every mesh in the file's own coordinates, with the file's normals (smooth ones made from the
// faces where it has none), the name of each triangle's material (assimp names an LWO object's
// materials after its surfaces) and the materials' colours. On failure returns nullopt with a one-line
// `error`. A damaged file can crash or exhaust the importer; tools use importMesh instead.
std::optional<Mesh> loadMesh(const std::string &path, std::string &error, const MeshOptions &options = {});

struct ImportLimits {
    uint64_t memoryBytes = uint64_t{4} << 30; // address space of the importing process
    double seconds = 120.0; // wall-clock time
};

// loadMesh in a child process held to `limits`: an importer that crashes, runs out of memory or
// time ends the child, never the caller, and comes back as one line in `error`. (Under the
// address sanitizer the memory limit is not applied: its shadow memory needs the address space.)
// What an import is doing, for a progress line: a phase in words ("reading", "smooth normals for
// 4000000 triangles") and how far through it, 0 to 1; an empty phase when the import has ended.
// Called on the caller's thread, a few times a second at most.
using ImportProgress = std::function<void(const std::string &phase, double fraction)>;

// `keep`, when not null, receives the shared file the mesh came over in (a memfd, close-on-exec;
// the caller closes it), so that another process can take the mesh with mapSharedMesh instead of
// importing the file again; -1 when the import failed.
// The child is forked, not started afresh, so the caller must have one thread when it calls this:
// a lock another thread holds at the fork (the sanitizers' allocators take no care of forks) stays
// held in the child for ever. `started`, called once the child runs and before its answer is
// awaited, is where a caller starts the threads it needs during the import.
std::optional<Mesh> importMesh(const std::string &path, const ImportLimits &limits, std::string &error,
                               const MeshOptions &options = {}, const ImportProgress &progress = {},
                               int *keep = nullptr, const std::function<void()> &started = {});

// The mesh in a shared file importMesh kept (`fd`, which stays open): the arrays copied out of its
// mapping, every index checked; nullopt with `error` when the file holds no whole mesh.
std::optional<Mesh> mapSharedMesh(int fd, std::string &error);

} // namespace renderer
