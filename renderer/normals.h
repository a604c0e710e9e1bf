// Smooth vertex normals made from a mesh's faces, the same way for every file format.
//
// Each corner of a triangle gets the sum of the area-weighted face normals of the triangles that
// touch its position (vertices at bit-equal positions are one point, whatever their indices) and
// whose faces turn less than `maxAngleDegrees` from its own triangle's: an edge sharper than that
// stays an edge, so a cube stays a box. The corners of one position that come out with the same
// normal (and the same vertex colour) share one vertex; the others get a vertex of their own.
// The work runs on oneTBB's threads, and every sum is taken in the triangles' order, so the
// normals are bit-identical whatever the thread count.
#pragma once

#include "renderer/mesh.h"

namespace renderer {

// Default limit: the angle beyond which an edge stays an edge.
constexpr double kSmoothingAngle = 80.0;

// Replaces m.normals, and rebuilds m.positions, m.vertexColors and the vertex indices of
// m.triangles to match; triangle order and per-triangle data stay. 180 (or more) smooths every edge.
// The triangles must have positive area and valid indices.
void buildSmoothNormals(Mesh &m, double maxAngleDegrees = kSmoothingAngle);

} // namespace renderer
