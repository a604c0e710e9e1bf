// Triangle meshes in their object's own coordinates, with smooth per-vertex normals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "preview/vec.h"

namespace preview {

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals; // unit, one per position
    std::vector<std::array<uint32_t, 3>> triangles;
    // The file's material (surface) names, and the index into them of each triangle's; both
    // empty for a mesh made here.
    std::vector<std::string> materials;
    std::vector<uint32_t> triangleMaterials;

    // Centre and radius of the bounding box's enclosing sphere.
    Vec3 centre() const;
    double radius() const;
};

// Smooth shapes centred on the origin.
Mesh sphere(double radius, int segments, int rings);
Mesh torus(double major, double minor, int segments, int sides);
// A box of half extents `half` whose edges and corners are rounded with radius `round`.
Mesh roundedBox(Vec3 half, double round, int steps);

// Reads a mesh file through assimp (OBJ, PLY, glTF, LWO ...): every triangle of every mesh in
// the file's own coordinates, with smooth normals made from the faces, and the name of each
// triangle's material (assimp names an LWO object's materials after its surfaces). On failure returns
// nullopt with a one-line `error`.
std::optional<Mesh> loadMesh(const std::string &path, std::string &error);

} // namespace preview
