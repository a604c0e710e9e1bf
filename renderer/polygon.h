// Polygons of a mesh file split into triangles, as the OBJ and PLY readers need.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "renderer/vec.h"

namespace renderer {

// One corner of a polygon: its position's index and whatever else the reader keeps with it.
struct PolygonCorner {
    uint32_t v, n;
};

// Appends the polygon's n - 2 triangles to `out`, wound as the polygon is: a triangle as it is, a
// quad split from its concave corner if it has one (as assimp splits it), and more corners by
// ear clipping in the polygon's plane, so a concave outline is covered and nothing outside it.
// `pos` holds the positions the corners index.
void triangulatePolygon(const std::vector<PolygonCorner> &poly, const std::vector<Vec3> &pos,
                        std::vector<std::array<PolygonCorner, 3>> &out);

} // namespace renderer
